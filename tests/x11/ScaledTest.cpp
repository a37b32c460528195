// The example at the scale factor this run was started with (QT_SCALE_FACTOR 1, 1.5, 2):
// the panes' bitmaps are as sharp as the screen, and every value stays in twips.
#include "tests/x11/ExampleWindow.h"

#include <cmath>

using namespace sonkara::test;

namespace {

using Scaled = ExampleWindow;

// The share of pixels that differ from the picture made by dropping to logical
// resolution and scaling back up, as a bitmap drawn at logical resolution would show.
double detailFinerThanLogicalPixels(const QImage& shown, qreal ratio) {
    const QSize logical(int(std::lround(shown.width() / ratio)),
                        int(std::lround(shown.height() / ratio)));
    const QImage blocky = shown.scaled(logical, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                              .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    int differ = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differ += shown.pixel(x, y) != blocky.pixel(x, y) ? 1 : 0;
    return double(differ) / (shown.width() * shown.height());
}

} // namespace

TEST_F(Scaled, PanesAreDrawnAtTheScreensResolution) {
    openTone();
    const qreal r = RealInput::ratio();
    EXPECT_EQ(RealInput::deviceRect(window.get()).size(),
              QSize(int(std::lround(583 * r)), int(std::lround(564 * r))));
    if (r == 1)
        return;
    // The waveform and the captions have detail finer than a logical pixel; the same
    // measure of a picture scaled up from logical pixels finds next to none.
    const QImage shown = RealInput::screen().copy(RealInput::deviceRect(pane()));
    EXPECT_GT(detailFinerThanLogicalPixels(shown, r), 0.01) << "ratio " << r;
    const QSize logical(int(std::lround(shown.width() / r)), int(std::lround(shown.height() / r)));
    const QImage blocky = shown.scaled(logical, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                              .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    EXPECT_LT(detailFinerThanLogicalPixels(blocky, r), 0.005);
}

TEST_F(Scaled, ADragGivesTheValuesOfItsLogicalPositions) {
    openTone();
    select(100, 300);
    expectTimeNear("lblTimeStart", 100);
    expectTimeNear("lblTimeEnd", 300);
    const auto shown = highlightOnScreen();
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->first, 100, 1);
    EXPECT_NEAR(shown->second, 300, 1);
}

TEST_F(Scaled, BorderStyleOneShowsTheWholeBorderAroundThePanes) {
    openTone();
    call("BorderStyle", {1}, 4);
    RealInput::settle(100);
    QWidget* main = widget("picMain");
    const QRect r = RealInput::deviceRect(main);
    const QImage shot = RealInput::screen();
    const qreal ratio = RealInput::ratio();
    const auto black = [&](int x, int y) { return shot.pixel(x, y) == qRgb(0, 0, 0); };
    int missing = 0;
    for (int x = r.left(); x <= r.right(); ++x)
        missing += !black(x, r.top()) + !black(x, r.bottom());
    for (int y = r.top(); y <= r.bottom(); ++y)
        missing += !black(r.left(), y) + !black(r.right(), y);
    EXPECT_EQ(missing, 0) << "border pixels not shown";
    // The lanes sit inside the border, one logical pixel in at the left and the bottom,
    // and under the time ruler, which is drawn inside the border too.
    const QRect lane = RealInput::deviceRect(pane());
    const QPoint in = lane.topLeft() - r.topLeft();
    EXPECT_NEAR(in.x(), ratio, 0.5);
    EXPECT_GT(in.y(), 10 * ratio);
    const QRect lower = RealInput::deviceRect(widget("picRight"));
    EXPECT_NEAR(r.bottom() - lower.bottom(), ratio, 0.5);
    const QRgb face = shot.pixel(r.left() + lane.width() / 2, r.top() + static_cast<int>(ratio));
    int ink = 0;
    for (int y = r.top() + static_cast<int>(ratio); y < lane.top(); ++y)
        for (int x = lane.left(); x <= lane.right(); ++x)
            ink += shot.pixel(x, y) != face;
    EXPECT_GT(ink, 0) << "no ruler above the lanes";
    // Input on the pane is still in the pane's own twips.
    select(100, 300);
    expectTimeNear("lblTimeStart", 100);
}
