#include "Control/sound/mdlMultimedia.h"

#include "Control/sound/RiffWalker.h"
#include "Platform/base/Numeric.h"

#include <climits>

namespace sonkara::mdlMultimedia {

WAVEFORMATEX MakePCMFormat(std::int32_t sampleRate, std::int16_t channels,
                           std::int16_t bitsPerSample) {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = static_cast<std::uint32_t>(sampleRate);
    f.nBlockAlign = num::roundWord(bitsPerSample / 8.0 * channels);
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
    // A chunk whose start, size or end does not fit the signed 32-bit fields (files of
    // 2 GiB and more, or a size field that lies) counts as not found: never a wrap-around.
    if (!chunk || chunk->size > INT32_MAX || chunk->start + std::int64_t{chunk->size} > INT32_MAX)
        return {};
    return {static_cast<std::int32_t>(chunk->start), static_cast<std::int32_t>(chunk->size)};
}

} // namespace sonkara::mdlMultimedia
