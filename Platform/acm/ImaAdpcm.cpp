/*
 * Decodes IMA ADPCM blocks to interleaved 16-bit samples, whole blocks at a time or single frames.
 * Each block starts from its own header, so blocks decode independently, and within one block
 * every sample needs the predictor and step index left by the sample before it. imaAdpcmDecoder
 * picks a routine for the channel count and CPU: a serial one, or one that runs up to eight chains
 * in vector lanes with the same results. For single frames a cursor carries the chain between
 * calls; imaAdpcmStart must fill it from the block's header before imaAdpcmAdvance moves it on.
 */
#include "Platform/acm/Codecs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace sonkara::platform {

namespace {

constexpr std::array<std::int16_t, 89> kStep = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Small magnitudes shrink the step, large ones grow it. decodeLaneGroup computes the same shifts
// arithmetically, so a change here must be made there too.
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
            // Each shift truncates by itself, and the sum must stay that way to match other
            // decoders: step 7 with magnitude 7 gives 0 + 7 + 3 + 1 = 11, where the closed formula
            // would give 13.
            int diff = step >> 3;
            if (m & 4)
                diff += step;
            if (m & 2)
                diff += step >> 1;
            if (m & 1)
                diff += step >> 2;
            // The clamp makes each stored index a valid row for the next lookup: 0 with magnitude
            // 0 stays 0, and 88 with magnitude 7 stays 88.
            const int next = std::clamp(index + kIndexShift[static_cast<std::size_t>(m)], 0, 88);
            t.diff[static_cast<std::size_t>(index)][static_cast<std::size_t>(m)] = diff;
            t.next[static_cast<std::size_t>(index)][static_cast<std::size_t>(m)] =
                static_cast<std::uint8_t>(next);
        }
    }
    return t;
}

constexpr Tables kTables = makeTables();

// The running state of one channel's serial chain. index subscripts the tables unchecked, so
// whoever fills it must keep it within 0 to 88; decode then preserves that.
struct Channel {
    int predictor = 0;
    unsigned index = 0;

    int decode(unsigned nibble) {
        const unsigned m = nibble & 7;
        const int diff = kTables.diff[index][m];
        // Bit 3 of the nibble is the sign. Differences are not negative, so a step can cross only
        // the bound it moves towards, and one comparison is enough.
        predictor =
            (nibble & 8) ? std::max(predictor - diff, -32768) : std::min(predictor + diff, 32767);
        // Moves only after the difference was read: the nibble is scaled by the old step and sets
        // the step for the next one.
        index = kTables.next[index][m];
        return predictor;
    }
};

// One block of `groups` 8-sample groups per channel after the headers.
void decodeBlock(unsigned channels, const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
    std::array<Channel, kMaxAdpcmChannels> state;
    for (unsigned c = 0; c < channels; ++c) {
        const std::uint8_t* h = in + 4 * c;
        state[c].predictor = readLE16s(h);
        // An index out of range is clamped rather than used.
        state[c].index = std::min<unsigned>(h[2], 88);
        // The header's predictor is itself frame 0, which is why a block holds 1 + 8 * groups
        // frames.
        put16(out, c, state[c].predictor);
    }
    const std::uint8_t* p = in + 4 * channels;
    for (std::size_t g = 0; g < groups; ++g) {
        // Bytes come in runs of four per channel, while the output interleaves by frame. In
        // stereo, group 1, channel 1, byte 2 is p[6]: its low nibble is frame 13, sample 27, and
        // its high nibble frame 14, sample 29.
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

// Several blocks at once, one lane per block and channel: blocks are independent, so the
// recurrences run side by side in vector registers instead of one serial chain. The index
// chain is an add and a clamp; the difference for (index, magnitude) is looked up per lane.
constexpr int kLanes = 8;
using Lanes = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
using ULanes = std::uint32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
using Shorts = std::int16_t __attribute__((vector_size(kLanes * sizeof(std::int16_t))));

// The flattened difference table, index * 8 + magnitude.
constexpr std::array<std::int32_t, 89 * 8> makeFlat() {
    std::array<std::int32_t, 89 * 8> f{};
    for (std::size_t i = 0; i < 89; ++i)
        for (std::size_t m = 0; m < 8; ++m)
            f[i * 8 + m] = kTables.diff[i][m];
    return f;
}

constexpr auto kFlatDiff = makeFlat();

// Reads the table one lane at a time, for builds and CPUs without a vector gather.
[[gnu::always_inline]] inline void lookupDiff(const Lanes& at, Lanes& diff) {
    for (int l = 0; l < kLanes; ++l)
        diff[l] = kFlatDiff[static_cast<std::size_t>(at[l])];
}

#if defined(__x86_64__) && defined(__GNUC__)
// Left to the flattening of the AVX2 entry points below to inline.
[[gnu::target("avx2")]] inline void gatherDiff(const Lanes& at, Lanes& diff) {
    // The scale of 4 is the byte size of an entry. Nothing checks the offsets here; the index
    // clamp in decodeLaneGroup keeps them within 0 to 88 * 8 + 7 = 711.
    diff = reinterpret_cast<Lanes>(
        _mm256_i32gather_epi32(kFlatDiff.data(), reinterpret_cast<__m256i>(at), 4));
}
#endif

// Decodes `active` (1 to kLanes / Channels) blocks side by side; idle lanes repeat the first.
template <unsigned Channels, bool Avx2>
inline void decodeLaneGroup(const AcmFormat& src, const std::uint8_t* in, unsigned active,
                            std::uint8_t* out) {
    // Eight mono or four stereo blocks fill the lanes; channel c of block b is always lane b *
    // Channels + c.
    constexpr unsigned blocks = kLanes / Channels;
    const std::size_t outBlock = std::size_t{src.framesPerBlock} * Channels * 2;
    const std::uint8_t* block[blocks];
    for (unsigned b = 0; b < blocks; ++b)
        block[b] = in + (b < active ? b : 0) * src.blockBytes;
    std::int32_t first[2][kLanes]; // predictor, index
    for (unsigned b = 0; b < blocks; ++b) {
        for (unsigned c = 0; c < Channels; ++c) {
            const std::uint8_t* h = block[b] + 4 * c;
            first[0][b * Channels + c] = readLE16s(h);
            first[1][b * Channels + c] = std::min<unsigned>(h[2], 88);
        }
    }
    // Frame 0 comes straight from the headers, and only for blocks that exist.
    for (unsigned b = 0; b < active; ++b)
        for (unsigned c = 0; c < Channels; ++c)
            put16(out + b * outBlock, c, first[0][b * Channels + c]);
    Lanes predictor, index;
    std::memcpy(&predictor, first[0], sizeof predictor);
    std::memcpy(&index, first[1], sizeof index);
    const Lanes zero = Lanes{}, top = Lanes{} + 88;
    const Lanes minSample = Lanes{} - 32768, maxSample = Lanes{} + 32767;

    // Each channel's 4 bytes of a group hold its next 8 samples, low nibble first: one
    // word per lane serves 8 steps.
    const std::size_t groups = (src.framesPerBlock - 1) / 8;
    const Lanes seven = Lanes{} + 7, three = Lanes{} + 3, minusOne = Lanes{} - 1;
    // Output starts after the header frame. Idle lanes point at the first block's output and store
    // there the same values its own lanes do, so the inner loop needs no test for them.
    std::uint8_t* o[blocks];
    for (unsigned b = 0; b < blocks; ++b)
        o[b] = out + (b < active ? b : 0) * outBlock + Channels * 2;
    for (std::size_t g = 0; g < groups; ++g) {
        std::uint32_t word[kLanes];
        for (unsigned b = 0; b < blocks; ++b) {
            for (unsigned c = 0; c < Channels; ++c) {
                // The header is as long as one group, 4 * Channels bytes, so g + 1 steps over it.
                const std::uint8_t* q = block[b] + 4 * Channels * (g + 1) + 4 * c;
                word[b * Channels + c] = readLE32(q);
            }
        }
        Lanes nibbles;
        std::memcpy(&nibbles, word, sizeof nibbles);
        for (unsigned j = 0; j < 8; ++j) {
            const Lanes n = nibbles & 15;
            nibbles = reinterpret_cast<Lanes>(reinterpret_cast<ULanes>(nibbles) >> 4);
            const Lanes magnitude = n & seven;
            // Zero for a positive nibble and all ones for a negative one. Below, (diff ^ negative)
            // - negative then leaves diff alone or negates it: 11 becomes -12, then -11.
            const Lanes negative = -(n >> 3);
            Lanes diff;
            // Must be formed before index is updated, as the difference belongs to the old step.
            const Lanes at = index * 8 + magnitude;
#if defined(__x86_64__) && defined(__GNUC__)
            if constexpr (Avx2)
                gatherDiff(at, diff);
            else
#endif
                lookupDiff(at, diff);
            // kIndexShift: -1 for magnitudes 0 to 3, then 2, 4, 6, 8.
            index += magnitude > three ? magnitude * 2 - 6 : minusOne;
            // These selects work lane by lane and keep the next table offset in range.
            index = index < zero ? zero : index;
            index = index > top ? top : index;
            Lanes v = predictor + ((diff ^ negative) - negative);
            // Signs differ from lane to lane, so both bounds are tested, unlike in
            // Channel::decode.
            v = v < minSample ? minSample : v;
            v = v > maxSample ? maxSample : v;
            predictor = v;
            const std::size_t frame = 8 * g + j;
            if constexpr (std::endian::native == std::endian::little) {
                // The clamp above makes this narrowing lossless. A block's channels sit in
                // neighbouring lanes, so one copy of Channels * 2 bytes stores its whole frame.
                const Shorts samples = __builtin_convertvector(v, Shorts);
                for (unsigned b = 0; b < blocks; ++b)
                    std::memcpy(o[b] + frame * Channels * 2,
                                reinterpret_cast<const char*>(&samples) + b * Channels * 2,
                                Channels * 2);
            } else {
                for (unsigned b = 0; b < blocks; ++b)
                    for (unsigned c = 0; c < Channels; ++c)
                        put16(o[b], frame * Channels + c, v[b * Channels + c]);
            }
        }
    }
}

// Cuts the run into lane groups: 20 mono blocks go as 8, 8 and 4.
template <unsigned Channels, bool Avx2>
inline void decodeLanes(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
                        std::uint8_t* out) {
    constexpr unsigned group = kLanes / Channels;
    const std::size_t groups = (src.framesPerBlock - 1) / 8;
    const std::size_t outBlock = std::size_t{src.framesPerBlock} * Channels * 2;
    for (std::size_t b = 0; b < blocks; b += group) {
        const auto active = static_cast<unsigned>(std::min<std::size_t>(group, blocks - b));
        // A lone block would fill the lanes with copies of itself, so it takes the serial path, as
        // do blocks that hold nothing but a header.
        if (groups > 0 && active > 1) {
            decodeLaneGroup<Channels, Avx2>(src, in + b * src.blockBytes, active,
                                            out + b * outBlock);
        } else {
            for (unsigned i = 0; i < active; ++i)
                decodeBlock(Channels, in + (b + i) * src.blockBytes, groups,
                            out + (b + i) * outBlock);
        }
    }
}

// Flattening inlines the whole call tree, so the kernel is compiled inside this entry point.
[[gnu::flatten]] void lanesMono(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
                                std::uint8_t* out) {
    decodeLanes<1, false>(src, in, blocks, out);
}
[[gnu::flatten]] void lanesStereo(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
                                  std::uint8_t* out) {
    decodeLanes<2, false>(src, in, blocks, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define SONKARA_HAVE_AVX2_LANES 1
// Flattening matters more here: the templates carry no target of their own and are built for AVX2
// by being inlined, gatherDiff with them. Call this only once the CPU is known to have AVX2.
[[gnu::target("avx2"), gnu::flatten]] void
lanesMonoAvx2(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks, std::uint8_t* out) {
    decodeLanes<1, true>(src, in, blocks, out);
}
[[gnu::target("avx2"), gnu::flatten]] void lanesStereoAvx2(const AcmFormat& src,
                                                           const std::uint8_t* in,
                                                           std::size_t blocks, std::uint8_t* out) {
    decodeLanes<2, true>(src, in, blocks, out);
}
#endif

} // namespace

// The serial path, for any channel count up to kMaxAdpcmChannels.
void imaAdpcmTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
                  std::uint8_t* out) {
    // Blocks fill their output stride exactly when framesPerBlock is one more than a multiple of
    // 8: 505 gives 63 groups, and 1 + 8 * 63 = 505.
    const std::size_t groups = (src.framesPerBlock - 1) / 8;
    const std::size_t outBlock = std::size_t{src.framesPerBlock} * src.channels * 2;
    for (std::size_t b = 0; b < blocks; ++b)
        decodeBlock(src.channels, in + b * src.blockBytes, groups, out + b * outBlock);
}

// The lane kernels exist for one and two channels only; other counts get the serial routine.
BlockFn imaAdpcmDecoder(const AcmFormat& src) {
    if (src.channels != 1 && src.channels != 2)
        return imaAdpcmTo16;
#ifdef SONKARA_HAVE_AVX2_LANES
    // Asked at run time, because the AVX2 variants are built even when the rest of the program
    // targets older CPUs.
    if (__builtin_cpu_supports("avx2"))
        return src.channels == 1 ? lanesMonoAvx2 : lanesStereoAvx2;
#endif
    return src.channels == 1 ? lanesMono : lanesStereo;
}

std::size_t imaAdpcmShortBlockFrames(const AcmFormat& src, std::size_t bytes) {
    const std::size_t unit = 4u * src.channels;
    // Without a full header there is no first sample; returning here also keeps the subtraction
    // below from wrapping.
    if (bytes < unit)
        return 0;
    // Only whole groups count, up to a full block: 100 stereo bytes make 12 units, one of them the
    // header, so 1 + 8 * 11 = 89 frames, and the last 4 bytes are ignored.
    return 1 + 8 * std::min<std::size_t>(bytes / unit - 1, (src.framesPerBlock - 1) / 8);
}

// Writes just the frames it returns and leaves the rest of out untouched.
std::size_t imaAdpcmShortBlockTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t bytes,
                                   std::uint8_t* out) {
    const std::size_t frames = imaAdpcmShortBlockFrames(src, bytes);
    if (frames > 0)
        decodeBlock(src.channels, in, (frames - 1) / 8, out);
    return frames;
}

std::size_t imaAdpcmFrameBytes(const AcmFormat& src, std::size_t frame) {
    const std::size_t unit = 4u * src.channels;
    // Header plus every group up to the frame's own, taken whole because the channels' words lie
    // one after another: stereo frame 8 needs 16 bytes, frame 9 needs 24.
    return frame == 0 ? unit : unit * ((frame - 1) / 8 + 2);
}

void imaAdpcmStart(const AcmFormat& src, const std::uint8_t* in, ImaAdpcmCursor& cursor) {
    for (unsigned c = 0; c < src.channels; ++c) {
        cursor.predictor[c] = readLE16s(in + 4 * c);
        // The same clamp as in decodeBlock, so both paths agree on an index out of range.
        cursor.index[c] = std::min<unsigned>(in[4 * c + 2], 88);
    }
    cursor.frames = 1; // the header holds the first
}

// Decodes from the cursor's position through `frame`, with `in` at the start of the block. A
// non-null out receives every frame passed, not just the last, and needs room for them all. A
// frame already behind the cursor decodes nothing and writes nothing.
void imaAdpcmAdvance(const AcmFormat& src, const std::uint8_t* in, std::size_t frame,
                     ImaAdpcmCursor& cursor, std::int16_t* out) {
    const unsigned channels = src.channels;
    std::array<Channel, kMaxAdpcmChannels> state;
    for (unsigned c = 0; c < channels; ++c)
        state[c] = Channel{cursor.predictor[c], cursor.index[c]};
    // Frame f >= 1 is step f - 1: each channel's 4 bytes of a group hold its next 8
    // samples, low nibble first.
    for (std::size_t f = cursor.frames; f <= frame; ++f) {
        // Stereo frame 12 is step 11: group 1, k = 3. Channel 1 then reads in[8 * 2 + 4 + 1] =
        // in[21] and, k being odd, its high nibble.
        const std::size_t step = f - 1, group = step / 8, k = step % 8;
        for (unsigned c = 0; c < channels; ++c) {
            const std::uint8_t byte = in[4 * channels * (group + 1) + 4 * c + k / 2];
            const int v = state[c].decode(k % 2 == 0 ? byte & 0x0F : byte >> 4);
            if (out != nullptr)
                *out++ = static_cast<std::int16_t>(v);
        }
    }
    // Saved so that the next call resumes the chain instead of replaying the block.
    for (unsigned c = 0; c < channels; ++c) {
        cursor.predictor[c] = state[c].predictor;
        cursor.index[c] = state[c].index;
    }
    // The maximum stops a request for an earlier frame from moving the count back while the state
    // stays ahead.
    cursor.frames = std::max(cursor.frames, frame + 1);
}

void imaAdpcmFrame(const AcmFormat& src, const std::uint8_t* in, std::size_t frame,
                   std::int16_t* out) {
    ImaAdpcmCursor cursor;
    imaAdpcmStart(src, in, cursor);
    // Runs the chain up to the frame before without output, so that the next call writes exactly
    // one frame.
    if (frame > 1)
        imaAdpcmAdvance(src, in, frame - 1, cursor, nullptr);
    if (frame > 0) {
        imaAdpcmAdvance(src, in, frame, cursor, out);
        return;
    }
    // Frame 0 needs no nibbles; it is the header's predictor.
    for (unsigned c = 0; c < src.channels; ++c)
        out[c] = static_cast<std::int16_t>(cursor.predictor[c]);
}

} // namespace sonkara::platform
