#pragma once

#include "Control/sound/cFrameReader.h"

#include <memory>
#include <string>

namespace sonkara {

// A frame reader for a file, from the readers that sit beside the decoders of
// DecoderTable.cpp, in the same order after DecWAV: empty when none reads the file.
// WAV files that DecWAV reads are the graph's own WAV reader's; this is where every
// other format is opened.
std::unique_ptr<cFrameReader> OpenFrameReader(const std::string& path);

} // namespace sonkara
