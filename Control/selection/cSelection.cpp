#include "Control/selection/cSelection.h"

#include "Control/model/EditorElements.h"
#include "Control/model/EditorTimes.h"
#include "Control/model/cColumnModel.h"
#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sonkara {

using fw::PictureBox;
using fw::vbLeftButton;
using fw::vbRightButton;

namespace {

std::string twoDigits(std::int32_t v) {
    // "00": at least two digits, a minus sign before them when negative.
    std::string digits = std::to_string(std::llabs(v));
    if (digits.size() < 2)
        digits.insert(0, 2 - digits.size(), '0');
    return (v < 0 ? "-" : "") + digits;
}

} // namespace

std::string GetSecondsAsTimeString(std::int32_t Seconds) {
    const auto h = static_cast<std::int32_t>(std::floor(Seconds / 3600.0));
    const auto m = static_cast<std::int32_t>(std::floor(Seconds / 60.0)) - 60 * h;
    const std::int32_t s = Seconds % 60; // the remainder takes the sign of Seconds
    return std::to_string(h) + ":" + twoDigits(m) + ":" + twoDigits(s);
}

// ---- Mapping -------------------------------------------------------------------

// The width the view was drawn at: the mapping is the drawn one, never a copy of it.
double cSelection::paneWidth() {
    return ed_.columns().width;
}

std::int32_t cSelection::timeAt(double p) {
    const auto& s = ed_.state();
    return platform::roundLong(platform::divide(s.ViewSeconds * p * 1000, paneWidth()) +
                               s.ViewStartMs);
}

// The frame drawn at the pointer or just left of it.
std::int32_t cSelection::sampleAt(double p) {
    const cColumnModel& m = ed_.columns();
    platform::divide(1, m.width); // nothing is drawn: the step fails
    return m.frameAt(p);
}

std::int32_t cSelection::viewEndTime() {
    const auto& s = ed_.state();
    return platform::roundLong(s.ViewSeconds * 1000 + s.ViewStartMs);
}

std::int32_t cSelection::viewEndSample() {
    const auto& s = ed_.state();
    return platform::subLong(platform::addLong(s.ViewStartSample, s.ViewSampleCount), 1);
}

// ---- Presses -------------------------------------------------------------------

void cSelection::paneDown(std::int16_t Button, float X, bool rightGrabs) {
    if (!ed_.state().GraphLoaded)
        return;
    if (ed_.isPlaying())
        attempt([&] { ed_.playStop(); });
    if (Button == vbRightButton) {
        if (rightGrabs)
            GrabOutside(X);
    } else if (Button == vbLeftButton) {
        NewSelection(X);
    }
}

void cSelection::picLeft_MouseDown(std::int16_t Button, std::int16_t, float X, float) {
    paneDown(Button, X, true);
}

void cSelection::picRight_MouseDown(std::int16_t Button, std::int16_t, float X, float) {
    paneDown(Button, X, false);
}

void cSelection::picLeftRangeMark_MouseDown(std::int16_t Button, std::int16_t, float X, float) {
    // Inside the selection: no check of the graph, and playback goes on.
    if (Button == vbLeftButton)
        NewSelection(X);
    else if (Button == vbRightButton)
        GrabInside(X);
}

void cSelection::NewSelection(float x) {
    auto& s = sel_;
    auto& ui = ed_.ui();
    attempt([&] {
        ui.picLeftRange->setWidth(0);
        ui.picLeftRange->setLeft(x);
        ui.picLeftRange->setVisible(true);
        ui.picLeftRangeMark->setLeft(-x);
    });
    attempt([&] {
        ui.picRightRange->setWidth(0);
        ui.picRightRange->setLeft(x);
        ui.picRightRange->setVisible(true);
        ui.picRightRangeMark->setLeft(-x);
    });
    attempt([&] { s.PlayFromMs = timeAt(x); });
    attempt([&] { s.PlayToMs = viewEndTime(); });
    attempt([&] { s.SelStartMs = s.PlayFromMs; });
    attempt([&] { s.SelEndMs = s.PlayToMs; });
    attempt([&] { s.SelStartSample = sampleAt(x); });
    attempt([&] { s.SelEndSample = viewEndSample(); });
    recount();
    ReportSelection();
}

// ---- Moves ---------------------------------------------------------------------

void cSelection::picLeft_MouseMove(std::int16_t Button, std::int16_t, float X, float) {
    if (Button == vbLeftButton)
        Extend(X);
    else if (Button == vbRightButton && ed_.ui().picLeftRange->Visible())
        DragEdge(X);
}

void cSelection::picRight_MouseMove(std::int16_t Button, std::int16_t, float X, float) {
    if (Button == vbLeftButton)
        Extend(X);
}

void cSelection::picLeftRangeMark_MouseMove(std::int16_t Button, std::int16_t, float X, float) {
    // A left press inside the selection starts a new one, so its drag extends it as a
    // drag that starts outside does. The image's x is a pane x.
    if (Button == vbLeftButton)
        Extend(X);
    else if (Button == vbRightButton)
        DragEdge(X);
}

void cSelection::Extend(float x) {
    auto& ui = ed_.ui();
    // Only to the right of the press point, and not past the pane.
    if (!ui.picLeftRange->Visible() || !(ui.picLeftRange->Left() < x && x <= paneWidth()))
        return;
    attempt([&] { ui.picLeftRange->setWidth(x - static_cast<float>(ui.picLeftRange->Left())); });
    attempt([&] { ui.picRightRange->setWidth(x - static_cast<float>(ui.picRightRange->Left())); });
    setEnd(x);
}

// The end of the selection at pane x, then the report.
void cSelection::setEnd(float x) {
    auto& s = sel_;
    attempt([&] { s.PlayToMs = timeAt(x); });
    attempt([&] { s.SelEndMs = s.PlayToMs; });
    attempt([&] { s.SelEndSample = sampleAt(x); });
    recount();
    ReportSelection();
}

void cSelection::recount() {
    auto& s = sel_;
    attempt([&] {
        s.SelSampleCount =
            platform::addLong(platform::subLong(s.SelEndSample, s.SelStartSample), 1);
    });
}

// ---- Edge grabs and drags ------------------------------------------------------

void cSelection::grabLeft(PictureBox& element) {
    auto& s = sel_;
    auto& range = *ed_.ui().picLeftRange;
    attempt([&] { element.setMousePointer(fw::MousePointer::SizeWE); });
    s.LeftEdgeDrag = true;
    attempt([&] { s.PressWidth = platform::roundLong(static_cast<float>(range.Width())); });
    attempt([&] { s.PressLeft = platform::roundLong(static_cast<float>(range.Left())); });
}

void cSelection::grabRight(PictureBox& element) {
    attempt([&] { element.setMousePointer(fw::MousePointer::SizeWE); });
    sel_.RightEdgeDrag = true;
}

void cSelection::GrabOutside(float x) {
    auto& ui = ed_.ui();
    const float L = static_cast<float>(ui.picLeftRange->Left());
    const float D = static_cast<float>(ui.picLeftRange->Width());
    if (D < 40)
        return;
    const float toLeft = L - x;
    if (0 < toLeft && toLeft < 50)
        grabLeft(*ui.picLeft);
    const float toRight = x - L - D;
    if (0 < toRight && toRight < 50)
        grabRight(*ui.picLeft);
}

void cSelection::GrabInside(float x) {
    auto& ui = ed_.ui();
    PictureBox& mark = *ui.picLeftRangeMark;
    const float L = static_cast<float>(ui.picLeftRange->Left());
    const float D = static_cast<float>(ui.picLeftRange->Width());
    if (D < 100) {
        attempt([&] { mark.setMousePointer(fw::MousePointer::SizeWE); });
        if (x - L < D / 3)
            grabLeft(mark);
        else
            grabRight(mark);
    } else if (x - L < 50) {
        grabLeft(mark);
    } else if (L + D - x < 100) {
        grabRight(mark);
    }
}

void cSelection::DragEdge(float x) {
    auto& s = sel_;
    auto& ui = ed_.ui();
    if (x == s.LastDragX) {
        attempt([&] {
            ui.picLeftRangeMark->setVisible(true);
            ui.picRightRangeMark->setVisible(true);
        });
        return;
    }
    if (s.LeftEdgeDrag) {
        attempt([&] { MoveLeftEdge(x); });
        attempt([&] { s.LastDragX = platform::roundInteger(x); });
        if (x >= 0) {
            const double left = ui.picLeftRange->Left();
            attempt([&] { s.PlayFromMs = timeAt(left); });
            attempt([&] { s.SelStartMs = s.PlayFromMs; });
            attempt([&] { s.SelStartSample = sampleAt(left); });
            recount();
            ReportSelection();
        }
        return;
    }
    const float L = static_cast<float>(ui.picLeftRange->Left());
    if (!s.RightEdgeDrag || !(x - L > 50) || !(x <= paneWidth()))
        return;
    attempt([&] { ui.picLeftRange->setWidth(x - L); });
    attempt([&] { ui.picRightRange->setWidth(ui.picLeftRange->Width()); });
    setEnd(x);
}

void cSelection::MoveLeftEdge(float x) {
    // The right edge stays where it was when the drag began, at least 50 twips away.
    const auto& s = sel_;
    auto& ui = ed_.ui();
    const std::int32_t R = platform::addLong(s.PressLeft, s.PressWidth);
    if (R - x < 50)
        return;
    // The images move with their windows in one step, with no paint in between, so they
    // stay shown: hiding the image that took the press would end the window system's
    // grab, and the drag with it.
    ui.picLeftRange->setLeft(x);
    ui.picRightRange->setLeft(x);
    ui.picLeftRangeMark->setLeft(-x);
    ui.picRightRangeMark->setLeft(-x);
    ui.picLeftRange->setWidth(R - x);
    ui.picRightRange->setWidth(ui.picLeftRange->Width());
}

// ---- Releases ------------------------------------------------------------------

void cSelection::picLeft_MouseUp(std::int16_t, std::int16_t, float, float) {
    Release(*ed_.ui().picLeft);
}

void cSelection::picLeftRangeMark_MouseUp(std::int16_t, std::int16_t, float, float) {
    Release(*ed_.ui().picLeftRangeMark);
}

void cSelection::Release(PictureBox& element) {
    attempt([&] { element.setMousePointer(fw::MousePointer::Default); });
    sel_.LeftEdgeDrag = false;
    sel_.RightEdgeDrag = false;
}

void cSelection::ReportSelection() {
    const auto& s = sel_;
    if (s.SelSampleCount < 32)
        return;
    ed_.raiseSelectedPosition(s.SelStartSample, s.SelEndSample, s.SelStartMs, s.SelEndMs);
}

// ---- Selections the graph sets -------------------------------------------------

void cSelection::SelectFromStart(std::int32_t frames, std::int32_t endMs) {
    auto& s = sel_;
    s.PlayFromMs = 0;
    s.SelStartSample = 0;
    s.SelSampleCount = frames;
    s.SelEndSample = frames > 0 ? frames - 1 : 0;
    s.SelStartMs = 0;
    s.SelEndMs = endMs;
    s.PlayToMs = endMs;
}

void cSelection::PlaceHighlight() {
    auto& ui = ed_.ui();
    const cColumnModel& m = ed_.columns();
    if (!ui.picLeftRange->Visible() ||
        (m.kind != cColumnModel::Kind::Peaks && m.kind != cColumnModel::Kind::PeaksLines))
        return;
    const auto& s = sel_;
    const double left = m.xOfFrame(s.SelStartSample);
    const double width = std::max(0.0, m.xOfFrame(s.SelEndSample) - left);
    for (PictureBox* range : {ui.picLeftRange, ui.picRightRange}) {
        range->setLeft(left);
        range->setWidth(width);
    }
    ui.picLeftRangeMark->setLeft(-left);
    ui.picRightRangeMark->setLeft(-left);
}

void cSelection::SelectWholeView() {
    auto& s = sel_;
    const auto& view = ed_.state();
    s.PlayFromMs = view.ViewStartMs;
    attempt([&] { s.PlayToMs = platform::roundLong(viewMs(view) + s.PlayFromMs); });
    // A selection that starts at the beginning is left as it is, and not reported.
    if (s.SelStartMs == 0)
        return;
    s.SelStartMs = s.PlayFromMs;
    s.SelEndMs = s.PlayToMs;
    s.SelStartSample = view.ViewStartSample;
    attempt([&] { s.SelEndSample = viewEndSample(); });
    s.SelSampleCount = view.ViewSampleCount;
    ReportSelection();
}

} // namespace sonkara
