#pragma once

#include "Platform/acm/AcmFormat.h"
#include "Platform/acm/AcmStream.h"
#include "Platform/acm/Codecs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sonkara::platform {

// Single frames of a format, decoded to 16-bit samples exactly as a conversion stream to
// 16-bit PCM decodes them, without decoding what lies around them: for a reader that
// shows one frame out of thousands. A block codec decodes the block that holds the frame,
// and only as far as that frame. Not for use by two threads at once (it keeps the ADPCM
// block it decoded last).
class FrameDecoder final {
public:
    // A decoder for the format record, when a conversion stream takes it to 16-bit PCM of
    // the same rate and channels; empty otherwise.
    static std::optional<FrameDecoder> open(const std::uint8_t* record, std::size_t size);

    const AcmFormat& format() const { return f_; }
    // Frames that `bytes` bytes of data hold, with a short final block as the end of a
    // stream decodes it.
    std::uint64_t framesIn(std::uint64_t bytes) const;
    // Where a frame's bytes begin in the data, and how many of them decode it.
    std::uint64_t frameOffset(std::uint64_t frame) const;
    std::size_t frameBytes(std::uint64_t frame) const;
    // The largest frameBytes of any frame.
    std::size_t maxFrameBytes() const { return f_.blockBytes; }
    // Decodes the frame's samples, one per channel, from its frameBytes bytes.
    void decode(std::uint64_t frame, const std::uint8_t* bytes, std::int16_t* out) const;

private:
    explicit FrameDecoder(const AcmFormat& f, BlockFn linear) : f_(f), linear_(linear) {}

    void decodeAdpcm(std::uint64_t frame, const std::uint8_t* bytes, std::int16_t* out) const;

    AcmFormat f_;
    BlockFn linear_; // sample formats: the stream's own routine, one frame at a time
    // ADPCM: the block decoded last, as far as it was decoded, so that the frames of one
    // block cost one pass over it however many of them are shown. Known by its index and
    // its header, so another block's bytes are never taken for it.
    struct BlockCache {
        std::uint64_t block = UINT64_MAX;
        std::vector<std::uint8_t> header;
        MsAdpcmCursor ms;
        ImaAdpcmCursor ima;
        std::size_t frames = 0;            // decoded so far
        std::vector<std::int16_t> samples; // frames 0 to frames - 1, interleaved
    };
    mutable BlockCache cache_;
};

} // namespace sonkara::platform
