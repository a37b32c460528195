#include "Control/playback/cPlayCommands.h"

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
    const std::int32_t rate = ed_.infoSamplerate();
    cPlaybackEngine::Stretch stretch;
    stretch.startFrame = frametime::frameAt(s.PlayFromMs, rate);
    // A selection that reaches the end of the file plays to the end of the data, the
    // part of a millisecond after its rounded end time included; without a graph there
    // is no selection, and the file plays to its end.
    std::int32_t fileEndMs = 0;
    const bool toEnd = !s.GraphLoaded || !attempt([&] {
        fileEndMs = num::roundLong(
            num::divide(static_cast<double>(s.GraphSampleCount) * 1000.0, s.GraphSampleRate));
    }) || s.PlayToMs >= fileEndMs;
    if (!toEnd)
        stretch.frames = std::max<std::int64_t>(
            0, frametime::framesIn(std::int64_t{s.PlayToMs} - s.PlayFromMs, rate));
    return stretch;
}

void cPlayCommands::StartPlay() {
    auto& s = ed_.state();
    auto& ui = ed_.ui();
    attempt([&] { registry_.OpenPlaySource(s.GraphFile); });
    attempt([&] { PositionSet(s.PlayFromMs); });
    attempt([&] {
        // From the frame at PlayFromMs to the frame at PlayToMs, exactly.
        const cPlaybackEngine::Stretch stretch = selectionStretch();
        std::int32_t device = 0;
        engine_.PlayStart(device, &stretch);
    });
    attempt([&] { s.CursorScale = num::divide(ui.picLeft->ScaleWidth(), s.ViewSeconds * 1000.0); });
    attempt([&] {
        s.CursorX =
            num::floorInteger((static_cast<double>(s.PlayFromMs) - s.ViewStartMs) * s.CursorScale);
    });
    for (fw::LineShape* line : {ui.Line1, ui.Line2, ui.Line3, ui.Line4}) {
        line->setX1(s.CursorX);
        line->setX2(s.CursorX);
    }
    // A span of 500 ms or less shows no cursor; over a wide highlight the cursor is drawn
    // on the selection images.
    attempt([&] {
        if (num::subLong(s.PlayToMs, s.PlayFromMs) > 500) {
            if (ui.picLeftRange->Width() > 100) {
                ui.Line3->setVisible(true);
                ui.Line4->setVisible(true);
            } else {
                ui.Line1->setVisible(true);
                ui.Line2->setVisible(true);
            }
        }
    });
    ui.tmSlider->setEnabled(true);
}

void cPlayCommands::StopPlay() {
    auto& ui = ed_.ui();
    if (!ed_.state().GraphLoaded) {
        attempt([&] { ui.picLeft->setFocus(); });
        return;
    }
    attempt([&] { engine_.PlayStop(); });
    ui.tmSlider->setEnabled(false);
    for (fw::LineShape* line : {ui.Line1, ui.Line2, ui.Line3, ui.Line4})
        line->setVisible(false);
    attempt([&] { ui.picLeft->setFocus(); });
}

} // namespace sonkara
