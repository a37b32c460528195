/*
 * Builds PCM format records and finds where a named chunk's data lies in a RIFF WAVE file, limited
 * to the bytes the file holds.
 */
#include "Control/sound/mdlMultimedia.h"

#include "Control/sound/RiffWalker.h"
#include "Platform/base/Numeric.h"

#include <algorithm>

namespace sonkara::mdlMultimedia {

WAVEFORMATEX MakePCMFormat(std::int32_t sampleRate, std::int16_t channels,
                           std::int16_t bitsPerSample) {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = static_cast<std::uint32_t>(sampleRate);
    // Dividing by 8.0 keeps fractions until the rounding: 16 bits in stereo give 4, and 12 bits in
    // mono give 1.5, rounded to 2.
    f.nBlockAlign = platform::roundWord(bitsPerSample / 8.0 * channels);
    f.nAvgBytesPerSec =
        static_cast<std::uint32_t>(f.nBlockAlign) * static_cast<std::uint32_t>(sampleRate);
    f.wBitsPerSample = static_cast<std::uint16_t>(bitsPerSample);
    f.cbSize = 0;
    return f;
}

ChunkLocation LocateChunk(const std::string& path, const char chunkId[4]) {
    RiffWalker riff(path);
    if (!riff.isOpen() || !riff.findRiff("WAVE"))
        return {};
    const auto chunk = riff.findChunk(chunkId);
    if (!chunk)
        return {};
    // A chunk starting at 44 with a size field of 5000 in a 1044-byte file gets 1000.
    const std::int64_t held = std::max<std::int64_t>(0, riff.fileSize() - chunk->start);
    return {chunk->start, std::min<std::int64_t>(chunk->size, held)};
}

} // namespace sonkara::mdlMultimedia
