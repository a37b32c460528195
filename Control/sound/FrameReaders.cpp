/*
 * Tries the libsndfile reader when it is compiled in, and returns it together with the format's
 * codes.
 */
#include "Control/sound/FrameReaders.h"

#include "Platform/base/WaveFormat.h"

#if SONKARA_SNDFILE
#include "Control/sound/sndfile/cSndfileFrameReader.h"
#endif

namespace sonkara {

DecodedFrames OpenFrameReader([[maybe_unused]] const std::string& path) {
    DecodedFrames opened;
#if SONKARA_SNDFILE
    if (auto reader = cSndfileFrameReader::open(path)) {
        opened.formatCode = reader->formatCode();
        opened.sampleTag = sndfile::LayoutOf(reader->sfFormat()).isFloat ? WAVE_FORMAT_IEEE_FLOAT
                                                                         : WAVE_FORMAT_PCM;
        // Moved last: both codes above are read through this pointer, which the move gives away.
        opened.reader = std::move(reader);
    }
#endif
    // Without a reader both codes are still 0.
    return opened;
}

} // namespace sonkara
