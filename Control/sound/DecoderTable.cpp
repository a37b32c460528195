/*
 * Fills a registry from a constant table of factory functions, so every call hands over newly made
 * decoders in table order.
 */
#include "Control/sound/DecoderTable.h"

#include "Control/sound/DecWAV.h"
#include "Control/sound/cDecoderRegistry.h"
#if SONKARA_SNDFILE
#include "Control/sound/sndfile/DecSndfile.h"
#endif

#include <memory>

namespace sonkara {

namespace {

// Returns the base pointer, so factories for different decoder classes share one signature and fit
// one array.
template <typename Decoder> std::unique_ptr<cSoundSTRM> make() {
    return std::make_unique<Decoder>();
}

using Factory = std::unique_ptr<cSoundSTRM> (*)();

constexpr Factory kDecoders[] = {
    make<DecWAV>, // WAV files
#if SONKARA_SNDFILE
    make<DecSndfile>, // after DecWAV: what it does not read
#endif
};

} // namespace

void AddDecoders(cDecoderRegistry& registry) {
    for (const Factory create : kDecoders)
        registry.AddDecoder(create());
}

} // namespace sonkara
