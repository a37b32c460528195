#include "Control/sound/FrameReaders.h"

#if SONKARA_SNDFILE
#include "Control/sound/sndfile/cSndfileFrameReader.h"
#endif

namespace sonkara {

std::unique_ptr<cFrameReader> OpenFrameReader([[maybe_unused]] const std::string& path) {
#if SONKARA_SNDFILE
    if (auto reader = cSndfileFrameReader::open(path))
        return reader;
#endif
    return nullptr;
}

} // namespace sonkara
