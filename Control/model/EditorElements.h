#pragma once

#include "Framework/LineShape.h"
#include "Framework/PictureBox.h"
#include "Framework/Timer.h"

class QWidget;

namespace sonkara {

// The control's child elements at their design positions, sizes, colours and fonts.
// Boxes nest as in the design, so each selection window clips its full-width image to
// the slice it shows. Qt owns every element through its parent.
struct EditorElements {
    explicit EditorElements(QWidget* control);

    // StyleClassic: the design's heights and tops of the panes, the selection windows and
    // images and the cursor lines (the widths are the layout's and Init's).
    void placeClassic();
    // StylePeaks: the time ruler takes the top of picMain's client area and the panes
    // fill the rest, two equal ones for stereo, else picLeft alone (its lanes, one a
    // channel, are the painter's); the selection windows, images and cursor lines span
    // their panes.
    void placeLanes(bool stereo);
    // StylePeaks: the ruler's height, pixels: a line of picMain's font over its ticks.
    int rulerRows() const;
    static constexpr int kRulerTickRows = 5;
    // The selection images' widths (Init makes them as wide as picLeft); StyleClassic
    // keeps them, StylePeaks makes them as wide as the lanes.
    void setMarkWidths(double width);

    fw::Timer* tmSlider;
    fw::PictureBox* picMain;
    fw::PictureBox* picLeft;
    fw::PictureBox* picLeftRange;
    fw::PictureBox* picLeftRangeMark;
    fw::LineShape* Line3;
    fw::LineShape* Line1;
    fw::PictureBox* picRight;
    fw::PictureBox* picRightRange;
    fw::PictureBox* picRightRangeMark;
    fw::LineShape* Line4;
    fw::LineShape* Line2;
    // The position a click places, one line in each lane, in the selection colour.
    fw::LineShape* PosLine1;
    fw::LineShape* PosLine2;

private:
    bool lanes_ = false;
    double markWidth_ = 0, rightMarkWidth_ = 0;
};

} // namespace sonkara
