#include "Control/sound/sndfile/cSndfileFrameReader.h"

#include "Platform/base/Cores.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace sonkara {

namespace {

// Fewer frames than this are read in turn: threads would cost more than they save.
constexpr std::size_t kParallelFrames = 256;
constexpr unsigned kMaxThreads = 8;

} // namespace

std::unique_ptr<cFrameReader> cSndfileFrameReader::reopen() const {
    auto again = open(path_, static_cast<std::int64_t>(frames_));
    // The same length as this one's, whatever the file has become since.
    if (again && again->frames_ != frames_)
        return nullptr;
    return again;
}

void cSndfileFrameReader::prefetch(const std::uint64_t* frames, std::size_t count) {
    fetched_.assign(frames, frames + count);
    std::sort(fetched_.begin(), fetched_.end());
    fetched_.erase(std::unique(fetched_.begin(), fetched_.end()), fetched_.end());
    fetched_.erase(std::lower_bound(fetched_.begin(), fetched_.end(), frames_), fetched_.end());
    const std::size_t n = fetched_.size();
    const auto ch = static_cast<std::size_t>(info_.channels);
    fetchedSamples_.assign(n * ch, 0);
    fetchedOk_.assign(n, 0);
    const unsigned threads =
        n < kParallelFrames
            ? 1u
            : std::min({platform::UsableCores(), kMaxThreads, static_cast<unsigned>(n / 64)});
    if (threads <= 1) {
        fetched_.clear(); // read in turn, as they come
        return;
    }
    // Each thread takes a stretch of the positions in order, so its reader only moves on.
    const auto fetchRange = [&](cSndfileFrameReader& reader, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            fetchedOk_[i] = reader.read(fetched_[i], 1, &fetchedSamples_[i * ch]) == 1;
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) {
        const std::size_t from = n * t / threads, to = n * (t + 1) / threads;
        workers.emplace_back([&, from, to] {
            // A position a worker cannot read is left to readFrame, on this reader.
            if (auto own = open(path_, static_cast<std::int64_t>(frames_));
                own && own->frames_ == frames_)
                fetchRange(*own, from, to);
        });
    }
    fetchRange(*this, 0, n / threads);
    for (std::thread& w : workers)
        w.join();
}

bool cSndfileFrameReader::readFrame(std::uint64_t frame, std::int16_t* out, bool sparse) {
    const auto it = std::lower_bound(fetched_.begin(), fetched_.end(), frame);
    if (it != fetched_.end() && *it == frame) {
        const auto i = static_cast<std::size_t>(it - fetched_.begin());
        if (fetchedOk_[i]) {
            const auto ch = static_cast<std::size_t>(info_.channels);
            std::memcpy(out, &fetchedSamples_[i * ch], ch * sizeof(std::int16_t));
            return true;
        }
    }
    return cFrameReader::readFrame(frame, out, sparse);
}

bool cSndfileFrameReader::seeksDecode() const {
    // FLAC names its depth as a PCM subtype.
    switch (info_.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
        return true;
    default:
        break;
    }
    switch (info_.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return false;
    default:
        return true;
    }
}

std::unique_ptr<cSndfileFrameReader> cSndfileFrameReader::open(const std::string& path,
                                                               std::int64_t knownFrames) {
    sndfile::OpenedSource source = sndfile::OpenSource(path, knownFrames);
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
