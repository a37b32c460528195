/*
 * Builds the control's boxes, lines and timer once, and from then on only moves, sizes and shows
 * them. picMain holds the two panes, and each pane holds a range box that clips the mark box
 * inside it. placeClassic and placeLanes switch between two layouts and may be called repeatedly,
 * because lanes_ remembers which one is in force. The mark widths are saved on entering the lanes
 * and put back on leaving them.
 */
#include "Control/model/EditorElements.h"

#include "Framework/Twips.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

namespace sonkara {

using namespace fw;

namespace {

PictureBox* box(QWidget* parent, const char* name, double l, double t, double w, double h,
                OLE_COLOR back, OLE_COLOR fore, bool visible) {
    auto* b = new PictureBox(parent, QString::fromLatin1(name));
    b->setGeometryTwips(l, t, w, h);
    b->setBackColor(back);
    b->setForeColor(fore);
    b->Cls();
    b->setVisible(visible);
    return b;
}

// The design's vertical geometry, twips.
constexpr double kMainHeight = 2505;
constexpr double kLeftHeight = 1515;
// The range box starts 240 above the pane and the mark 240 down inside it, so the mark's top falls
// at -240 + 240 = 0, the pane's own top. If one changes the other must follow, or the highlighted
// image shifts against the pane.
constexpr double kLeftRangeTop = -240, kLeftRangeHeight = 2480;
constexpr double kLeftMarkTop = 240, kLeftMarkHeight = 2480;
// When picRight is shown, its top at 1200 covers the last 1515 - 1200 = 315 twips of picLeft,
// since Qt stacks a later sibling on top.
constexpr double kRightTop = 1200, kRightHeight = 1245;
constexpr double kRightRangeHeight = 1240, kRightMarkHeight = 1245;
constexpr double kLine1Bottom = 2400, kLine2Bottom = 1320, kLine3Bottom = 2400, kLine4Bottom = 1200;
constexpr double kPosLine1Bottom = 2480, kPosLine2Bottom = 1320;

} // namespace

EditorElements::EditorElements(QWidget* control) {
    tmSlider = new Timer(control, "tmSlider", 100, false);

    picMain =
        box(control, "picMain", 0, 0, 10100, kMainHeight, kColorButtonFace, kColorWindowText, true);
    picLeft = box(picMain, "picLeft", 0, 0, 10035, kLeftHeight, kColorWindow, kColorInactiveCaption,
                  true);
    picLeftRange = box(picLeft, "picLeftRange", 1200, kLeftRangeTop, 2175, kLeftRangeHeight,
                       kColorWindow, kColorWindowText, false);
    picLeftRangeMark = box(picLeftRange, "picLeftRangeMark", 600, kLeftMarkTop, 735,
                           kLeftMarkHeight, kColorHighlight, kColorCaptionText, true);
    Line3 =
        new LineShape(picLeftRangeMark, "Line3", 360, 0, 360, kLine3Bottom, kColorWindow, false);
    Line1 = new LineShape(picLeft, "Line1", 600, 0, 600, kLine1Bottom, kColorWindowText, false);

    picRight = box(picMain, "picRight", 0, kRightTop, 10040, kRightHeight, kColorWindow,
                   kColorInactiveCaption, false);
    picRightRange = box(picRight, "picRightRange", 2280, 0, 1815, kRightRangeHeight, kColorWindow,
                        kColorWindowText, false);
    picRightRangeMark = box(picRightRange, "picRightRangeMark", 480, 0, 615, kRightMarkHeight,
                            kColorHighlight, kColorWindow, true);
    Line4 =
        new LineShape(picRightRangeMark, "Line4", 240, 0, 240, kLine4Bottom, kColorWindow, false);
    Line2 = new LineShape(picRight, "Line2", 600, 0, 600, kLine2Bottom, kColorWindowText, false);
    PosLine1 = new LineShape(picLeft, "PosLine1", 0, 0, 0, kPosLine1Bottom, kColorHighlight, false);
    PosLine2 =
        new LineShape(picRight, "PosLine2", 0, 0, 0, kPosLine2Bottom, kColorHighlight, false);
    // The pointer changes shape over a selection's edges before any button is pressed.
    for (PictureBox* lane : {picLeft, picLeftRangeMark, picRight, picRightRangeMark})
        lane->setMouseTracking(true);
}

void EditorElements::setMarkWidths(double width) {
    markWidth_ = rightMarkWidth_ = width;
    // While the lanes are up the boxes keep the lane width and only the saved widths change;
    // placeClassic applies them later.
    if (!lanes_) {
        picLeftRangeMark->setWidth(width);
        picRightRangeMark->setWidth(width);
    }
}

// A font line of 15 pixels gives 15 + 5 = 20 rows.
int EditorElements::rulerRows() const {
    return QFontMetrics(picMain->font()).height() + kRulerTickRows;
}

void EditorElements::placeClassic() {
    // Only a change from the lanes restores these; a repeated call in the classic layout leaves
    // the mark widths and picLeft's height as they stand.
    if (lanes_) {
        picMain->Cls(); // the ruler

        picLeftRangeMark->setWidth(markWidth_);
        picRightRangeMark->setWidth(rightMarkWidth_);
        picLeft->setHeight(kLeftHeight);
    }
    lanes_ = false;
    picMain->setTop(0);
    picMain->setHeight(kMainHeight);
    picLeft->setTop(0);
    picRight->setTop(kRightTop);
    picRight->setHeight(kRightHeight);
    picLeftRange->setTop(kLeftRangeTop);
    picLeftRange->setHeight(kLeftRangeHeight);
    picLeftRangeMark->setTop(kLeftMarkTop);
    picLeftRangeMark->setHeight(kLeftMarkHeight);
    picRightRange->setTop(0);
    picRightRange->setHeight(kRightRangeHeight);
    picRightRangeMark->setTop(0);
    picRightRangeMark->setHeight(kRightMarkHeight);
    Line1->setY2(kLine1Bottom);
    Line2->setY2(kLine2Bottom);
    Line3->setY2(kLine3Bottom);
    Line4->setY2(kLine4Bottom);
    PosLine1->setY2(kPosLine1Bottom);
    PosLine2->setY2(kPosLine2Bottom);
}

void EditorElements::placeLanes(bool stereo) {
    // Whole device-independent pixels, so that the two lanes meet without a gap.
    const double width = picMain->ScaleWidth();
    // In a control lower than the ruler, the ruler takes the height there is and the panes get 0
    // rows.
    const int ruler = std::min(rulerRows(), twipsToPixelLength(picMain->ScaleHeight()));
    const int rows = std::max(0, twipsToPixelLength(picMain->ScaleHeight()) - ruler);
    // An odd row goes to the right pane: 101 rows split into 50 and 51. In mono the right pane
    // gets 0 rows and is hidden.
    const int leftRows = stereo ? rows / 2 : rows;
    // Saved only on the way in; a second call would find the lane width in the boxes and lose the
    // classic widths.
    if (!lanes_) {
        markWidth_ = picLeftRangeMark->Width();
        rightMarkWidth_ = picRightRangeMark->Width();
    }
    lanes_ = true;
    const double top = pixelsToTwips(ruler);
    const double leftH = pixelsToTwips(leftRows), rightH = pixelsToTwips(rows - leftRows);
    picLeft->setGeometryTwips(0, top, width, leftH);
    picRight->setGeometryTwips(0, top + leftH, width, rightH);
    picRight->setVisible(stereo);
    picLeftRange->setTop(0);
    picLeftRange->setHeight(leftH);
    // The range box now starts at the pane's top, so the mark needs no offset inside it.
    picLeftRangeMark->setTop(0);
    picLeftRangeMark->setHeight(leftH);
    picLeftRangeMark->setWidth(width);
    picRightRange->setTop(0);
    picRightRange->setHeight(rightH);
    picRightRangeMark->setTop(0);
    picRightRangeMark->setHeight(rightH);
    picRightRangeMark->setWidth(width);
    Line1->setY2(leftH);
    Line3->setY2(leftH);
    Line2->setY2(rightH);
    Line4->setY2(rightH);
    PosLine1->setY2(leftH);
    PosLine2->setY2(rightH);
}

} // namespace sonkara
