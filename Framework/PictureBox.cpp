#include "Framework/PictureBox.h"

#include "Framework/LineShape.h"
#include "Framework/Twips.h"
#include "Platform/base/RuntimeError.h"

#include <QMouseEvent>
#include <QPaintEvent>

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

QPoint px(double x, double y) {
    return {twipsToPixel(x), twipsToPixel(y)};
}

} // namespace

PictureBox::PictureBox(QWidget* parent, const QString& name) : QWidget(parent) {
    setObjectName(name);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    // Pixel text, as the panes' bitmap font draws it: no smoothing into the waveform.
    QFont f("MS Sans Serif");
    f.setPointSizeF(8.25);
    f.setStyleStrategy(QFont::NoAntialias);
    setFont(f);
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

void PictureBox::applyGeometry() {
    setGeometry(twipsToPixelPos(left_), twipsToPixelPos(top_),
                std::max(0, twipsToPixelLength(width_)), std::max(0, twipsToPixelLength(height_)));
    resizeImage();
}

void PictureBox::resizeImage() {
    const QSize want(std::max(1, twipsToPixelLength(ScaleWidth())),
                     std::max(1, twipsToPixelLength(ScaleHeight())));
    if (image_.size() == want)
        return;
    endPainting();
    QImage next(want, QImage::Format_RGB32);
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
    resizeImage();
    update();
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

QPainter& PictureBox::painter() {
    if (!painter_) {
        painter_.emplace(&image_);
        painter_->setRenderHint(QPainter::Antialiasing, false);
        painter_->setRenderHint(QPainter::TextAntialiasing, false);
    }
    return *painter_;
}

QPainter& PictureBox::painterWithPen(const QColor& colour) {
    QPainter& p = painter();
    const QPen& pen = p.pen();
    if (pen.color() != colour || pen.widthF() != 0 || pen.style() != Qt::SolidLine)
        p.setPen(QPen(colour, 0));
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

void PictureBox::Line(double x1, double y1, double x2, double y2) {
    Line(x1, y1, x2, y2, fore_);
}

void PictureBox::Line(double x1, double y1, double x2, double y2, OLE_COLOR color) {
    QPainter& p = painter();
    p.setPen(QPen(toQColor(color), 0));
    p.drawLine(px(x1, y1), px(x2, y2));
    curX_ = x2;
    curY_ = y2;
    update();
}

void PictureBox::LineTo(double x, double y) {
    painterWithPen(foreQ()).drawLine(px(curX_, curY_), px(x, y));
    curX_ = x;
    curY_ = y;
    drawn();
}

void PictureBox::PSet(double x, double y) {
    painterWithPen(foreQ()).drawPoint(px(x, y));
    curX_ = x;
    curY_ = y;
    drawn();
}

void PictureBox::setCurrent(double x, double y) {
    curX_ = x;
    curY_ = y;
}

void PictureBox::Print(const QString& text) {
    QPainter& p = painter();
    p.setPen(foreQ());
    p.setFont(font());
    const QFontMetrics fm(font());
    p.drawText(QPoint(twipsToPixel(curX_), twipsToPixel(curY_) + fm.ascent()), text);
    // Like a printed line: the next output starts at the left of the following line.
    curX_ = 0;
    curY_ += pixelsToTwips(fm.height());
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
    p.drawImage(b, b, image_);
    for (QObject* child : children()) {
        auto* line = qobject_cast<LineShape*>(child);
        if (!line || !line->Visible())
            continue;
        p.setPen(QPen(toQColor(line->BorderColor()), 0));
        p.drawLine(px(line->X1(), line->Y1()) + QPoint(b, b),
                   px(line->X2(), line->Y2()) + QPoint(b, b));
    }
    if (b) {
        p.setPen(QPen(Qt::black, 0));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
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
