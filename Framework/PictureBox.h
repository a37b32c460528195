#pragma once

#include "Framework/MousePointer.h"
#include "Framework/OleColor.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdint>
#include <optional>

namespace sonkara::fw {

class LineShape;

// A picture box with persistent drawing. Geometry is set and read in twips and kept
// exactly as set; the widget follows in logical pixels (15 twips to a pixel), its bitmap
// in device pixels (the screen's pixel ratio times as many), so drawing is as sharp as
// the screen. Everything drawn goes into the bitmap, which paintEvent blits, then the
// box's line shapes are painted over it; child boxes paint over both. Child boxes sit in
// the client area, inside the border, which shows whole over them.
class PictureBox final : public QWidget {
    Q_OBJECT
public:
    enum BorderStyleValue : std::int16_t { BorderNone = 0, BorderFixedSingle = 1 };

    // The bitmap covers at most this many device pixels each way from the box's origin;
    // past that a box of any size draws nothing, so memory never follows a huge size.
    static constexpr int kMaxBitmapSide = 16384;

    PictureBox(QWidget* parent, const QString& name);
    ~PictureBox() override;

    // Geometry, twips relative to the parent.
    double Left() const { return left_; }
    double Top() const { return top_; }
    double Width() const { return width_; }
    double Height() const { return height_; }
    void setLeft(double twips);
    void setTop(double twips);
    void setWidth(double twips);
    void setHeight(double twips);
    void setGeometryTwips(double left, double top, double width, double height);

    // The box's own visible flag (its parents may still hide it).
    bool Visible() const { return !isHidden(); }
    // Hiding a box that holds the keyboard focus hands it to the nearest shown box
    // around it, not to the next control of the host's form.
    void setVisible(bool visible) override;

    // The drawing area in twips: the size less the border.
    double ScaleWidth() const;
    double ScaleHeight() const;

    std::int16_t BorderStyle() const { return border_; }
    // Accepts 0 and 1; anything else fails as InvalidCall.
    void setBorderStyle(std::int16_t style);

    OLE_COLOR BackColor() const { return back_; }
    void setBackColor(OLE_COLOR color);
    OLE_COLOR ForeColor() const { return fore_; }
    void setForeColor(OLE_COLOR color);

    MousePointer mousePointer() const { return pointer_; }
    void setMousePointer(MousePointer p);

    // Drawing primitives, twips. The current point is where the last line ended or the
    // last point was set.
    void Line(double x1, double y1, double x2, double y2);
    void Line(double x1, double y1, double x2, double y2, OLE_COLOR color);
    void LineTo(double x, double y);
    void PSet(double x, double y);
    double CurrentX() const { return curX_; }
    double CurrentY() const { return curY_; }
    void setCurrent(double x, double y);
    void Print(const QString& text);
    void Cls();

    // The persistent bitmap in device pixels (bitmapRatio() to a logical pixel), for
    // hosts and tests.
    const QImage& image();
    qreal bitmapRatio() const { return dpr_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

signals:
    // Button, shift, x and y in twips of this box.
    void MouseDown(std::int16_t button, std::int16_t shift, float x, float y);
    void MouseMove(std::int16_t button, std::int16_t shift, float x, float y);
    void MouseUp(std::int16_t button, std::int16_t shift, float x, float y);

private:
    class BorderFrame;

    void applyGeometry();
    void resizeImage();
    // Null while the box has no bitmap.
    QPainter* painter();
    // The painter with a hairline pen of this colour, set only when it differs.
    QPainter* painterWithPen(const QColor& colour);
    // Asks for a repaint once until the next paint: the waveform draws tens of thousands of
    // lines per call, and one request covers them all.
    void drawn();
    void endPainting();
    QColor foreQ() const;
    QPointF twipsOf(const QMouseEvent* e) const;
    int borderPx() const { return border_ == BorderFixedSingle ? 1 : 0; }
    // Where a box of this parent sits: inside the parent's border.
    int clientOffset() const;
    // A position in twips as a point of the bitmap: the device pixel that holds it, in
    // the bitmap's logical coordinates.
    QPointF bitmapPoint(double x, double y) const;
    bool inBitmap(QPointF at) const;
    void drawSegment(QPainter& p, double x1, double y1, double x2, double y2);

    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    double curX_ = 0, curY_ = 0;
    std::int16_t border_ = BorderNone;
    OLE_COLOR back_ = kColorWindow;
    OLE_COLOR fore_ = kColorWindowText;
    MousePointer pointer_ = MousePointer::Default;
    qreal dpr_ = 1;
    QImage image_;
    std::optional<QPainter> painter_;
    bool repaintAsked_ = false;
    BorderFrame* frame_ = nullptr;
};

} // namespace sonkara::fw
