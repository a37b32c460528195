#pragma once

#include "Control/model/IEditor.h"

#include <cstdint>
#include <string>

namespace sonkara {

namespace fw {
class PictureBox;
} // namespace fw

// Turns mouse input on the channel panes into the selection: a left press starts it at the
// pointer and runs it to the end of the view, a left drag extends it, a right drag moves
// either edge. Every accepted change ends with ReportSelection.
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

    // Raises SelectedPosition when the selection holds 32 frames or more.
    void ReportSelection();

    // The selection the graph sets: the file's first `frames` frames, from 0 to `endMs`
    // (a new or cleared graph), or the whole view, reported unless the selection starts
    // at the file's beginning (the view restored).
    void SelectFromStart(std::int32_t frames, std::int32_t endMs);
    void SelectWholeView();
    // The highlight over the selected frames again, where the last draw put them.
    void PlaceHighlight();

private:
    // A press on a pane, any button; `rightGrabs` says whether the right button grabs an
    // edge here (on picLeft) or only runs the checks (on picRight).
    void paneDown(std::int16_t Button, float X, bool rightGrabs);
    void NewSelection(float x);
    void Extend(float x);
    void setEnd(float x);
    void recount();
    void GrabOutside(float x);
    void GrabInside(float x);
    void DragEdge(float x);
    void MoveLeftEdge(float x);
    void Release(fw::PictureBox& element);
    void grabLeft(fw::PictureBox& element);
    void grabRight(fw::PictureBox& element);

    // The view's mapping of a pane x to a time and a frame.
    std::int32_t timeAt(double p);
    std::int32_t sampleAt(double p);
    std::int32_t viewEndTime();
    std::int32_t viewEndSample();
    double paneWidth();

    IEditor& ed_;
    SelectionState& sel_;
};

// Hours, minutes and seconds as "h:mm:ss"; negative parts keep their sign.
std::string GetSecondsAsTimeString(std::int32_t Seconds);

} // namespace sonkara
