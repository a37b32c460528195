#include "Platform/acm/Codecs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace sonkara::platform {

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

// A block's header per channel: predictor index (bytes 0..c-1), delta, sample1, sample2
// (16-bit each, one array per field). Then nibbles, high first, running across the
// channels. Every decoder starts its channels here.
Channel blockHeader(const AcmFormat& src, const std::uint8_t* in, unsigned c) {
    const unsigned channels = src.channels;
    // A predictor index past the table falls back to the first pair.
    const unsigned predictor = in[c] < src.coefCount ? in[c] : 0;
    Channel s;
    s.coef1 = src.coefs[predictor][0];
    s.coef2 = src.coefs[predictor][1];
    s.delta = readLE16s(in + channels + 2 * c);
    s.sample1 = readLE16s(in + 3 * channels + 2 * c);
    s.sample2 = readLE16s(in + 5 * channels + 2 * c);
    return s;
}

void decodeBlock(const AcmFormat& src, const std::uint8_t* in, std::size_t frames,
                 std::uint8_t* out) {
    const unsigned channels = src.channels;
    std::array<Channel, kMaxAdpcmChannels> state;
    for (unsigned c = 0; c < channels; ++c) {
        state[c] = blockHeader(src, in, c);
        put16(out, c, state[c].sample2);
        if (frames > 1)
            put16(out, channels + c, state[c].sample1);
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

// Several blocks at once: blocks are independent, so one lane per block and channel runs
// the same recurrence side by side in vector registers instead of one long serial chain.
// Each step takes its lanes' codes and adaptation factors from per-byte tables.
constexpr int kLanes = 8;
constexpr std::size_t kSpan = 256; // steps staged at a time: a few kB, stays in L1
using Lanes = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
using Quads = std::uint64_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
using Shorts = std::int16_t __attribute__((vector_size(kLanes * sizeof(std::int16_t))));

// The predictor sum s1 * c1 + s2 * c2 fits 32 bits when |c1| + |c2| < 65536 for every pair:
// |s| <= 32768. Real tables are far inside; a table that is not takes the 64-bit path.
bool lanesAreExact(const AcmFormat& src) {
    for (std::uint16_t i = 0; i < src.coefCount; ++i) {
        const int sum = std::abs(int{src.coefs[i][0]}) + std::abs(int{src.coefs[i][1]});
        if (sum >= 65536)
            return false;
    }
    return true;
}

// Per byte of a stereo block: the code and adaptation factor of its two nibbles (left is
// the high one), side by side as the two lanes of one block.
struct NibblePairs {
    std::array<std::array<std::int32_t, 2>, 256> code{};
    std::array<std::array<std::int32_t, 2>, 256> adapt{};
    // The same pairs as one 64-bit word each (low lane first, as they lie in memory).
    std::array<std::uint64_t, 256> code64{};
    std::array<std::uint64_t, 256> adapt64{};
};

constexpr NibblePairs makePairs() {
    NibblePairs t;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const unsigned nibbles[2] = {byte >> 4, byte & 0x0F};
        for (unsigned i = 0; i < 2; ++i) {
            t.code[byte][i] =
                static_cast<int>(nibbles[i]) - static_cast<int>((nibbles[i] & 8) << 1);
            t.adapt[byte][i] = kAdapt[nibbles[i]];
        }
        t.code64[byte] = static_cast<std::uint32_t>(t.code[byte][0]) |
                         std::uint64_t{static_cast<std::uint32_t>(t.code[byte][1])} << 32;
        t.adapt64[byte] = static_cast<std::uint32_t>(t.adapt[byte][0]) |
                          std::uint64_t{static_cast<std::uint32_t>(t.adapt[byte][1])} << 32;
    }
    return t;
}

constexpr NibblePairs kPairs = makePairs();

// Decodes `active` (1 to kLanes / Channels) blocks side by side; lanes without a block of
// their own repeat the first block and are not written out.
template <unsigned Channels>
[[gnu::always_inline]] inline void decodeLaneGroup(const AcmFormat& src, const std::uint8_t* in,
                                                   unsigned active, std::uint8_t* out) {
    constexpr unsigned blocks = kLanes / Channels;
    const std::size_t outBlock = std::size_t{src.framesPerBlock} * Channels * 2;
    const std::uint8_t* block[blocks];
    for (unsigned b = 0; b < blocks; ++b)
        block[b] = in + (b < active ? b : 0) * src.blockBytes;
    std::int32_t first[5][kLanes]; // sample1, sample2, delta, coef1, coef2 per lane
    for (unsigned b = 0; b < blocks; ++b) {
        const std::uint8_t* h = block[b];
        for (unsigned c = 0; c < Channels; ++c) {
            const unsigned l = b * Channels + c;
            const Channel start = blockHeader(src, h, c);
            first[0][l] = start.sample1;
            first[1][l] = start.sample2;
            first[2][l] = start.delta;
            first[3][l] = start.coef1;
            first[4][l] = start.coef2;
        }
    }
    Lanes s1, s2, delta, c1, c2;
    std::memcpy(&s1, first[0], sizeof s1);
    std::memcpy(&s2, first[1], sizeof s2);
    std::memcpy(&delta, first[2], sizeof delta);
    std::memcpy(&c1, first[3], sizeof c1);
    std::memcpy(&c2, first[4], sizeof c2);
    for (unsigned b = 0; b < active; ++b) {
        std::uint8_t* o = out + b * outBlock;
        for (unsigned c = 0; c < Channels; ++c) {
            put16(o, c, first[1][b * Channels + c]);
            put16(o, Channels + c, first[0][b * Channels + c]);
        }
    }
    const Lanes lo16 = Lanes{} + 16, hiDelta = Lanes{} + kMaxDelta;
    const Lanes minSample = Lanes{} - 32768, maxSample = Lanes{} + 32767;
    const std::size_t steps = src.framesPerBlock - 2;
    if constexpr (Channels == 2 && std::endian::native == std::endian::little) {
        // Stereo: one byte per block and step holds both lanes' nibbles, so the step's
        // codes and factors are four table entries each, and its samples four stores.
        const std::uint8_t* p[blocks];
        std::uint8_t* o[blocks];
        for (unsigned b = 0; b < blocks; ++b) {
            p[b] = block[b] + 7 * Channels;
            o[b] = out + (b < active ? b : 0) * outBlock + 2 * Channels * 2;
        }
        for (std::size_t t = 0; t < steps; ++t) {
            const Quads codeQ = {kPairs.code64[p[0][t]], kPairs.code64[p[1][t]],
                                 kPairs.code64[p[2][t]], kPairs.code64[p[3][t]]};
            const Quads adaptQ = {kPairs.adapt64[p[0][t]], kPairs.adapt64[p[1][t]],
                                  kPairs.adapt64[p[2][t]], kPairs.adapt64[p[3][t]]};
            const Lanes step = delta;
            delta = (reinterpret_cast<Lanes>(adaptQ) * step) >> 8;
            delta = delta < lo16 ? lo16 : delta;
            delta = delta > hiDelta ? hiDelta : delta;
            Lanes v = ((s1 * c1 + s2 * c2) >> 8) + reinterpret_cast<Lanes>(codeQ) * step;
            v = v < minSample ? minSample : v;
            v = v > maxSample ? maxSample : v;
            s2 = s1;
            s1 = v;
            const Shorts samples = __builtin_convertvector(v, Shorts);
            // Idle lanes write into the first block's output the same values it gets.
            for (unsigned b = 0; b < blocks; ++b)
                std::memcpy(o[b] + 4 * t, reinterpret_cast<const char*>(&samples) + 4 * b, 4);
        }
        return;
    }
    Lanes code[kSpan], adapt[kSpan], result[kSpan];
    for (std::size_t t0 = 0; t0 < steps; t0 += kSpan) {
        const std::size_t n = std::min(kSpan, steps - t0);
        for (unsigned b = 0; b < blocks; ++b) {
            const std::uint8_t* p = block[b] + 7 * Channels;
            if constexpr (Channels == 2) {
                for (std::size_t t = 0; t < n; ++t) {
                    const std::uint8_t byte = p[t0 + t];
                    code[t][2 * b] = kPairs.code[byte][0];
                    code[t][2 * b + 1] = kPairs.code[byte][1];
                    adapt[t][2 * b] = kPairs.adapt[byte][0];
                    adapt[t][2 * b + 1] = kPairs.adapt[byte][1];
                }
            } else {
                for (std::size_t t = 0; t < n; ++t) {
                    const std::size_t k = t0 + t;
                    const unsigned half = (k & 1) ? 1 : 0;
                    const std::uint8_t byte = p[k >> 1];
                    code[t][b] = kPairs.code[byte][half];
                    adapt[t][b] = kPairs.adapt[byte][half];
                }
            }
        }
        for (std::size_t t = 0; t < n; ++t) {
            const Lanes step = delta;
            delta = (adapt[t] * step) >> 8;
            delta = delta < lo16 ? lo16 : delta;
            delta = delta > hiDelta ? hiDelta : delta;
            Lanes v = ((s1 * c1 + s2 * c2) >> 8) + code[t] * step;
            v = v < minSample ? minSample : v;
            v = v > maxSample ? maxSample : v;
            s2 = s1;
            s1 = v;
            result[t] = v;
        }
        for (unsigned b = 0; b < active; ++b) {
            std::uint8_t* o = out + b * outBlock + (2 + t0) * Channels * 2;
            for (std::size_t t = 0; t < n; ++t)
                for (unsigned c = 0; c < Channels; ++c)
                    put16(o, t * Channels + c, result[t][b * Channels + c]);
        }
    }
}

template <unsigned Channels>
[[gnu::always_inline]] inline void decodeLanes(const AcmFormat& src, const std::uint8_t* in,
                                               std::size_t blocks, std::uint8_t* out) {
    constexpr unsigned group = kLanes / Channels;
    const std::size_t outBlock = std::size_t{src.framesPerBlock} * src.channels * 2;
    for (std::size_t b = 0; b < blocks; b += group) {
        const auto active = static_cast<unsigned>(std::min<std::size_t>(group, blocks - b));
        if (src.framesPerBlock > 2 && active > 1) {
            decodeLaneGroup<Channels>(src, in + b * src.blockBytes, active, out + b * outBlock);
        } else {
            for (unsigned i = 0; i < active; ++i)
                decodeBlock(src, in + (b + i) * src.blockBytes, src.framesPerBlock,
                            out + (b + i) * outBlock);
        }
    }
}

void lanesMono(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
               std::uint8_t* out) {
    decodeLanes<1>(src, in, blocks, out);
}
void lanesStereo(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
                 std::uint8_t* out) {
    decodeLanes<2>(src, in, blocks, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define SONKARA_HAVE_AVX2_LANES 1
[[gnu::target("avx2")]] void lanesMonoAvx2(const AcmFormat& src, const std::uint8_t* in,
                                           std::size_t blocks, std::uint8_t* out) {
    decodeLanes<1>(src, in, blocks, out);
}
[[gnu::target("avx2")]] void lanesStereoAvx2(const AcmFormat& src, const std::uint8_t* in,
                                             std::size_t blocks, std::uint8_t* out) {
    decodeLanes<2>(src, in, blocks, out);
}
#endif

} // namespace

void msAdpcmTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
                 std::uint8_t* out) {
    const std::size_t outBlock = std::size_t{src.framesPerBlock} * src.channels * 2;
    for (std::size_t b = 0; b < blocks; ++b)
        decodeBlock(src, in + b * src.blockBytes, src.framesPerBlock, out + b * outBlock);
}

BlockFn msAdpcmDecoder(const AcmFormat& src) {
    if ((src.channels != 1 && src.channels != 2) || !lanesAreExact(src))
        return msAdpcmTo16;
#ifdef SONKARA_HAVE_AVX2_LANES
    if (__builtin_cpu_supports("avx2"))
        return src.channels == 1 ? lanesMonoAvx2 : lanesStereoAvx2;
#endif
    return src.channels == 1 ? lanesMono : lanesStereo;
}

std::size_t msAdpcmShortBlockFrames(const AcmFormat& src, std::size_t bytes) {
    const std::size_t header = 7u * src.channels;
    if (bytes < header)
        return 0;
    return std::min<std::size_t>(2 + (bytes - header) * 2 / src.channels, src.framesPerBlock);
}

std::size_t msAdpcmShortBlockTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t bytes,
                                  std::uint8_t* out) {
    const std::size_t frames = msAdpcmShortBlockFrames(src, bytes);
    if (frames > 0)
        decodeBlock(src, in, frames, out);
    return frames;
}

std::size_t msAdpcmFrameBytes(const AcmFormat& src, std::size_t frame) {
    const std::size_t header = 7u * src.channels;
    return frame < 2 ? header : header + ((frame - 1) * src.channels + 1) / 2;
}

void msAdpcmStart(const AcmFormat& src, const std::uint8_t* in, MsAdpcmCursor& cursor) {
    for (unsigned c = 0; c < src.channels; ++c) {
        const Channel s = blockHeader(src, in, c);
        cursor.coef1[c] = s.coef1;
        cursor.coef2[c] = s.coef2;
        cursor.delta[c] = s.delta;
        cursor.sample1[c] = s.sample1;
        cursor.sample2[c] = s.sample2;
    }
    cursor.frames = 2; // the header holds the first two
}

void msAdpcmAdvance(const AcmFormat& src, const std::uint8_t* in, std::size_t frame,
                    MsAdpcmCursor& cursor, std::int16_t* out) {
    const unsigned channels = src.channels;
    std::array<Channel, kMaxAdpcmChannels> state;
    for (unsigned c = 0; c < channels; ++c)
        state[c] = Channel{cursor.coef1[c], cursor.coef2[c], cursor.delta[c], cursor.sample1[c],
                           cursor.sample2[c]};
    // Nibbles run high first across the channels; frame f >= 2 holds nibbles
    // (f - 2) x channels to (f - 1) x channels - 1.
    const std::uint8_t* p = in + 7 * channels;
    for (std::size_t f = cursor.frames; f <= frame; ++f) {
        for (unsigned c = 0; c < channels; ++c) {
            const std::size_t i = (f - 2) * channels + c;
            const int v = state[c].decode(i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 0x0F);
            if (out != nullptr)
                *out++ = static_cast<std::int16_t>(v);
        }
    }
    for (unsigned c = 0; c < channels; ++c) {
        cursor.delta[c] = state[c].delta;
        cursor.sample1[c] = state[c].sample1;
        cursor.sample2[c] = state[c].sample2;
    }
    cursor.frames = std::max(cursor.frames, frame + 1);
}

void msAdpcmFrame(const AcmFormat& src, const std::uint8_t* in, std::size_t frame,
                  std::int16_t* out) {
    MsAdpcmCursor cursor;
    msAdpcmStart(src, in, cursor);
    if (frame < 2) {
        for (unsigned c = 0; c < src.channels; ++c)
            out[c] = static_cast<std::int16_t>(frame == 0 ? cursor.sample2[c] : cursor.sample1[c]);
        return;
    }
    if (frame > 2)
        msAdpcmAdvance(src, in, frame - 1, cursor, nullptr);
    msAdpcmAdvance(src, in, frame, cursor, out);
}

} // namespace sonkara::platform
