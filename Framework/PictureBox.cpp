#include "Framework/PictureBox.h"

#include "Framework/LineShape.h"
#include "Framework/Twips.h"
#include "Platform/base/RuntimeError.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <algorithm>
#include <cmath>

namespace sonkara::fw {

namespace {

std::int16_t shiftState(Qt::KeyboardModifiers m) {
    std::int16_t s = 0;
    if (m & Qt::ShiftModifier)
        s |= 1;
    if (m & Qt::ControlModifier)
        s |= 2;
    if (m & Qt::AltModifier)
        s |= 4;
    return s;
}

std::int16_t buttonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return vbLeftButton;
    case Qt::RightButton:
        return vbRightButton;
    case Qt::MiddleButton:
        return vbMiddleButton;
    default:
        return 0;
    }
}

std::int16_t buttonsHeld(Qt::MouseButtons bs) {
    std::int16_t v = 0;
    if (bs & Qt::LeftButton)
        v |= vbLeftButton;
    if (bs & Qt::RightButton)
        v |= vbRightButton;
    if (bs & Qt::MiddleButton)
        v |= vbMiddleButton;
    return v;
}

// Segments reaching further than this many device pixels from the bitmap are cut to it
// first, so that the rasterizer only sees coordinates it handles exactly.
constexpr double kClip = 1 << 20;

// Liang-Barsky: cuts the segment to [-kClip, kClip] on both axes; false when nothing of
// it is left.
bool clipSegment(double& x1, double& y1, double& x2, double& y2) {
    double t0 = 0, t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {x1 + kClip, kClip - x1, y1 + kClip, kClip - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const double ax = x1, ay = y1;
    x1 = ax + t0 * dx;
    y1 = ay + t0 * dy;
    x2 = ax + t1 * dx;
    y2 = ay + t1 * dy;
    return true;
}

} // namespace

// The single-line border, drawn over the box's children so that it shows whole; input
// passes through it to whatever lies below.
class PictureBox::BorderFrame final : public QWidget {
public:
    explicit BorderFrame(PictureBox* box) : QWidget(box) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(box->rect());
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // One logical pixel wide, so as thick as the screen's pixel ratio.
        QPainter p(this);
        const int w = width(), h = height();
        p.fillRect(0, 0, w, 1, Qt::black);
        p.fillRect(0, h - 1, w, 1, Qt::black);
        p.fillRect(0, 0, 1, h, Qt::black);
        p.fillRect(w - 1, 0, 1, h, Qt::black);
    }
};

PictureBox::PictureBox(QWidget* parent, const QString& name) : QWidget(parent) {
    setObjectName(name);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    // Pixel text, as the panes' bitmap font draws it: no smoothing into the waveform.
    QFont f("MS Sans Serif");
    f.setPointSizeF(8.25);
    f.setStyleStrategy(QFont::NoAntialias);
    setFont(f);
    dpr_ = devicePixelRatioF();
    resizeImage();
}

PictureBox::~PictureBox() {
    endPainting();
}

void PictureBox::setLeft(double twips) {
    left_ = twips;
    applyGeometry();
}
void PictureBox::setTop(double twips) {
    top_ = twips;
    applyGeometry();
}
void PictureBox::setWidth(double twips) {
    width_ = twips;
    applyGeometry();
}
void PictureBox::setHeight(double twips) {
    height_ = twips;
    applyGeometry();
}
void PictureBox::setGeometryTwips(double left, double top, double width, double height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    applyGeometry();
}

double PictureBox::ScaleWidth() const {
    return std::max(0.0, width_ - 2 * borderPx() * kTwipsPerPixel);
}
double PictureBox::ScaleHeight() const {
    return std::max(0.0, height_ - 2 * borderPx() * kTwipsPerPixel);
}

int PictureBox::clientOffset() const {
    const auto* box = qobject_cast<const PictureBox*>(parentWidget());
    return box ? box->borderPx() : 0;
}

void PictureBox::applyGeometry() {
    const int off = clientOffset();
    setGeometry(off + twipsToPixelPos(left_), off + twipsToPixelPos(top_),
                std::max(0, twipsToPixelLength(width_)), std::max(0, twipsToPixelLength(height_)));
    resizeImage();
    if (frame_)
        frame_->setGeometry(rect());
}

void PictureBox::resizeImage() {
    const auto side = [&](double twips) {
        const double px = std::round(twips / kTwipsPerPixel * dpr_);
        return static_cast<int>(std::clamp(px, 1.0, double(kMaxBitmapSide)));
    };
    const QSize want(side(ScaleWidth()), side(ScaleHeight()));
    if (image_.size() == want)
        return;
    endPainting();
    QImage next(want, QImage::Format_RGB32);
    if (next.isNull())
        return; // out of memory: the old bitmap stays
    // Text drawn into the bitmap at its point size comes out dpr times as many pixels.
    const int dpm = static_cast<int>(std::lround(96.0 / 0.0254 * dpr_));
    next.setDotsPerMeterX(dpm);
    next.setDotsPerMeterY(dpm);
    next.fill(toQColor(back_));
    if (!image_.isNull()) {
        QPainter p(&next);
        p.drawImage(0, 0, image_);
    }
    image_ = std::move(next);
    update();
}

void PictureBox::setBorderStyle(std::int16_t style) {
    if (style != BorderNone && style != BorderFixedSingle)
        sonkara::raise(RuntimeError::InvalidCall);
    border_ = style;
    if (style == BorderFixedSingle && !frame_) {
        frame_ = new BorderFrame(this);
    } else if (style == BorderNone && frame_) {
        delete frame_;
        frame_ = nullptr;
    }
    resizeImage();
    // The children move into (or out of) the client area.
    for (QObject* child : children())
        if (auto* box = qobject_cast<PictureBox*>(child))
            box->applyGeometry();
    update();
}

void PictureBox::setVisible(bool visible) {
    if (!visible && !isHidden()) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == this || isAncestorOf(focus))) {
            QWidget* to = nullptr;
            for (QWidget* w = parentWidget(); w && !w->isWindow(); w = w->parentWidget())
                if (qobject_cast<PictureBox*>(w) && w->isVisible() &&
                    (w->focusPolicy() & Qt::ClickFocus)) {
                    to = w;
                    break;
                }
            if (to)
                to->setFocus(Qt::OtherFocusReason);
            else
                focus->clearFocus();
        }
    }
    QWidget::setVisible(visible);
}

bool PictureBox::event(QEvent* e) {
    // A box added after the border still lies under it.
    if (e->type() == QEvent::ChildAdded && frame_)
        frame_->raise();
    // On a screen of another pixel ratio the bitmap takes that ratio; what it held stays
    // at its pixels until the owner draws again.
    if (e->type() == QEvent::ScreenChangeInternal && devicePixelRatioF() != dpr_) {
        dpr_ = devicePixelRatioF();
        resizeImage();
    }
    return QWidget::event(e);
}

void PictureBox::setBackColor(OLE_COLOR color) {
    // What was background stays background: pixels of the old colour take the new one,
    // so a drawing survives a change of colour.
    const QRgb from = toQColor(back_).rgb();
    const QRgb to = toQColor(color).rgb();
    back_ = color;
    if (from == to)
        return;
    endPainting();
    for (int y = 0; y < image_.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = 0; x < image_.width(); ++x)
            if (line[x] == from)
                line[x] = to;
    }
    update();
}

void PictureBox::setForeColor(OLE_COLOR color) {
    fore_ = color;
}

void PictureBox::setMousePointer(MousePointer p) {
    pointer_ = p;
    switch (p) {
    case MousePointer::SizeWE:
        setCursor(Qt::SizeHorCursor);
        break;
    case MousePointer::Hourglass:
        setCursor(Qt::WaitCursor);
        break;
    case MousePointer::Arrow:
        setCursor(Qt::ArrowCursor);
        break;
    case MousePointer::Default:
        unsetCursor();
        break;
    }
}

QColor PictureBox::foreQ() const {
    return toQColor(fore_);
}

QPainter* PictureBox::painter() {
    if (!painter_ && !image_.isNull()) {
        painter_.emplace(&image_);
        painter_->setRenderHint(QPainter::Antialiasing, false);
        painter_->setRenderHint(QPainter::TextAntialiasing, false);
    }
    return painter_ ? &*painter_ : nullptr;
}

QPainter* PictureBox::painterWithPen(const QColor& colour) {
    QPainter* p = painter();
    if (!p)
        return nullptr;
    const QPen& pen = p->pen();
    if (pen.color() != colour || pen.widthF() != 0 || pen.style() != Qt::SolidLine)
        p->setPen(QPen(colour, 0));
    return p;
}

void PictureBox::drawn() {
    if (!repaintAsked_) {
        repaintAsked_ = true;
        update();
    }
}

void PictureBox::endPainting() {
    painter_.reset();
}

// The bitmap is painted in device pixels: twips x lands in pixel floor(x / 15 * ratio).
QPointF PictureBox::bitmapPoint(double x, double y) const {
    return {std::floor(x / kTwipsPerPixel * dpr_), std::floor(y / kTwipsPerPixel * dpr_)};
}

bool PictureBox::inBitmap(QPointF at) const {
    return at.x() >= 0 && at.y() >= 0 && at.x() < image_.width() && at.y() < image_.height();
}

void PictureBox::drawSegment(QPainter& p, double x1, double y1, double x2, double y2) {
    const QPointF a = bitmapPoint(x1, y1), b = bitmapPoint(x2, y2);
    double ax = a.x(), ay = a.y(), bx = b.x(), by = b.y();
    if (std::max({std::abs(ax), std::abs(ay), std::abs(bx), std::abs(by)}) > kClip) {
        if (!clipSegment(ax, ay, bx, by))
            return;
        ax = std::floor(ax);
        ay = std::floor(ay);
        bx = std::floor(bx);
        by = std::floor(by);
    }
    if (ax == bx) {
        // Most of a long file's waveform is vertical lines. Both ends included, such a
        // line is a column one pixel wide: filled as a rectangle it is written a row at a
        // time instead of through the line stroker's pixel walk, with the same pixels.
        const int top = int(std::min(ay, by)), bottom = int(std::max(ay, by));
        p.fillRect(QRect(int(ax), top, 1, bottom - top + 1), p.pen().color());
        return;
    }
    p.drawLine(QLine(int(ax), int(ay), int(bx), int(by)));
}

void PictureBox::Line(double x1, double y1, double x2, double y2) {
    Line(x1, y1, x2, y2, fore_);
}

void PictureBox::Line(double x1, double y1, double x2, double y2, OLE_COLOR color) {
    if (QPainter* p = painterWithPen(toQColor(color)))
        drawSegment(*p, x1, y1, x2, y2);
    curX_ = x2;
    curY_ = y2;
    drawn();
}

void PictureBox::LineTo(double x, double y) {
    if (QPainter* p = painterWithPen(foreQ()))
        drawSegment(*p, curX_, curY_, x, y);
    curX_ = x;
    curY_ = y;
    drawn();
}

void PictureBox::PSet(double x, double y) {
    const QPointF at = bitmapPoint(x, y);
    if (QPainter* p = painterWithPen(foreQ()); p && inBitmap(at))
        p->drawPoint(at.toPoint());
    curX_ = x;
    curY_ = y;
    drawn();
}

void PictureBox::setCurrent(double x, double y) {
    curX_ = x;
    curY_ = y;
}

void PictureBox::Print(const QString& text) {
    const QPointF at = bitmapPoint(curX_, curY_);
    if (QPainter* p = painter(); p && inBitmap(at)) {
        p->setPen(foreQ());
        p->setFont(font());
        const QFontMetrics inBitmap(font(), &image_);
        p->drawText(at.toPoint() + QPoint(0, inBitmap.ascent()), text);
    }
    // Like a printed line: the next output starts at the left of the following line.
    curX_ = 0;
    curY_ += pixelsToTwips(QFontMetrics(font()).height());
    update();
}

void PictureBox::Cls() {
    endPainting();
    image_.fill(toQColor(back_));
    curX_ = 0;
    curY_ = 0;
    update();
}

const QImage& PictureBox::image() {
    endPainting();
    return image_;
}

void PictureBox::paintEvent(QPaintEvent*) {
    repaintAsked_ = false;
    endPainting();
    QPainter p(this);
    const int b = borderPx();
    p.fillRect(rect(), toQColor(back_));
    // Device pixel for device pixel: the bitmap's logical size on a screen of its ratio.
    p.drawImage(QRectF(b, b, image_.width() / dpr_, image_.height() / dpr_), image_);
    for (QObject* child : children()) {
        auto* line = qobject_cast<LineShape*>(child);
        if (!line || !line->Visible())
            continue;
        p.setPen(QPen(toQColor(line->BorderColor()), 0));
        const QPointF offset(b, b);
        p.drawLine(bitmapPoint(line->X1(), line->Y1()) / dpr_ + offset,
                   bitmapPoint(line->X2(), line->Y2()) / dpr_ + offset);
    }
}

QPointF PictureBox::twipsOf(const QMouseEvent* e) const {
    const double b = borderPx();
    return {pixelsToTwips(e->position().x() - b), pixelsToTwips(e->position().y() - b)};
}

// Every mouse event stops at the box that gets it, whether or not anything handles it:
// input inside a selection image never falls through to the pane below.
void PictureBox::mousePressEvent(QMouseEvent* e) {
    e->accept();
    const QPointF t = twipsOf(e);
    emit MouseDown(buttonOf(e->button()), shiftState(e->modifiers()), float(t.x()), float(t.y()));
}

void PictureBox::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    const QPointF t = twipsOf(e);
    emit MouseMove(buttonsHeld(e->buttons()), shiftState(e->modifiers()), float(t.x()),
                   float(t.y()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    const QPointF t = twipsOf(e);
    emit MouseUp(buttonOf(e->button()), shiftState(e->modifiers()), float(t.x()), float(t.y()));
}

} // namespace sonkara::fw
