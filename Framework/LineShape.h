#pragma once

#include "Framework/OleColor.h"

#include <QObject>

namespace sonkara::fw {

class PictureBox;

// A line drawn by its parent box over the persistent bitmap and under child boxes.
// Coordinates are in the parent's twips.
class LineShape final : public QObject {
    Q_OBJECT
public:
    LineShape(PictureBox* parent, const QString& name, double x1, double y1, double x2, double y2,
              OLE_COLOR color = kColorWindowText, bool visible = true);

    double X1() const { return x1_; }
    double Y1() const { return y1_; }
    double X2() const { return x2_; }
    double Y2() const { return y2_; }
    void setX1(double v);
    void setY1(double v);
    void setX2(double v);
    void setY2(double v);
    OLE_COLOR BorderColor() const { return color_; }
    void setBorderColor(OLE_COLOR c);
    bool Visible() const { return visible_; }
    void setVisible(bool v);

private:
    void changed();

    double x1_, y1_, x2_, y2_;
    OLE_COLOR color_;
    bool visible_;
};

} // namespace sonkara::fw
