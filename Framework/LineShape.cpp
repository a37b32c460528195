/*
 * Holds a line's end points, colour and visibility but draws nothing itself: each setter stores
 * its value and asks the parent box to repaint, and the box's paintEvent reads the line back.
 */
#include "Framework/LineShape.h"

#include "Framework/PictureBox.h"

namespace sonkara::fw {

LineShape::LineShape(PictureBox* parent, const QString& name, double x1, double y1, double x2,
                     double y2, OLE_COLOR color, bool visible)
    : QObject(parent), x1_(x1), y1_(y1), x2_(x2), y2_(y2), color_(color), visible_(visible) {
    setObjectName(name);
}

// update() only queues a paint, so moving both ends through four setters costs one repaint.
void LineShape::changed() {
    if (auto* box = qobject_cast<PictureBox*>(parent()))
        box->update();
}

void LineShape::setX1(double v) {
    x1_ = v;
    changed();
}
void LineShape::setY1(double v) {
    y1_ = v;
    changed();
}
void LineShape::setX2(double v) {
    x2_ = v;
    changed();
}
void LineShape::setY2(double v) {
    y2_ = v;
    changed();
}
void LineShape::setBorderColor(OLE_COLOR c) {
    color_ = c;
    changed();
}
void LineShape::setVisible(bool v) {
    visible_ = v;
    changed();
}

} // namespace sonkara::fw
