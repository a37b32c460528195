#include "Platform/acm/Codecs.h"

#include <algorithm>
#include <array>

namespace sonkara::platform::acm {

namespace {

constexpr std::array<std::int16_t, 89> kStep = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr std::array<int, 8> kIndexShift = {-1, -1, -1, -1, 2, 4, 6, 8};

// Per index and 3-bit magnitude: the difference it decodes to, (magnitude + 1/2) * step / 4
// built from shifts as every IMA decoder does, and the next index. Tables keep the
// per-sample chain down to two loads and a clamp.
struct Tables {
    std::array<std::array<int, 8>, 89> diff{};
    std::array<std::array<std::uint8_t, 8>, 89> next{};
};

constexpr Tables makeTables() {
    Tables t;
    for (int index = 0; index < 89; ++index) {
        const int step = kStep[static_cast<std::size_t>(index)];
        for (int m = 0; m < 8; ++m) {
            int diff = step >> 3;
            if (m & 4)
                diff += step;
            if (m & 2)
                diff += step >> 1;
            if (m & 1)
                diff += step >> 2;
            const int next = std::clamp(index + kIndexShift[static_cast<std::size_t>(m)], 0, 88);
            t.diff[static_cast<std::size_t>(index)][static_cast<std::size_t>(m)] = diff;
            t.next[static_cast<std::size_t>(index)][static_cast<std::size_t>(m)] =
                static_cast<std::uint8_t>(next);
        }
    }
    return t;
}

constexpr Tables kTables = makeTables();

struct Channel {
    int predictor = 0;
    unsigned index = 0;

    int decode(unsigned nibble) {
        const unsigned m = nibble & 7;
        const int diff = kTables.diff[index][m];
        predictor =
            (nibble & 8) ? std::max(predictor - diff, -32768) : std::min(predictor + diff, 32767);
        index = kTables.next[index][m];
        return predictor;
    }
};

inline void put16(std::uint8_t* out, std::size_t sample, int v) {
    out[2 * sample] = static_cast<std::uint8_t>(v);
    out[2 * sample + 1] = static_cast<std::uint8_t>(static_cast<unsigned>(v) >> 8);
}

// One block of `groups` 8-sample groups per channel after the headers.
void decodeBlock(unsigned channels, const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
    std::array<Channel, kMaxAdpcmChannels> state;
    for (unsigned c = 0; c < channels; ++c) {
        const std::uint8_t* h = in + 4 * c;
        state[c].predictor = static_cast<std::int16_t>(h[0] | (h[1] << 8));
        // An index out of range is clamped rather than used.
        state[c].index = std::min<unsigned>(h[2], 88);
        put16(out, c, state[c].predictor);
    }
    const std::uint8_t* p = in + 4 * channels;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t firstFrame = 1 + 8 * g;
        for (unsigned c = 0; c < channels; ++c) {
            for (unsigned b = 0; b < 4; ++b) {
                const std::uint8_t byte = p[4 * c + b];
                const std::size_t frame = firstFrame + 2 * b;
                put16(out, frame * channels + c, state[c].decode(byte & 0x0F));
                put16(out, (frame + 1) * channels + c, state[c].decode(byte >> 4));
            }
        }
        p += 4 * channels;
    }
}

} // namespace

void imaAdpcmTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
                  std::uint8_t* out) {
    const std::size_t groups = (src.framesPerBlock - 1) / 8;
    const std::size_t outBlock = std::size_t{src.framesPerBlock} * src.channels * 2;
    for (std::size_t b = 0; b < blocks; ++b)
        decodeBlock(src.channels, in + b * src.blockBytes, groups, out + b * outBlock);
}

std::size_t imaAdpcmShortBlockTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t bytes,
                                   std::uint8_t* out) {
    const std::size_t unit = 4u * src.channels;
    if (bytes < unit)
        return 0;
    const std::size_t groups =
        std::min<std::size_t>(bytes / unit - 1, (src.framesPerBlock - 1) / 8);
    decodeBlock(src.channels, in, groups, out);
    return 1 + 8 * groups;
}

} // namespace sonkara::platform::acm
