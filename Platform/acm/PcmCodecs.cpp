/*
 * Converts runs of PCM samples from one sample kind to another. pcmConversion picks a function
 * instantiated for exactly one pair of kinds, so the loop over the samples never tests the format.
 * Integer sources go through load and store, except that equal kinds and 24 to 16 bits copy bytes
 * directly. Float sources are scaled and clipped instead, and reach only U8 and S16. A null result
 * means the pair has no conversion, so it must be tested before it is called.
 */
#include "Platform/acm/Codecs.h"

#include <cmath>
#include <cstring>

namespace sonkara::platform {

namespace {

// Every integer sample passes through a left-aligned 32-bit value: widening shifts left,
// narrowing keeps the high bits.
template <SampleKind K> inline std::int32_t load(const std::uint8_t* p) {
    if constexpr (K == SampleKind::U8) {
        // Unsigned 8-bit silence is 0x80, so flipping the top bit gives two's complement: 0x80
        // loads as 0 and 0xFF as 0x7F000000.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] ^ 0x80u) << 24);
    } else if constexpr (K == SampleKind::S16) {
        // The bytes are widened to unsigned first, because a byte promoted to int and shifted by
        // 24 could run into the sign bit. Bytes 34 12 load as 0x12340000.
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 16) |
                                         (static_cast<std::uint32_t>(p[1]) << 24));
    } else if constexpr (K == SampleKind::S24) {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) |
                                         (static_cast<std::uint32_t>(p[1]) << 16) |
                                         (static_cast<std::uint32_t>(p[2]) << 24));
    } else {
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
    }
}

template <SampleKind K> inline void store(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    if constexpr (K == SampleKind::U8) {
        // The low bits are cut off, not rounded, so values move toward minus infinity: -1 has the
        // high byte 0xFF and is stored as 0x7F, one step below silence.
        p[0] = static_cast<std::uint8_t>((u >> 24) ^ 0x80u);
    } else if constexpr (K == SampleKind::S16) {
        p[0] = static_cast<std::uint8_t>(u >> 16);
        p[1] = static_cast<std::uint8_t>(u >> 24);
    } else if constexpr (K == SampleKind::S24) {
        p[0] = static_cast<std::uint8_t>(u >> 8);
        p[1] = static_cast<std::uint8_t>(u >> 16);
        p[2] = static_cast<std::uint8_t>(u >> 24);
    } else {
        p[0] = static_cast<std::uint8_t>(u);
        p[1] = static_cast<std::uint8_t>(u >> 8);
        p[2] = static_cast<std::uint8_t>(u >> 16);
        p[3] = static_cast<std::uint8_t>(u >> 24);
    }
}

// The common narrowing keeps the two high bytes: a plain byte copy the compiler turns
// into shuffles, in a wider form where the processor has one. ThreadSanitizer's runtime is
// not set up yet when the loader runs the clones' resolver, so its build has the default only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(SONKARA_TSAN) &&                          \
    !defined(__SANITIZE_THREAD__)
[[gnu::target_clones("avx2", "default")]]
#endif
void s24To16(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    // The lowest byte of each three is skipped, which matches load followed by store: 56 34 12
    // becomes 34 12.
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = in[3 * i + 1];
        out[2 * i + 1] = in[3 * i + 2];
    }
}

template <SampleKind S, SampleKind D>
void intToInt(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks, std::uint8_t* out) {
    constexpr std::size_t inStep = S == SampleKind::U8    ? 1
                                   : S == SampleKind::S16 ? 2
                                   : S == SampleKind::S24 ? 3
                                                          : 4;
    constexpr std::size_t outStep = D == SampleKind::U8    ? 1
                                    : D == SampleKind::S16 ? 2
                                    : D == SampleKind::S24 ? 3
                                                           : 4;
    // A block holds one sample per channel, so 10 stereo blocks are 20 samples; out must have room
    // for n * outStep bytes.
    const std::size_t n = blocks * src.channels;
    if constexpr (S == D) {
        std::memcpy(out, in, n * inStep);
    } else if constexpr (S == SampleKind::S24 && D == SampleKind::S16) {
        s24To16(in, n, out);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            store<D>(out + i * outStep, load<S>(in + i * inStep));
    }
}

// Float is scaled to the target's full range, rounded half to even and clipped; NaN is
// silence.
template <typename F, SampleKind D>
void floatToInt(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
                std::uint8_t* out) {
    // The bounds follow from the scale: -128 to 127 for U8, -32768 to 32767 for S16. An input of
    // 1.0 scales to one past the top and is clipped.
    constexpr double scale = D == SampleKind::U8 ? 128.0 : 32768.0;
    constexpr double lo = -scale;
    constexpr double hi = scale - 1.0;
    const std::size_t n = blocks * src.channels;
    for (std::size_t i = 0; i < n; ++i) {
        F x;
        // Copied rather than read through a cast pointer, since the bytes need not be aligned for
        // F.
        std::memcpy(&x, in + i * sizeof(F), sizeof(F));
        double v = static_cast<double>(x) * scale;
        // The negated test is also true for NaN, which compares false with everything; a plain v <
        // lo would let NaN through to the integer cast.
        if (!(v >= lo))
            v = std::isnan(v) ? 0.0 : lo;
        else if (v > hi)
            v = hi;
        // Clipping has to come first, because casting a double outside the integer's range is
        // undefined. In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
        const auto s = static_cast<std::int32_t>(std::nearbyint(v));
        if constexpr (D == SampleKind::U8) {
            out[i] = static_cast<std::uint8_t>(s + 128);
        } else {
            put16(out, i, s);
        }
    }
}

template <SampleKind S> BlockFn intTo(SampleKind dst) {
    switch (dst) {
    case SampleKind::U8:
        return intToInt<S, SampleKind::U8>;
    case SampleKind::S16:
        return intToInt<S, SampleKind::S16>;
    case SampleKind::S24:
        return intToInt<S, SampleKind::S24>;
    case SampleKind::S32:
        return intToInt<S, SampleKind::S32>;
    default:
        return nullptr;
    }
}

template <typename F> BlockFn floatTo(SampleKind dst) {
    switch (dst) {
    case SampleKind::U8:
        return floatToInt<F, SampleKind::U8>;
    case SampleKind::S16:
        return floatToInt<F, SampleKind::S16>;
    // The scale in floatToInt is 32768 for every target but U8, so a wider target needs its own
    // scale and its own way of writing the sample, not just a case here.
    default:
        return nullptr;
    }
}

} // namespace

BlockFn pcmConversion(SampleKind src, SampleKind dst) {
    switch (src) {
    case SampleKind::U8:
        return intTo<SampleKind::U8>(dst);
    case SampleKind::S16:
        return intTo<SampleKind::S16>(dst);
    case SampleKind::S24:
        return intTo<SampleKind::S24>(dst);
    case SampleKind::S32:
        return intTo<SampleKind::S32>(dst);
    case SampleKind::F32:
        return floatTo<float>(dst);
    case SampleKind::F64:
        return floatTo<double>(dst);
    default:
        return nullptr;
    }
}

} // namespace sonkara::platform
