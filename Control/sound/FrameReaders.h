#pragma once

#include "Control/sound/cFrameReader.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sonkara {

// A file opened for its frames, and what the control says of its format.
struct DecodedFrames {
    std::unique_ptr<cFrameReader> reader; // empty when no reader takes the file
    // The format's own code, as GraphFormatTag reports it (FLAC 0xF1AC, MP3 0x55...).
    std::uint16_t formatCode = 0;
    // How the registry's decoder hands the samples out, and so what a save writes:
    // WAVE_FORMAT_PCM or WAVE_FORMAT_IEEE_FLOAT, at the reader's bitsPerSample().
    std::uint16_t sampleTag = 0;
};

// A frame reader for a file, from the readers that sit beside the decoders of
// DecoderTable.cpp, in the same order after DecWAV. WAV files that DecWAV reads are the
// graph's own WAV reader's; this is where every other format is opened.
DecodedFrames OpenFrameReader(const std::string& path);

} // namespace sonkara
