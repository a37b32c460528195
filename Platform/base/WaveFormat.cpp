/*
 * Converts the wave format record to and from its little-endian bytes, with the same fixed offsets
 * in both directions.
 */
#include "Platform/base/WaveFormat.h"

namespace sonkara {

WAVEFORMATEX WAVEFORMATEX::fromBytes(const std::uint8_t* bytes, std::size_t size) {
    // The zeroed copy lets the reads below reach byte 17 whatever the size: a 16-byte record gets
    // cbSize 0, and extra bytes are ignored.
    std::uint8_t b[kSize] = {};
    for (std::size_t i = 0; i < kSize && i < size; ++i)
        b[i] = bytes[i];
    WAVEFORMATEX f;
    f.wFormatTag = readLE16(b + 0);
    f.nChannels = readLE16(b + 2);
    f.nSamplesPerSec = readLE32(b + 4);
    f.nAvgBytesPerSec = readLE32(b + 8);
    f.nBlockAlign = readLE16(b + 12);
    f.wBitsPerSample = readLE16(b + 14);
    f.cbSize = readLE16(b + 16);
    return f;
}

void WAVEFORMATEX::toBytes(std::uint8_t* out) const {
    writeLE16(out + 0, wFormatTag);
    writeLE16(out + 2, nChannels);
    writeLE32(out + 4, nSamplesPerSec);
    writeLE32(out + 8, nAvgBytesPerSec);
    writeLE16(out + 12, nBlockAlign);
    writeLE16(out + 14, wBitsPerSample);
    writeLE16(out + 16, cbSize);
}

} // namespace sonkara
