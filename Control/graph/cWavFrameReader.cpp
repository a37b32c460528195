/*
 * Delivers the frames of a WAV data chunk as interleaved 16-bit samples, one at a time or in bulk.
 * Single frames and read-ahead hints go through spanOf(), which maps a frame to its bytes; read()
 * clips the range and hands it to readBlocks() for block codecs or readFixed() for the rest. The
 * single and bulk paths share the scratch buffer bytes_, so one reader cannot serve two threads at
 * once; reopen() gives another its own. A file error sets failed_, which is never cleared again,
 * and bulk reads still return the frames obtained before it.
 */
#include "Control/graph/cWavFrameReader.h"

#include "Platform/acm/Codecs.h"
#include "Platform/base/LittleEndian.h"
#include "Platform/base/RuntimeError.h"

#include <algorithm>
#include <bit>

namespace sonkara {

namespace {

// Frames converted per file read in bulk reads.
constexpr std::uint64_t kChunkFrames = 16384;
// Bulk reads go to the file in one call rather than a page at a time through the cache.
constexpr auto kBulk = platform::ByteReader::Access::Sparse;

// The whole-block routine of a sample format: the conversion stream's own, as
// FrameDecoder uses it one frame at a time.
platform::BlockFn linearTo16(const platform::AcmFormat& f) {
    using platform::SampleKind;
    // Whichever routine is chosen, its output is 16-bit little-endian bytes, which the callers
    // unpack with readLE16s. The ADPCM routines are picked with the whole format, the others by
    // sample kind alone.
    switch (f.kind) {
    case SampleKind::MuLaw:
        return platform::muLawTo16;
    case SampleKind::ALaw:
        return platform::aLawTo16;
    case SampleKind::ImaAdpcm:
        return platform::imaAdpcmDecoder(f);
    case SampleKind::MsAdpcm:
        return platform::msAdpcmDecoder(f);
    default:
        return platform::pcmConversion(f.kind, SampleKind::S16);
    }
}

} // namespace

// The path is taken from l_, because layout has already been moved from. A RuntimeError on opening
// is turned into failed_, so construction succeeds and the caller has to ask open().
cWavFrameReader::cWavFrameReader(Layout layout) : l_(std::move(layout)) {
    try {
        file_.open(l_.path);
    } catch (const RuntimeError&) {
        failed_ = true;
    }
}

// Copies the layout, decoder included, but starts with its own file, empty buffers and a clear
// failed_. Null when the file can no longer be opened.
std::unique_ptr<cFrameReader> cWavFrameReader::reopen() const {
    auto r = std::make_unique<cWavFrameReader>(l_);
    if (!r->open())
        return nullptr;
    return r;
}

// For a block codec this would be a whole block rather than a frame, so callers check blockCodec()
// first. Plain 16-bit stereo gives 4, 8-bit stereo 2.
std::size_t cWavFrameReader::frameBytes() const noexcept {
    if (l_.decoder)
        return l_.decoder->format().blockBytes;
    return static_cast<std::size_t>(l_.channels) * (l_.bitsPerSample == 16 ? 2 : 1);
}

// For 16-bit stereo, frame 10 has n = 4 and offset 40; with data starting at byte 45 it is read at
// 85. On failure at is left as it was, which prefetch() relies on, but n may have changed.
bool cWavFrameReader::spanOf(std::uint64_t frame, std::int64_t& at, std::size_t& n) const noexcept {
    if (frame >= l_.frames)
        return false;
    std::uint64_t offset = 0;
    if (blockCodec()) {
        offset = l_.decoder->frameOffset(frame);
        n = l_.decoder->frameBytes(frame);
    } else {
        n = frameBytes();
        offset = frame * n;
    }
    // The frame count alone is not trusted: a frame whose bytes run past the data chunk has no
    // span, even if the layout counts it.
    if (n == 0 || offset + n > l_.dataBytes)
        return false;
    at = l_.dataStart + static_cast<std::int64_t>(offset);
    return true;
}

bool cWavFrameReader::readFrame(std::uint64_t frame, std::int16_t* out, bool sparse) noexcept {
    std::int64_t at = 0;
    std::size_t n = 0;
    if (!spanOf(frame, at, n))
        return false;
    // Only grows here, so that a run of single reads does not keep resizing the buffer.
    bytes_.resize(std::max(bytes_.size(), n));
    const auto access =
        sparse ? platform::ByteReader::Access::Sparse : platform::ByteReader::Access::Sequential;
    // Only a failed file read marks the reader as failed; a frame without a span just returns
    // false above.
    if (!file_.tryReadAt(at, bytes_.data(), n, access)) {
        failed_ = true;
        return false;
    }
    if (l_.decoder) {
        l_.decoder->decode(frame, bytes_.data(), out);
    } else if (l_.bitsPerSample == 16) {
        for (std::int32_t c = 0; c < l_.channels; ++c)
            out[c] = readLE16s(bytes_.data() + 2 * c);
    } else {
        // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        for (std::int32_t c = 0; c < l_.channels; ++c)
            out[c] = static_cast<std::int16_t>((bytes_[static_cast<std::size_t>(c)] - 128) * 256);
    }
    return true;
}

void cWavFrameReader::prefetch(const std::uint64_t* frames, std::size_t count) {
    std::vector<std::int64_t> at(count, 0);
    // One length serves all positions, so it has to be the longest span. A frame without a span
    // keeps position 0 in the list, which is no place in a 1-based file.
    std::size_t longest = 1;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t n = 0;
        if (spanOf(frames[i], at[i], n))
            longest = std::max(longest, n);
    }
    file_.prefetch(at.data(), at.size(), longest);
}

void cWavFrameReader::willRead(std::uint64_t first, std::uint64_t count) {
    if (count == 0 || first >= l_.frames)
        return;
    const std::uint64_t last = std::min(first + count, l_.frames) - 1;
    std::int64_t from = 0, to = 0;
    std::size_t n = 0, lastBytes = 0;
    // No hint is given unless both ends have a span. For 16-bit mono, frames 100 to 149 start 98
    // bytes apart, plus 2 for the last one: 100 bytes.
    if (spanOf(first, from, n) && spanOf(last, to, lastBytes))
        file_.willRead(from, static_cast<std::size_t>(to - from) + lastBytes);
}

std::uint64_t cWavFrameReader::read(std::uint64_t first, std::uint64_t count, std::int16_t* out) {
    if (!file_.isOpen() || first >= l_.frames)
        return 0;
    // Subtracting from the total instead of adding to first means that a huge count cannot
    // overflow.
    count = std::min(count, l_.frames - first);
    return blockCodec() ? readBlocks(first, count, out) : readFixed(first, count, out);
}

std::uint64_t cWavFrameReader::readFixed(std::uint64_t first, std::uint64_t count,
                                         std::int16_t* out) {
    const std::size_t fb = frameBytes();
    const auto ch = static_cast<std::size_t>(l_.channels);
    // Only whole frames inside the data chunk.
    const std::uint64_t whole = l_.dataBytes / fb;
    if (first >= whole)
        return 0;
    count = std::min(count, whole - first);
    // Null means plain 8- or 16-bit PCM, which the loop below converts itself.
    const platform::BlockFn convert = l_.decoder ? linearTo16(l_.decoder->format()) : nullptr;
    if constexpr (std::endian::native == std::endian::little) {
        // 16-bit PCM is already the frames' own form: read straight into them, in one call.
        // A read that fails (the file cut short meanwhile) is taken again chunk by chunk
        // below, which keeps the frames still there.
        if (!convert && l_.bitsPerSample == 16 &&
            file_.tryReadAt(l_.dataStart + static_cast<std::int64_t>(first * fb),
                            reinterpret_cast<std::uint8_t*>(out),
                            static_cast<std::size_t>(count) * fb, kBulk))
            return count;
    }
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t n = std::min(kChunkFrames, count - done);
        bytes_.resize(static_cast<std::size_t>(n) * fb);
        const std::int64_t at = l_.dataStart + static_cast<std::int64_t>((first + done) * fb);
        // Loses the whole chunk but keeps those before it: of 40000 frames read as 16384, 16384
        // and 7232, a failure in the third returns 32768.
        if (!file_.tryReadAt(at, bytes_.data(), bytes_.size(), kBulk)) {
            failed_ = true;
            break;
        }
        std::int16_t* o = out + done * ch;
        const std::size_t samples = static_cast<std::size_t>(n) * ch;
        if (convert) {
            decoded_.resize(samples * 2);
            // In these formats a block is one frame, so the number of frames is passed as the
            // number of blocks.
            convert(l_.decoder->format(), bytes_.data(), static_cast<std::size_t>(n),
                    decoded_.data());
            for (std::size_t i = 0; i < samples; ++i)
                o[i] = readLE16s(decoded_.data() + 2 * i);
        } else if (l_.bitsPerSample == 16) {
            for (std::size_t i = 0; i < samples; ++i)
                o[i] = readLE16s(bytes_.data() + 2 * i);
        } else {
            for (std::size_t i = 0; i < samples; ++i)
                o[i] = static_cast<std::int16_t>((bytes_[i] - 128) * 256);
        }
        done += n;
    }
    return done;
}

// Decodes block by block and copies out the part asked for. With 505 frames per block, frame 1200
// is in block 2 at position 190, so up to 315 frames are taken there; the next round starts at
// frame 1515, the beginning of block 3.
std::uint64_t cWavFrameReader::readBlocks(std::uint64_t first, std::uint64_t count,
                                          std::int16_t* out) {
    const auto& f = l_.decoder->format();
    const auto ch = static_cast<std::size_t>(l_.channels);
    const std::uint64_t perBlock = f.framesPerBlock;
    const platform::BlockFn whole = linearTo16(f);
    const auto shortBlock = f.kind == platform::SampleKind::ImaAdpcm
                                ? platform::imaAdpcmShortBlockTo16
                                : platform::msAdpcmShortBlockTo16;
    bytes_.resize(f.blockBytes);
    decoded_.resize(static_cast<std::size_t>(perBlock) * ch * 2);
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t frame = first + done;
        const std::uint64_t block = frame / perBlock;
        const std::uint64_t offset = block * f.blockBytes;
        // The min keeps the unsigned subtraction from wrapping when the block starts past the
        // data: present is then 0, which counts as a failure below.
        const std::uint64_t present = l_.dataBytes - std::min(offset, l_.dataBytes);
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(f.blockBytes, present));
        if (n == 0 || !file_.tryReadAt(l_.dataStart + static_cast<std::int64_t>(offset),
                                       bytes_.data(), n, kBulk)) {
            failed_ = true;
            break;
        }
        std::uint64_t frames = perBlock;
        // A last block cut short by the end of the data needs the other routine, which also
        // returns how many frames it held.
        if (n == f.blockBytes)
            whole(f, bytes_.data(), 1, decoded_.data());
        else
            frames = shortBlock(f, bytes_.data(), n, decoded_.data());
        const std::uint64_t from = frame - block * perBlock;
        // Without this stop, frames - from would wrap, or be 0 and leave the loop running forever.
        if (from >= frames) {
            failed_ = true;
            break;
        }
        const std::uint64_t take = std::min(frames - from, count - done);
        for (std::size_t i = 0; i < static_cast<std::size_t>(take) * ch; ++i)
            out[done * ch + i] =
                readLE16s(decoded_.data() + (static_cast<std::size_t>(from) * ch + i) * 2);
        done += take;
    }
    return done;
}

} // namespace sonkara
