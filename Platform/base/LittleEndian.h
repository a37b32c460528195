#pragma once

#include <cstddef>
#include <cstdint>

// Little-endian fields over byte buffers: every multi-byte value in a RIFF file, a format
// record or a sample is read and written through these, never by casting over the bytes.
namespace sonkara {

inline std::uint16_t readLE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::int16_t readLE16s(const std::uint8_t* p) {
    return static_cast<std::int16_t>(readLE16(p));
}
inline std::uint32_t readLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t readLE32s(const std::uint8_t* p) {
    return static_cast<std::int32_t>(readLE32(p));
}

inline void writeLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void writeLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Sample `index` of an array of 16-bit samples; the value is taken modulo 2^16.
inline void put16(std::uint8_t* out, std::size_t index, int v) {
    writeLE16(out + 2 * index, static_cast<std::uint16_t>(v));
}

} // namespace sonkara
