#include "Control/selection/cSelection.h"

#include "Control/model/EditorElements.h"
#include "Control/model/EditorTimes.h"
#include "Control/model/cColumnModel.h"
#include "Framework/Twips.h"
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

std::string twoDigits(std::int64_t v) {
    std::string digits = std::to_string(v);
    if (digits.size() < 2)
        digits.insert(0, 2 - digits.size(), '0');
    return digits;
}

} // namespace

std::string GetSecondsAsTimeString(std::int32_t Seconds) {
    // A negative count is a minus sign before the time of its magnitude ("-0:00:05"): split
    // field by field it would read "-1:59:-05". 64 bits, so the magnitude of INT32_MIN fits.
    const std::int64_t total = Seconds;
    const std::int64_t a = total < 0 ? -total : total;
    std::string text = total < 0 ? "-" : "";
    text += std::to_string(a / 3600);
    text += ':';
    text += twoDigits(a / 60 % 60);
    text += ':';
    text += twoDigits(a % 60);
    return text;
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

double cSelection::xOfFrame(std::int64_t frame) {
    // The inverse of sampleAt: the smallest whole twip whose frame is `frame` or later.
    const auto& s = ed_.state();
    const double W = paneWidth();
    const std::int64_t count = s.ViewSampleCount;
    const std::int64_t i = frame - s.ViewStartSample;
    if (count <= 0 || i <= 0)
        return 0;
    if (i >= count)
        return W;
    double x = W >= count ? std::floor(static_cast<double>(i) * W / static_cast<double>(count))
                          : std::ceil(static_cast<double>(i) * W / static_cast<double>(count));
    // Exact against sampleAt, whatever the rounding of the division.
    while (x > 0 && sampleAt(x - 1) >= frame)
        --x;
    while (x < W && sampleAt(x) < frame)
        ++x;
    return std::min(x, W);
}

std::int32_t cSelection::msOfFrame(std::int64_t frame) {
    return platform::roundLong(
        platform::divide(static_cast<double>(frame) * 1000.0, ed_.state().GraphSampleRate));
}

float cSelection::clampX(float x) {
    // A drag past either end of the pane stops at that end, however fast the pointer.
    const auto W = static_cast<float>(paneWidth());
    return std::clamp(x, 0.0f, std::max(W, 0.0f));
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

void cSelection::stopPlaybackForPress() {
    // A press that stops playback also takes its cursor away.
    if (!ed_.isPlaying())
        return;
    attempt([&] { ed_.playStop(); });
    attempt([&] { ed_.stopCursor(); });
}

void cSelection::paneDown(std::int16_t Button, float X, bool rightGrabs) {
    if (!ed_.state().GraphLoaded)
        return;
    stopPlaybackForPress();
    if (Button == vbRightButton) {
        if (rightGrabs)
            GrabOutside(X);
    } else if (Button == vbLeftButton) {
        leftDown(rightGrabs ? *ed_.ui().picLeft : *ed_.ui().picRight, X);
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
        leftDown(*ed_.ui().picLeftRangeMark, X);
    else if (Button == vbRightButton)
        GrabInside(X);
}

void cSelection::picRightRangeMark_MouseDown(std::int16_t Button, std::int16_t, float X, float) {
    // The lower lane's highlight takes left presses as the upper one does; edges are
    // dragged with the right button in the upper lane only.
    if (Button == vbLeftButton)
        leftDown(*ed_.ui().picRightRangeMark, X);
}

int cSelection::edgeNear(float x) {
    auto& ui = ed_.ui();
    if (!ui.picLeftRange->Visible())
        return 0;
    const double L = ui.picLeftRange->Left();
    const double D = ui.picLeftRange->Width();
    if (!(D > 0))
        return 0; // a position, not a range: a press there starts a new selection
    // Four device pixels either side of an edge, whatever the screen's scale.
    const double ratio = std::max<double>(ui.picLeft->bitmapRatio(), 1e-3);
    const double zone = 4.0 * fw::kTwipsPerPixel / ratio;
    const double toLeft = std::abs(x - L), toRight = std::abs(x - (L + D));
    if (toLeft <= zone && toLeft < toRight)
        return -1;
    if (toRight <= zone)
        return 1;
    if (toLeft <= zone)
        return -1;
    return 0;
}

void cSelection::leftDown(PictureBox& element, float x) {
    const int edge = edgeNear(x);
    if (edge == 0) {
        NewSelection(x);
        return;
    }
    if (edge < 0)
        grabLeft(element);
    else
        grabRight(element);
    sel_.GrabButton = vbLeftButton;
}

void cSelection::setWindows(double left, double width) {
    auto& ui = ed_.ui();
    attempt([&] {
        ui.picLeftRange->setLeft(left);
        ui.picLeftRange->setWidth(width);
        ui.picLeftRange->setVisible(true);
        ui.picLeftRangeMark->setLeft(-left);
    });
    attempt([&] {
        ui.picRightRange->setLeft(left);
        ui.picRightRange->setWidth(width);
        ui.picRightRange->setVisible(true);
        ui.picRightRangeMark->setLeft(-left);
    });
}

namespace {

bool peaksKind(const cColumnModel& m) {
    return m.kind == cColumnModel::Kind::Peaks || m.kind == cColumnModel::Kind::PeaksLines;
}

} // namespace

void cSelection::highlightFrames(std::int32_t first, std::int32_t last) {
    const cColumnModel& m = ed_.columns();
    if (peaksKind(m)) {
        const cColumnModel::Span span = m.spanOfFrames(first, last);
        setWindows(span.left, span.right - span.left);
        return;
    }
    // Classic: from where the first frame is drawn to where the one after the last is.
    const double left = xOfFrame(first), right = xOfFrame(std::int64_t{last} + 1);
    setWindows(left, std::max(0.0, right - left));
}

void cSelection::snapHighlight() {
    // At deep zoom a frame spans pixels: a range dragged with the mouse shows the frames
    // it holds, not the pointer's x, which lies inside the last one. With a frame or more
    // to a pixel the pointer is within a pixel of them, and the drag keeps its geometry.
    const auto& s = sel_;
    if (s.IsPosition || ed_.columns().kind != cColumnModel::Kind::PeaksLines ||
        !ed_.ui().picLeftRange->Visible())
        return;
    highlightFrames(s.SelStartSample, s.SelEndSample);
}

void cSelection::showPositionMarker(bool show, double x) {
    auto& ui = ed_.ui();
    for (fw::LineShape* line : {ui.PosLine1, ui.PosLine2}) {
        attempt([&] {
            if (show) {
                line->setX1(x);
                line->setX2(x);
            }
            line->setVisible(show);
        });
    }
}

void cSelection::NewSelection(float x) {
    auto& s = sel_;
    x = clampX(x);
    setWindows(x, 0);
    attempt([&] { s.PlayFromMs = timeAt(x); });
    attempt([&] { s.PlayToMs = viewEndTime(); });
    attempt([&] { s.SelStartMs = s.PlayFromMs; });
    attempt([&] { s.SelEndMs = s.PlayToMs; });
    attempt([&] { s.SelStartSample = sampleAt(x); });
    attempt([&] { s.SelEndSample = viewEndSample(); });
    recount();
    s.LeftDrag = true;
    s.AnchorX = x;
    s.AnchorSample = s.SelStartSample;
    s.AnchorMs = s.PlayFromMs;
    s.FramesExact = true;
    s.PositionSample = s.SelStartSample;
    s.IsPosition = true;
    s.Marked = true;
    showPositionMarker(true, x);
    ReportSelection();
}

void cSelection::placePosition(std::int32_t frame) {
    auto& s = sel_;
    const double x = xOfFrame(frame);
    setWindows(x, 0);
    s.SelStartSample = frame;
    attempt([&] { s.SelEndSample = viewEndSample(); });
    attempt([&] { s.PlayFromMs = msOfFrame(frame); });
    attempt([&] { s.PlayToMs = viewEndTime(); });
    s.SelStartMs = s.PlayFromMs;
    s.SelEndMs = s.PlayToMs;
    recount();
    s.AnchorX = static_cast<float>(x);
    s.AnchorSample = frame;
    s.AnchorMs = s.PlayFromMs;
    s.PositionSample = frame;
    s.FramesExact = true;
    s.IsPosition = true;
    s.Marked = true;
    showPositionMarker(true, x);
    ReportSelection();
}

void cSelection::selectFrames(std::int32_t first, std::int32_t last) {
    auto& s = sel_;
    highlightFrames(first, last);
    s.SelStartSample = first;
    s.SelEndSample = last;
    attempt([&] { s.PlayFromMs = msOfFrame(first); });
    attempt([&] { s.PlayToMs = msOfFrame(last); });
    s.SelStartMs = s.PlayFromMs;
    s.SelEndMs = s.PlayToMs;
    recount();
    s.FramesExact = true;
    s.IsPosition = false;
    s.Marked = true;
    showPositionMarker(false);
    ReportSelection();
}

void cSelection::keyMove(std::int64_t frame, bool extend) {
    auto& s = sel_;
    const auto& v = ed_.state();
    if (!v.GraphLoaded || v.ViewSampleCount <= 0)
        return;
    std::int32_t last = 0;
    if (!attempt([&] { last = viewEndSample(); }))
        return;
    const auto f = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(frame, v.ViewStartSample, std::max(last, v.ViewStartSample)));
    if (!extend || !s.Marked) {
        placePosition(f);
        return;
    }
    // From the anchor, which stays; the position is the end that moves.
    const std::int32_t anchor = s.AnchorSample;
    if (f == anchor) {
        placePosition(f);
        return;
    }
    selectFrames(std::min(anchor, f), std::max(anchor, f));
    s.AnchorSample = anchor;
    s.PositionSample = f;
}

void cSelection::selectView() {
    auto& s = sel_;
    const auto& v = ed_.state();
    if (!v.GraphLoaded || v.ViewSampleCount <= 0)
        return;
    std::int32_t last = 0;
    if (!attempt([&] { last = viewEndSample(); }))
        return;
    selectFrames(v.ViewStartSample, last);
    s.AnchorSample = v.ViewStartSample;
    s.PositionSample = last;
}

void cSelection::viewMoved() {
    auto& s = sel_;
    const auto& v = ed_.state();
    auto& ui = ed_.ui();
    if (!s.Marked)
        return;
    std::int32_t last = 0;
    if (!attempt([&] { last = viewEndSample(); }))
        return;
    const std::int32_t lo = s.IsPosition ? s.PositionSample : s.SelStartSample;
    const std::int32_t hi = s.IsPosition ? s.PositionSample : s.SelEndSample;
    if (hi < v.ViewStartSample || lo > last) {
        attempt([&] {
            ui.picLeftRange->setVisible(false);
            ui.picRightRange->setVisible(false);
        });
        showPositionMarker(false);
        return;
    }
    const double left = xOfFrame(lo);
    if (s.IsPosition)
        setWindows(left, 0);
    else
        highlightFrames(lo, hi);
    showPositionMarker(s.IsPosition, left);
    // A position plays to the end of the view: of this view now.
    if (s.IsPosition && s.SelEndSample != last) {
        s.SelEndSample = last;
        attempt([&] { s.PlayToMs = viewEndTime(); });
        s.SelEndMs = s.PlayToMs;
        recount();
        ReportSelection();
    }
}

void cSelection::hideHighlight() {
    sel_.Marked = false;
    showPositionMarker(false);
}

// ---- Moves ---------------------------------------------------------------------

void cSelection::leftMove(float x) {
    if (sel_.GrabButton == vbLeftButton)
        DragEdge(x);
    else
        Extend(x);
}

void cSelection::picLeft_MouseMove(std::int16_t Button, std::int16_t, float X, float) {
    if (Button == 0)
        hover(X);
    else if (Button == vbLeftButton)
        leftMove(X);
    else if (Button == vbRightButton && ed_.ui().picLeftRange->Visible())
        DragEdge(X);
}

void cSelection::picRight_MouseMove(std::int16_t Button, std::int16_t, float X, float) {
    if (Button == 0)
        hover(X);
    else if (Button == vbLeftButton)
        leftMove(X);
}

void cSelection::picLeftRangeMark_MouseMove(std::int16_t Button, std::int16_t, float X, float) {
    // The image's x is a pane x.
    if (Button == 0)
        hover(X);
    else if (Button == vbLeftButton)
        leftMove(X);
    else if (Button == vbRightButton)
        DragEdge(X);
}

void cSelection::picRightRangeMark_MouseMove(std::int16_t Button, std::int16_t, float X, float) {
    if (Button == 0)
        hover(X);
    else if (Button == vbLeftButton)
        leftMove(X);
}

void cSelection::hover(float x) {
    auto& ui = ed_.ui();
    const fw::MousePointer shape =
        edgeNear(x) != 0 ? fw::MousePointer::SizeWE : fw::MousePointer::Default;
    // The images and windows take their parent pane's pointer.
    for (PictureBox* lane : {ui.picLeft, ui.picRight})
        if (lane->mousePointer() != shape)
            attempt([&] { lane->setMousePointer(shape); });
}

void cSelection::Extend(float x) {
    auto& s = sel_;
    auto& ui = ed_.ui();
    if (!s.LeftDrag || !ui.picLeftRange->Visible())
        return;
    x = clampX(x);
    if (x == s.AnchorX)
        return; // at the press point: the selection keeps its last end
    showPositionMarker(false);
    s.IsPosition = false;
    if (x > s.AnchorX) {
        setWindows(s.AnchorX, x - s.AnchorX);
        s.PlayFromMs = s.AnchorMs;
        s.SelStartMs = s.AnchorMs;
        s.SelStartSample = s.AnchorSample;
        setEnd(x);
        s.PositionSample = s.SelEndSample;
        return;
    }
    // Left of the press: from the pointer to the press point.
    setWindows(x, s.AnchorX - x);
    attempt([&] { s.PlayFromMs = timeAt(x); });
    attempt([&] { s.SelStartMs = s.PlayFromMs; });
    attempt([&] { s.SelStartSample = sampleAt(x); });
    s.PositionSample = s.SelStartSample;
    setEnd(s.AnchorX);
}

// The end of the selection at pane x, then the report.
void cSelection::setEnd(float x) {
    auto& s = sel_;
    attempt([&] { s.PlayToMs = timeAt(x); });
    attempt([&] { s.SelEndMs = s.PlayToMs; });
    attempt([&] { s.SelEndSample = sampleAt(x); });
    recount();
    snapHighlight();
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
    s.GrabButton = vbRightButton;
    attempt([&] { s.PressWidth = platform::roundLong(static_cast<float>(range.Width())); });
    attempt([&] { s.PressLeft = platform::roundLong(static_cast<float>(range.Left())); });
}

void cSelection::grabRight(PictureBox& element) {
    attempt([&] { element.setMousePointer(fw::MousePointer::SizeWE); });
    sel_.RightEdgeDrag = true;
    sel_.GrabButton = vbRightButton;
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
    // The pointer's own x is compared, so that a drag that ends past the left end is
    // taken even when the last drag stopped at 0; the edge stops at the pane's end.
    const float pointer = x;
    x = clampX(x);
    if (pointer == s.LastDragX) {
        attempt([&] {
            ui.picLeftRangeMark->setVisible(true);
            ui.picRightRangeMark->setVisible(true);
        });
        return;
    }
    if (s.LeftEdgeDrag) {
        attempt([&] { MoveLeftEdge(x); });
        attempt([&] { s.LastDragX = platform::roundInteger(x); });
        const double left = ui.picLeftRange->Left();
        attempt([&] { s.PlayFromMs = timeAt(left); });
        attempt([&] { s.SelStartMs = s.PlayFromMs; });
        attempt([&] { s.SelStartSample = sampleAt(left); });
        recount();
        s.FramesExact = true;
        s.IsPosition = false;
        s.Marked = true;
        s.PositionSample = s.SelStartSample;
        s.AnchorSample = s.SelEndSample;
        showPositionMarker(false);
        snapHighlight();
        ReportSelection();
        return;
    }
    const float L = static_cast<float>(ui.picLeftRange->Left());
    if (!s.RightEdgeDrag || !(x - L > 50) || !(x <= paneWidth()))
        return;
    attempt([&] { ui.picLeftRange->setWidth(x - L); });
    attempt([&] { ui.picRightRange->setWidth(ui.picLeftRange->Width()); });
    s.FramesExact = true;
    s.IsPosition = false;
    s.Marked = true;
    showPositionMarker(false);
    setEnd(x);
    s.PositionSample = s.SelEndSample;
    s.AnchorSample = s.SelStartSample;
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

void cSelection::picRight_MouseUp(std::int16_t, std::int16_t, float, float) {
    Release(*ed_.ui().picRight);
}

void cSelection::picRightRangeMark_MouseUp(std::int16_t, std::int16_t, float, float) {
    Release(*ed_.ui().picRightRangeMark);
}

void cSelection::Release(PictureBox& element) {
    attempt([&] { element.setMousePointer(fw::MousePointer::Default); });
    sel_.LeftEdgeDrag = false;
    sel_.RightEdgeDrag = false;
    sel_.LeftDrag = false;
    sel_.GrabButton = 0;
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
    s.FramesExact = true;
    s.Marked = false;
    s.IsPosition = false;
    s.PositionSample = 0;
    s.AnchorSample = 0;
    showPositionMarker(false);
}

void cSelection::PlaceHighlight() {
    auto& ui = ed_.ui();
    const cColumnModel& m = ed_.columns();
    if (!ui.picLeftRange->Visible() || !peaksKind(m))
        return;
    const auto& s = sel_;
    if (s.IsPosition) {
        // A position stays a line, where its frame now lies.
        const double x = m.xOfFrame(s.PositionSample);
        setWindows(x, 0);
        showPositionMarker(true, x);
        return;
    }
    highlightFrames(s.SelStartSample, s.SelEndSample);
}

void cSelection::SelectWholeView() {
    auto& s = sel_;
    const auto& view = ed_.state();
    s.PlayFromMs = view.ViewStartMs;
    attempt([&] { s.PlayToMs = platform::roundLong(viewMs(view) + s.PlayFromMs); });
    showPositionMarker(false);
    s.Marked = false;
    s.IsPosition = false;
    s.PositionSample = view.ViewStartSample;
    s.AnchorSample = view.ViewStartSample;
    // A selection that starts at the beginning is left as it is, and not reported; then
    // only the times say what plays (the whole view).
    if (s.SelStartMs == 0) {
        s.FramesExact = false;
        return;
    }
    s.FramesExact = true;
    s.SelStartMs = s.PlayFromMs;
    s.SelEndMs = s.PlayToMs;
    s.SelStartSample = view.ViewStartSample;
    attempt([&] { s.SelEndSample = viewEndSample(); });
    s.SelSampleCount = view.ViewSampleCount;
    ReportSelection();
}

} // namespace sonkara
