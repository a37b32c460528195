#pragma once

#include "Control/model/IEditor.h"

#include <cstdint>
#include <string>

namespace sonkara {

namespace fw {
class PictureBox;
} // namespace fw

// Turns mouse input on the channel panes into the selection: a left press starts it at the
// pointer and runs it to the end of the view, a left drag extends it either way from the
// press, a left press on an edge or a right drag moves that edge. Every accepted change
// ends with ReportSelection. The selection is kept in frames; the pane mapping is
// sampleAt (the frame at a pane x) and xOfFrame (the pane x where a frame begins).
class cSelection final {
public:
    // Writes the selection's part of the record.
    cSelection(IEditor& editor, SelectionState& selection) : ed_(editor), sel_(selection) {}
    cSelection(const cSelection&) = delete;
    cSelection& operator=(const cSelection&) = delete;

    void picLeft_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void picLeft_MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void picLeft_MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void picLeftRangeMark_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void picLeftRangeMark_MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void picLeftRangeMark_MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void picRight_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void picRight_MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void picRight_MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void picRightRangeMark_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void picRightRangeMark_MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void picRightRangeMark_MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);

    // Raises SelectedPosition when the selection holds 32 frames or more.
    void ReportSelection();

    // The selection the graph sets: the file's first `frames` frames, from 0 to `endMs`
    // (a new or cleared graph), or the whole view, reported unless the selection starts
    // at the file's beginning (the view restored).
    void SelectFromStart(std::int32_t frames, std::int32_t endMs);
    void SelectWholeView();
    // The highlight over the selected frames again, where the last draw put them.
    void PlaceHighlight();

    // The frames first..last of the view as the selection, highlighted from the column of
    // one to that of the other, and reported. With `position`, a single position there
    // instead: its marker shown, and playing runs from it to the end of the view.
    void selectFrames(std::int32_t first, std::int32_t last);
    void placePosition(std::int32_t frame);
    // The position marker in every lane, at pane x; hidden with `show` false.
    void showPositionMarker(bool show, double x = 0);

    // The keys: the position moved to `frame` (kept inside the view); with `extend`, the
    // selection runs from the anchor to it.
    void keyMove(std::int64_t frame, bool extend);
    // The whole view as the selection.
    void selectView();
    // The view has changed under the selection: its highlight or marker placed again
    // from its frames (none where the selection lies outside the view).
    void viewMoved();
    // The highlight taken down (the selection becomes the view).
    void hideHighlight();

    // The view's mapping: the frame drawn at pane x (or just left of it), and the pane x
    // where a frame's column begins (0 before the view, W after it).
    std::int32_t sampleAt(double p);
    double xOfFrame(std::int64_t frame);
    double paneWidth();

private:
    // A press on a pane, any button; `rightGrabs` says whether the right button grabs an
    // edge here (on picLeft) or only runs the checks (on picRight).
    void paneDown(std::int16_t Button, float X, bool rightGrabs);
    // A left press: on an edge it grabs that edge, elsewhere it starts a new selection.
    void leftDown(fw::PictureBox& element, float x);
    void leftMove(float x);
    void NewSelection(float x);
    void Extend(float x);
    // Which edge a left press at x grabs: -1 the left, 1 the right, 0 none.
    int edgeNear(float x);
    // Without a button held: the sizing pointer over an edge, the default elsewhere.
    void hover(float x);
    void stopPlaybackForPress();
    void setEnd(float x);
    void recount();
    void GrabOutside(float x);
    void GrabInside(float x);
    void DragEdge(float x);
    void MoveLeftEdge(float x);
    void Release(fw::PictureBox& element);
    void grabLeft(fw::PictureBox& element);
    void grabRight(fw::PictureBox& element);

    // The view's mapping of a pane x to a time.
    std::int32_t timeAt(double p);
    std::int32_t viewEndTime();
    std::int32_t viewEndSample();
    // The frame's time, ms, to the nearest (ties to even).
    std::int32_t msOfFrame(std::int64_t frame);
    float clampX(float x);
    void setWindows(double left, double width);
    // The highlight over frames first..last, from the drawn mapping: to the end of the
    // last frame, whose column plays too.
    void highlightFrames(std::int32_t first, std::int32_t last);
    // StylePeaks at deep zoom: a range's highlight placed from its frames after a mouse
    // change.
    void snapHighlight();

    IEditor& ed_;
    SelectionState& sel_;
};

// Hours, minutes and seconds as "h:mm:ss" (hours unbounded); a negative count as "-h:mm:ss".
std::string GetSecondsAsTimeString(std::int32_t Seconds);

} // namespace sonkara
