#include "Control/sound/sndfile/cSndfileFrameReader.h"

#include <algorithm>

namespace sonkara {

std::unique_ptr<cSndfileFrameReader> cSndfileFrameReader::open(const std::string& path) {
    sndfile::OpenedSource source = sndfile::OpenSource(path);
    if (!source.file)
        return nullptr;
    std::unique_ptr<cSndfileFrameReader> reader(new cSndfileFrameReader);
    reader->path_ = path;
    reader->file_ = std::move(source.file);
    reader->info_ = source.info;
    reader->frames_ = static_cast<std::uint64_t>(source.info.frames);
    return reader;
}

std::uint64_t cSndfileFrameReader::read(std::uint64_t first, std::uint64_t count,
                                        std::int16_t* out) {
    if (first >= frames_ || count == 0)
        return 0;
    count = std::min(count, frames_ - first);
    // A little way ahead is decoded through: cheaper than a seek, which decodes from the
    // start of a codec block (or, for Vorbis, from the first frame) to get there.
    if (first > next_ && first - next_ <= kSkipFrames) {
        skip_.resize(static_cast<std::size_t>(kSkipFrames) *
                     static_cast<std::size_t>(info_.channels));
        const auto gap = static_cast<sf_count_t>(first - next_);
        if (sf_readf_short(file_.get(), skip_.data(), gap) == gap)
            next_ = first;
        else
            next_ = frames_ + 1; // the next step seeks
    }
    if (first != next_) {
        if (!sndfile::SeekExactly(file_.get(), info_.format, static_cast<std::int64_t>(first))) {
            failed_ = true;
            return 0;
        }
        next_ = first;
    }
    const sf_count_t got = sf_readf_short(file_.get(), out, static_cast<sf_count_t>(count));
    if (got < 0 || sf_error(file_.get()) != SF_ERR_NO_ERROR) {
        failed_ = true;
        next_ = frames_ + 1; // unknown: the next read seeks
        return 0;
    }
    next_ += static_cast<std::uint64_t>(got);
    return static_cast<std::uint64_t>(got);
}

} // namespace sonkara
