#pragma once

#include "Control/model/IEditor.h"

namespace sonkara {

// The play cursor: the lines Line1 to Line4 that follow what is heard, driven by the
// 100 ms timer, and stopping playback at the selection's end.
class cPlayCursor final {
public:
    // Writes the cursor's part of the record.
    cPlayCursor(IEditor& editor, CursorState& cursor) : ed_(editor), cursor_(cursor) {}
    cPlayCursor(const cPlayCursor&) = delete;
    cPlayCursor& operator=(const cPlayCursor&) = delete;

    // Playback has started: the cursor's scale from the view, its lines at the selection's
    // start (shown when the span is over 500 ms) and the timer running.
    void StartCursor();
    // Playback has stopped: the timer stopped and the lines hidden.
    void StopCursor();
    // The view was drawn again at another width: a running cursor takes the new scale.
    void Rescale();

    // The timer's tick: follows the device's played position, stops at the selection's end.
    void tmSlider_Timer();

private:
    void placeLines(std::int16_t x);

    IEditor& ed_;
    CursorState& cursor_;
};

} // namespace sonkara
