#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sonkara::platform {

// The sample layouts the codecs know. Integer PCM is named by its container: 8-bit is
// unsigned with 128 as silence, the others signed little-endian.
enum class SampleKind : std::uint8_t {
    U8,
    S16,
    S24,
    S32,
    F32,
    F64,
    MuLaw,
    ALaw,
    ImaAdpcm,
    MsAdpcm,
};

inline constexpr std::uint16_t kMaxAdpcmChannels = 8;
inline constexpr std::size_t kMaxMsAdpcmCoefficients = 256;

// A format record, checked once: everything a conversion routine reads comes from here,
// so no routine looks at the record's raw fields again.
struct AcmFormat {
    SampleKind kind = SampleKind::S16;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    // Bytes of one source block: a frame for sample formats, nBlockAlign for ADPCM.
    std::uint32_t blockBytes = 0;
    // Frames decoded from one whole block (1 for sample formats).
    std::uint32_t framesPerBlock = 1;
    bool isFloat = false;
    // MS ADPCM predictor pairs taken from the record's extra bytes.
    std::uint16_t coefCount = 0;
    std::array<std::array<std::int16_t, 2>, kMaxMsAdpcmCoefficients> coefs{};

    bool isBlockCodec() const {
        return kind == SampleKind::ImaAdpcm || kind == SampleKind::MsAdpcm;
    }
    bool isIntegerPcm() const {
        return kind == SampleKind::U8 || kind == SampleKind::S16 || kind == SampleKind::S24 ||
               kind == SampleKind::S32;
    }
};

// Reads a format record of `size` bytes. Empty when the record is short, inconsistent
// (block align against channels and depth, a coefficient table that does not fit its
// bytes) or outside the bounds of AcmStream.h.
std::optional<AcmFormat> parseFormat(const std::uint8_t* record, std::size_t size);

// Bytes of output per sample for an integer PCM kind.
std::uint32_t bytesPerSample(SampleKind kind);

} // namespace sonkara::platform
