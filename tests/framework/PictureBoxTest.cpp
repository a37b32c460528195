// The picture box: its bitmap at the screen's pixel ratio and bounded in size, children
// inside its border, and the keyboard focus when a box that holds it is hidden.
#include "Framework/PictureBox.h"
#include "Framework/OleColor.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

using sonkara::fw::PictureBox;

namespace {

QRgb rgb(sonkara::fw::OLE_COLOR c) {
    return sonkara::fw::toQColor(c).rgb();
}

} // namespace

// Run at QT_SCALE_FACTOR 1 and 2: the bitmap has a pixel for each device pixel, and
// drawing lands on the device pixel that holds its twips.
TEST(PictureBox, TheBitmapHasThePixelsOfTheScreen) {
    QWidget host;
    PictureBox box(&host, "box");
    box.setGeometryTwips(0, 0, 1500, 750);
    const qreal r = box.bitmapRatio();
    EXPECT_EQ(r, qApp->devicePixelRatio());
    EXPECT_EQ(box.image().size(), QSize(int(std::lround(100 * r)), int(std::lround(50 * r))));
    box.setForeColor(0x0000FF);
    box.Line(22, 0, 22, 750); // 1.47 logical pixels in
    const int column = int(std::floor(22 * r / 15));
    EXPECT_EQ(box.image().pixel(column, 10), rgb(0x0000FF));
    EXPECT_NE(box.image().pixel(column + 1, 10), rgb(0x0000FF)) << "one device pixel wide";
    // Geometry stays in twips and logical pixels.
    EXPECT_EQ(box.Width(), 1500);
    EXPECT_EQ(box.width(), 100);
}

TEST(PictureBox, LinesHaveThePixelsOfQtsOwnStroke) {
    // Vertical lines take a faster path than the others: every kind, up or down, inside
    // and across the bitmap's edges, must still set exactly the pixels Qt's stroke sets.
    QWidget host;
    PictureBox box(&host, "box");
    box.setGeometryTwips(0, 0, 1500, 750);
    const qreal r = box.bitmapRatio();
    QImage want(box.image().size(), QImage::Format_RGB32);
    want.fill(box.image().pixel(0, 0));
    QPainter p(&want);
    p.setRenderHint(QPainter::Antialiasing, false);
    const struct {
        double x1, y1, x2, y2;
    } lines[] = {
        {30, 15, 30, 600},    {45, 600, 45, 15},    {60, 300, 60, 300},   {75, -300, 75, 200},
        {90, 500, 90, 2000},  {-15, 0, -15, 700},   {1515, 0, 1515, 700}, {0, 0, 0, 749},
        {1499, 749, 1499, 0}, {105, 100, 120, 700}, {135, 700, 900, 20},  {200, 400, 1400, 400},
    };
    std::uint32_t colour = 0x0000FF;
    for (const auto& l : lines) {
        colour = (colour * 7 + 0x103050) & 0xFFFFFF;
        box.Line(l.x1, l.y1, l.x2, l.y2, colour);
        p.setPen(QPen(sonkara::fw::toQColor(colour), 0));
        const auto px = [&](double t) { return int(std::floor(t / 15 * r)); };
        p.drawLine(QLine(px(l.x1), px(l.y1), px(l.x2), px(l.y2)));
    }
    p.end();
    const QImage got = box.image();
    int differ = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            differ += got.pixel(x, y) != want.pixel(x, y);
    EXPECT_EQ(differ, 0);
}

TEST(PictureBox, AHugeBoxKeepsItsTwipsAndBoundsItsBitmap) {
    QWidget host;
    PictureBox box(&host, "box");
    box.setGeometryTwips(0, 0, 60000000, 1515);
    EXPECT_EQ(box.Width(), 60000000);
    EXPECT_EQ(box.ScaleWidth(), 60000000);
    EXPECT_EQ(box.image().width(), PictureBox::kMaxBitmapSide);
    // Drawing reaches the bound and stops there; far coordinates neither fail nor wrap.
    box.setForeColor(0x0000FF);
    box.Line(0, 15, 1e12, 15);
    EXPECT_EQ(box.image().pixel(0, int(box.bitmapRatio())), rgb(0x0000FF));
    EXPECT_EQ(box.image().pixel(PictureBox::kMaxBitmapSide - 1, int(box.bitmapRatio())),
              rgb(0x0000FF));
    box.Line(-1e18, 1e18, 1e18, -1e18);
    box.PSet(1e15, 0);
    box.setCurrent(1e15, 0);
    box.Print("far");
    box.setGeometryTwips(-1e300, 0, 1e300, 1e300);
    EXPECT_EQ(box.Width(), 1e300);
    EXPECT_LE(box.image().width(), PictureBox::kMaxBitmapSide);
    EXPECT_LE(box.image().height(), PictureBox::kMaxBitmapSide);
}

TEST(PictureBox, ChildrenSitInsideTheBorderAndTheWholeBorderShows) {
    QWidget host;
    PictureBox outer(&host, "outer");
    outer.setGeometryTwips(0, 0, 1500, 750);
    PictureBox inner(&outer, "inner");
    inner.setGeometryTwips(0, 0, 1500, 750); // as wide as the outer box: clipped
    inner.setBackColor(0x00FF00);
    inner.Cls();
    EXPECT_EQ(inner.pos(), QPoint(0, 0));
    outer.setBorderStyle(PictureBox::BorderFixedSingle);
    EXPECT_EQ(inner.pos(), QPoint(1, 1));
    EXPECT_EQ(inner.Left(), 0) << "twips stay relative to the client area";
    const QImage shown = outer.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal r = shown.devicePixelRatio();
    const int w = shown.width(), h = shown.height();
    int missing = 0;
    for (int x = 0; x < w; ++x)
        missing += (shown.pixel(x, 0) != qRgb(0, 0, 0)) + (shown.pixel(x, h - 1) != qRgb(0, 0, 0));
    for (int y = 0; y < h; ++y)
        missing += (shown.pixel(0, y) != qRgb(0, 0, 0)) + (shown.pixel(w - 1, y) != qRgb(0, 0, 0));
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(shown.pixel(int(2 * r), int(2 * r)), rgb(0x00FF00)) << "the child inside";
    // A box added later lies under the border too; no border puts children back.
    PictureBox late(&outer, "late");
    late.setGeometryTwips(0, 0, 1500, 750);
    late.show();
    EXPECT_EQ(outer.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(w - 1, h / 2),
              qRgb(0, 0, 0));
    outer.setBorderStyle(PictureBox::BorderNone);
    EXPECT_EQ(inner.pos(), QPoint(0, 0));
    EXPECT_EQ(late.pos(), QPoint(0, 0));
}

TEST(PictureBox, HidingTheBoxThatHasTheFocusKeepsItInTheBoxAround) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* path = new QLineEdit("/music/a.wav", &window);
    layout->addWidget(path);
    auto* pane = new PictureBox(&window, "pane");
    pane->setMinimumSize(100, 50);
    layout->addWidget(pane);
    auto* mark = new PictureBox(pane, "mark");
    mark->setGeometryTwips(0, 0, 300, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    mark->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(mark->hasFocus());
    mark->setVisible(false);
    EXPECT_TRUE(pane->hasFocus());
    EXPECT_TRUE(path->selectedText().isEmpty()) << "the path box was not tabbed into";
    // Hiding a box around the one with the focus does the same.
    mark->setVisible(true);
    mark->setFocus(Qt::MouseFocusReason);
    pane->setVisible(false);
    EXPECT_FALSE(path->hasFocus());
    EXPECT_TRUE(path->selectedText().isEmpty());
}
