#include "Control/sound/mdlMultimedia.h"

#include "Platform/base/Numeric.h"

namespace sonkara::mdlMultimedia {

WAVEFORMATEX MakePCMFormat(std::int32_t sampleRate, std::int16_t channels,
                           std::int16_t bitsPerSample) {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = static_cast<std::uint32_t>(sampleRate);
    f.nBlockAlign = num::roundWord(bitsPerSample / 8.0 * channels);
    f.nAvgBytesPerSec = static_cast<std::uint32_t>(f.nBlockAlign) *
                        static_cast<std::uint32_t>(sampleRate);
    f.wBitsPerSample = static_cast<std::uint16_t>(bitsPerSample);
    f.cbSize = 0;
    return f;
}

// LocateChunk: written with the RIFF walker (RiffWalker.cpp).

} // namespace sonkara::mdlMultimedia
