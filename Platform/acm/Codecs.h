#pragma once

#include "Platform/acm/AcmFormat.h"
#include "Platform/base/LittleEndian.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The conversion routines behind the streams. Each converts whole source blocks (a frame
// for sample formats, nBlockAlign bytes for ADPCM) into interleaved little-endian PCM; the
// caller has checked that `out` has room for blocks x framesPerBlock frames.
namespace sonkara::platform {

using BlockFn = void (*)(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
                         std::uint8_t* out);
// Decodes one short final block of `bytes` (< blockBytes) bytes; returns the frames
// written, 0 when the bytes do not hold even a block header.
using ShortBlockFn = std::size_t (*)(const AcmFormat& src, const std::uint8_t* in,
                                     std::size_t bytes, std::uint8_t* out);

// Integer PCM of any container to any other; float to 8 or 16 bits.
BlockFn pcmConversion(SampleKind src, SampleKind dst);

// G.711 to 8 or 16 bits.
void muLawTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks, std::uint8_t* out);
void muLawTo8(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks, std::uint8_t* out);
void aLawTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks, std::uint8_t* out);
void aLawTo8(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks, std::uint8_t* out);
std::int16_t muLawSample(std::uint8_t code);
std::int16_t aLawSample(std::uint8_t code);

// ADPCM to 16 bits.
void imaAdpcmTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
                  std::uint8_t* out);
// The fastest IMA ADPCM routine for this format and processor, picked once at open; the
// same output as imaAdpcmTo16.
BlockFn imaAdpcmDecoder(const AcmFormat& src);
std::size_t imaAdpcmShortBlockTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t bytes,
                                   std::uint8_t* out);
void msAdpcmTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
                 std::uint8_t* out);
// The fastest MS ADPCM routine for this format and processor, picked once at open; the same
// output as msAdpcmTo16.
BlockFn msAdpcmDecoder(const AcmFormat& src);
std::size_t msAdpcmShortBlockTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t bytes,
                                  std::uint8_t* out);

// Frames that a short final block of `bytes` bytes decodes to (0 when not even its header
// is there).
std::size_t imaAdpcmShortBlockFrames(const AcmFormat& src, std::size_t bytes);
std::size_t msAdpcmShortBlockFrames(const AcmFormat& src, std::size_t bytes);

// One frame of a block, decoded only as far as that frame: its samples, one per channel, as
// the whole block would decode them. `in` holds at least ...FrameBytes(frame) bytes.
std::size_t imaAdpcmFrameBytes(const AcmFormat& src, std::size_t frame);
void imaAdpcmFrame(const AcmFormat& src, const std::uint8_t* in, std::size_t frame,
                   std::int16_t* out);
std::size_t msAdpcmFrameBytes(const AcmFormat& src, std::size_t frame);
// The decoding state of one ADPCM block, carried from frame to frame: a reader that shows
// frame after frame of one block decodes each of its nibbles once, so no frame costs more
// than the nibbles between it and the frame before, whatever the block size.
struct ImaAdpcmCursor {
    std::array<int, kMaxAdpcmChannels> predictor{};
    std::array<unsigned, kMaxAdpcmChannels> index{};
    std::size_t frames = 0; // frames of the block decoded so far
};
// Starts at a block's header, which holds its first frame.
void imaAdpcmStart(const AcmFormat& src, const std::uint8_t* in, ImaAdpcmCursor& cursor);
// Decodes the frames from cursor.frames up to `frame` and writes their samples, frame
// after frame (`out` may be null); `in` holds imaAdpcmFrameBytes(frame) bytes of the block.
void imaAdpcmAdvance(const AcmFormat& src, const std::uint8_t* in, std::size_t frame,
                     ImaAdpcmCursor& cursor, std::int16_t* out);

struct MsAdpcmCursor {
    std::array<int, kMaxAdpcmChannels> coef1{}, coef2{}, delta{}, sample1{}, sample2{};
    std::size_t frames = 0; // frames of the block decoded so far
};
// Starts at a block's header, which holds its first two frames.
void msAdpcmStart(const AcmFormat& src, const std::uint8_t* in, MsAdpcmCursor& cursor);
// Decodes the frames from cursor.frames up to `frame` and writes their samples, frame
// after frame (`out` may be null); `in` holds msAdpcmFrameBytes(frame) bytes of the block.
void msAdpcmAdvance(const AcmFormat& src, const std::uint8_t* in, std::size_t frame,
                    MsAdpcmCursor& cursor, std::int16_t* out);
void msAdpcmFrame(const AcmFormat& src, const std::uint8_t* in, std::size_t frame,
                  std::int16_t* out);

} // namespace sonkara::platform
