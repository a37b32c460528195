#pragma once

#include "Control/model/IEditor.h"
#include "Control/playback/cPlaybackEngine.h"

#include <cstdint>

namespace sonkara {

class cDecoderRegistry;

// The high-level play members: StartPlay plays the graph's file from the selection's
// start and has the play cursor set up, StopPlay stops and has the cursor taken down, and
// the position methods read and move the current source in milliseconds. They own no
// part of the state record.
class cPlayCommands final {
public:
    cPlayCommands(IEditor& editor, cDecoderRegistry& registry, cPlaybackEngine& engine)
        : ed_(editor), registry_(registry), engine_(engine) {}
    cPlayCommands(const cPlayCommands&) = delete;
    cPlayCommands& operator=(const cPlayCommands&) = delete;

    void StartPlay();
    void StopPlay();
    // The current source's read position, ms; 0 without a source.
    std::int32_t PositionGet();
    // Moves the current source; a position outside it is ignored. Always 0.
    std::int32_t PositionSet(std::int32_t lPosition);

private:
    // The frames the selection covers, at the current source's rate.
    cPlaybackEngine::Stretch selectionStretch();

    IEditor& ed_;
    cDecoderRegistry& registry_;
    cPlaybackEngine& engine_;
};

} // namespace sonkara
