#include "Platform/acm/Codecs.h"

#include <algorithm>
#include <array>
#include <limits>

namespace sonkara::platform::acm {

namespace {

constexpr std::array<int, 16> kAdapt = {230, 230, 230, 230, 307, 409, 512, 614,
                                        768, 614, 512, 409, 307, 230, 230, 230};

constexpr int kMaxDelta = std::numeric_limits<int>::max() / 768;

struct Channel {
    int coef1 = 0;
    int coef2 = 0;
    int delta = 0;
    int sample1 = 0; // the newer of the two previous samples
    int sample2 = 0;

    int decode(unsigned nibble) {
        const int step = delta;
        // A hostile block can grow delta without bound; real streams stay far below the cap.
        delta = std::clamp((kAdapt[nibble] * step) >> 8, 16, kMaxDelta);
        const auto predicted =
            static_cast<int>((std::int64_t{sample1} * coef1 + std::int64_t{sample2} * coef2) >> 8);
        const int code = static_cast<int>(nibble) - ((nibble & 8) << 1);
        const int v = std::clamp(predicted + code * step, -32768, 32767);
        sample2 = sample1;
        sample1 = v;
        return v;
    }
};

inline int signed16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

inline void put16(std::uint8_t* out, std::size_t sample, int v) {
    out[2 * sample] = static_cast<std::uint8_t>(v);
    out[2 * sample + 1] = static_cast<std::uint8_t>(static_cast<unsigned>(v) >> 8);
}

// Header per channel: predictor index (bytes 0..c-1), delta, sample1, sample2 (16-bit
// each, one array per field). Then nibbles, high first, running across the channels.
void decodeBlock(const AcmFormat& src, const std::uint8_t* in, std::size_t frames,
                 std::uint8_t* out) {
    const unsigned channels = src.channels;
    std::array<Channel, kMaxAdpcmChannels> state;
    for (unsigned c = 0; c < channels; ++c) {
        // A predictor index past the table falls back to the first pair.
        const unsigned predictor = in[c] < src.coefCount ? in[c] : 0;
        Channel& s = state[c];
        s.coef1 = src.coefs[predictor][0];
        s.coef2 = src.coefs[predictor][1];
        s.delta = signed16(in + channels + 2 * c);
        s.sample1 = signed16(in + 3 * channels + 2 * c);
        s.sample2 = signed16(in + 5 * channels + 2 * c);
        put16(out, c, s.sample2);
        if (frames > 1)
            put16(out, channels + c, s.sample1);
    }
    if (frames <= 2)
        return;
    const std::uint8_t* p = in + 7 * channels;
    const std::size_t total = (frames - 2) * channels;
    std::uint8_t* o = out + 2 * 2 * channels;
    // Mono and stereo keep their state in registers; stereo's two chains interleave.
    if (channels == 1) {
        Channel s = state[0];
        std::size_t i = 0;
        for (; i + 1 < total; i += 2, ++p) {
            put16(o, i, s.decode(*p >> 4));
            put16(o, i + 1, s.decode(*p & 0x0F));
        }
        if (i < total)
            put16(o, i, s.decode(*p >> 4));
        return;
    }
    if (channels == 2) {
        Channel l = state[0];
        Channel r = state[1];
        for (std::size_t i = 0; i < total; i += 2, ++p) {
            put16(o, i, l.decode(*p >> 4));
            put16(o, i + 1, r.decode(*p & 0x0F));
        }
        return;
    }
    std::size_t i = 0;
    unsigned c = 0;
    for (; i + 1 < total; i += 2, ++p) {
        put16(o, i, state[c].decode(*p >> 4));
        c = c + 1 == channels ? 0 : c + 1;
        put16(o, i + 1, state[c].decode(*p & 0x0F));
        c = c + 1 == channels ? 0 : c + 1;
    }
    if (i < total)
        put16(o, i, state[c].decode(*p >> 4));
}

} // namespace

void msAdpcmTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
                 std::uint8_t* out) {
    const std::size_t outBlock = std::size_t{src.framesPerBlock} * src.channels * 2;
    for (std::size_t b = 0; b < blocks; ++b)
        decodeBlock(src, in + b * src.blockBytes, src.framesPerBlock, out + b * outBlock);
}

std::size_t msAdpcmShortBlockTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t bytes,
                                  std::uint8_t* out) {
    const std::size_t header = 7u * src.channels;
    if (bytes < header)
        return 0;
    const std::size_t frames =
        std::min<std::size_t>(2 + (bytes - header) * 2 / src.channels, src.framesPerBlock);
    decodeBlock(src, in, frames, out);
    return frames;
}

} // namespace sonkara::platform::acm
