#include "Control/model/EditorElements.h"

#include <QWidget>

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

} // namespace

EditorElements::EditorElements(QWidget* control) {
    tmSlider = new Timer(control, "tmSlider", 100, false);

    picMain = box(control, "picMain", 0, 0, 10100, 2505, kColorButtonFace, kColorWindowText, true);
    picLeft = box(picMain, "picLeft", 0, 0, 10035, 1515, kColorWindow, kColorInactiveCaption, true);
    picLeftRange =
        box(picLeft, "picLeftRange", 1200, -240, 2175, 2480, kColorWindow, kColorWindowText, false);
    picLeftRangeMark = box(picLeftRange, "picLeftRangeMark", 600, 240, 735, 2480, kColorHighlight,
                           kColorCaptionText, true);
    Line3 = new LineShape(picLeftRangeMark, "Line3", 360, 0, 360, 2400, kColorWindow, false);
    Line1 = new LineShape(picLeft, "Line1", 600, 0, 600, 2400, kColorWindowText, false);

    picRight =
        box(picMain, "picRight", 0, 1200, 10040, 1245, kColorWindow, kColorInactiveCaption, false);
    picRightRange =
        box(picRight, "picRightRange", 2280, 0, 1815, 1240, kColorWindow, kColorWindowText, false);
    picRightRangeMark = box(picRightRange, "picRightRangeMark", 480, 0, 615, 1245, kColorHighlight,
                            kColorWindow, true);
    Line4 = new LineShape(picRightRangeMark, "Line4", 240, 0, 240, 1200, kColorWindow, false);
    Line2 = new LineShape(picRight, "Line2", 600, 0, 600, 1320, kColorWindowText, false);
    PosLine1 = new LineShape(picLeft, "PosLine1", 0, 0, 0, 2480, kColorHighlight, false);
    PosLine2 = new LineShape(picRight, "PosLine2", 0, 0, 0, 1320, kColorHighlight, false);
    // The pointer changes shape over a selection's edges before any button is pressed.
    for (PictureBox* lane : {picLeft, picLeftRangeMark, picRight, picRightRangeMark})
        lane->setMouseTracking(true);
}

} // namespace sonkara
