#pragma once

#include "Platform/base/LittleEndian.h"

#include <cstddef>
#include <cstdint>

namespace sonkara {

// The wave format record as it lies in a file and in memory: 18 bytes, packed,
// little-endian. Always read and written byte by byte, never by casting a struct
// over file bytes.
struct WAVEFORMATEX {
    static constexpr std::size_t kSize = 18;

    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;

    // Reads the record from `size` bytes; bytes missing past `size` read as zero
    // (the 16-byte form without cbSize).
    static WAVEFORMATEX fromBytes(const std::uint8_t* bytes, std::size_t size = kSize);
    // Writes the 18 bytes.
    void toBytes(std::uint8_t* out) const;

    friend bool operator==(const WAVEFORMATEX&, const WAVEFORMATEX&) = default;
};

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;
inline constexpr std::uint16_t WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr std::uint16_t WAVE_FORMAT_ALAW = 0x0006;
inline constexpr std::uint16_t WAVE_FORMAT_MULAW = 0x0007;
inline constexpr std::uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

} // namespace sonkara
