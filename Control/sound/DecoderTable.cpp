#include "Control/sound/DecoderTable.h"

#include "Control/sound/DecWAV.h"
#include "Control/sound/cDecoderRegistry.h"

#include <memory>

namespace sonkara {

namespace {

template <typename Decoder> std::unique_ptr<cSoundSTRM> make() {
    return std::make_unique<Decoder>();
}

using Factory = std::unique_ptr<cSoundSTRM> (*)();

constexpr Factory kDecoders[] = {
    make<DecWAV>, // WAV files
};

} // namespace

void AddDecoders(cDecoderRegistry& registry) {
    for (const Factory create : kDecoders)
        registry.AddDecoder(create());
}

} // namespace sonkara
