#include "Control/playback/cPlayCommands.h"

#include "Control/model/EditorElements.h"
#include "Control/playback/cPlaybackEngine.h"
#include "Control/sound/FrameTime.h"
#include "Control/sound/cDecoderRegistry.h"
#include "Control/sound/cSoundInf.h"
#include "Control/sound/cSoundSTRM.h"
#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"

#include <algorithm>

namespace sonkara {

std::int32_t cPlayCommands::PositionGet() {
    cSoundSTRM* source = registry_.CurrentSource();
    return source ? source->info().position() : 0;
}

std::int32_t cPlayCommands::PositionSet(std::int32_t lPosition) {
    if (cSoundSTRM* source = registry_.CurrentSource()) {
        eSeekMode mode = SEEK_BY_MILLISECONDS;
        source->SeekTo(lPosition, mode);
    }
    return 0;
}

cPlaybackEngine::Stretch cPlayCommands::selectionStretch() {
    const auto& s = ed_.state();
    cPlaybackEngine::Stretch stretch;
    // A selection marked on the control plays its own frames, exactly as highlighted.
    if (s.GraphLoaded && s.FramesExact && s.SelSampleCount > 0) {
        stretch.startFrame = s.SelStartSample;
        stretch.frames = s.SelSampleCount;
        return stretch;
    }
    const std::int32_t rate = ed_.infoSamplerate();
    stretch.startFrame = frametime::frameAt(s.PlayFromMs, rate);
    // A selection that reaches the end of the file plays to the end of the data, the
    // part of a millisecond after its rounded end time included; without a graph there
    // is no selection, and the file plays to its end.
    std::int32_t fileEndMs = 0;
    const bool toEnd = !s.GraphLoaded || !attempt([&] {
        fileEndMs = platform::roundLong(
            platform::divide(static_cast<double>(s.GraphSampleCount) * 1000.0, s.GraphSampleRate));
    }) || s.PlayToMs >= fileEndMs;
    if (!toEnd)
        stretch.frames = std::max<std::int64_t>(
            0, frametime::framesIn(std::int64_t{s.PlayToMs} - s.PlayFromMs, rate));
    return stretch;
}

void cPlayCommands::StartPlay() {
    const auto& s = ed_.state();
    attempt([&] { registry_.OpenPlaySource(s.GraphFile); });
    attempt([&] { PositionSet(s.PlayFromMs); });
    attempt([&] {
        // From the frame at PlayFromMs to the frame at PlayToMs, exactly.
        const cPlaybackEngine::Stretch stretch = selectionStretch();
        std::int32_t device = 0;
        engine_.PlayStart(device, &stretch);
    });
    ed_.startCursor();
}

void cPlayCommands::StopPlay() {
    auto& ui = ed_.ui();
    if (!ed_.state().GraphLoaded) {
        attempt([&] { ui.picLeft->setFocus(); });
        return;
    }
    attempt([&] { engine_.PlayStop(); });
    ed_.stopCursor();
    attempt([&] { ui.picLeft->setFocus(); });
}

} // namespace sonkara
