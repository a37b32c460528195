#include "Control/selection/cPlayCursor.h"

#include "Control/model/EditorElements.h"
#include "Control/model/cColumnModel.h"
#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"

namespace sonkara {

void cPlayCursor::placeLines(std::int16_t x) {
    auto& ui = ed_.ui();
    for (fw::LineShape* line : {ui.Line1, ui.Line2, ui.Line3, ui.Line4}) {
        line->setX1(x);
        line->setX2(x);
    }
}

void cPlayCursor::StartCursor() {
    const auto& s = ed_.state();
    auto& c = cursor_;
    auto& ui = ed_.ui();
    attempt([&] { c.CursorScale = platform::divide(ed_.columns().width, s.ViewSeconds * 1000.0); });
    attempt([&] {
        c.CursorX = platform::floorInteger((static_cast<double>(s.PlayFromMs) - s.ViewStartMs) *
                                           c.CursorScale);
    });
    placeLines(c.CursorX);
    // A span of 500 ms or less shows no cursor; over a wide highlight the cursor is drawn
    // on the selection images.
    attempt([&] {
        if (platform::subLong(s.PlayToMs, s.PlayFromMs) > 500) {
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

void cPlayCursor::Rescale() {
    const auto& s = ed_.state();
    if (!ed_.ui().tmSlider->Enabled())
        return;
    attempt([&] {
        cursor_.CursorScale = platform::divide(ed_.columns().width, s.ViewSeconds * 1000.0);
    });
}

void cPlayCursor::StopCursor() {
    auto& ui = ed_.ui();
    ui.tmSlider->setEnabled(false);
    for (fw::LineShape* line : {ui.Line1, ui.Line2, ui.Line3, ui.Line4})
        line->setVisible(false);
}

void cPlayCursor::tmSlider_Timer() {
    const auto& s = ed_.state();
    // What has been heard, not what has been read: the source runs ahead of the sound by
    // the converter's block and the device's ring.
    double p = 0;
    attempt([&] { p = ed_.heardMs(); });
    std::int16_t x = 0;
    if (!attempt([&] { x = platform::floorInteger((p - s.ViewStartMs) * s.CursorScale); }))
        x = 0;
    if (p >= s.PlayToMs) {
        // The engine stops feeding at the selection's last frame by itself, and what it
        // has queued ends there; it is stopped here only when it would play on past it
        // (the selection changed while playing).
        if (s.Feeding)
            attempt([&] { ed_.playStop(); });
        return;
    }
    placeLines(x);
}

} // namespace sonkara
