#pragma once

#include "Platform/base/WaveFormat.h"

#include <cstdint>
#include <string>

namespace sonkara::mdlMultimedia {

// Where a chunk of a RIFF WAVE file lies; {0, 0} when it was not found. 64-bit, so that
// files up to 4 GiB are located; a chunk that runs past the end of the file (a stream
// written to a pipe with sizes of 0xFFFFFFFF, a cut file) ends with the file.
struct ChunkLocation {
    std::int64_t Start = 0; // absolute offset of the chunk's first data byte
    std::int64_t Size = 0;  // the chunk's size field, or what the file holds of it
};

ChunkLocation LocateChunk(const std::string& path, const char chunkId[4]);

// A PCM format: block align is round-half-to-even(bits / 8 * channels).
WAVEFORMATEX MakePCMFormat(std::int32_t sampleRate, std::int16_t channels,
                           std::int16_t bitsPerSample);

} // namespace sonkara::mdlMultimedia
