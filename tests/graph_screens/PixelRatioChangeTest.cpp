// A control moved to a screen of another pixel ratio: its lanes take that screen's device
// pixels and StylePeaks draws one column to each of them again. Runs where the offscreen
// platform has two screens of ratios 1 and 2, as test_graph_pixel_ratio gives it.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/graph/cGraph.h"
#include "Control/model/cColumnModel.h"
#include "Framework/OleColor.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace sonkara;
using namespace sonkara::test;

namespace {

QScreen* screenOfRatio(qreal ratio) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->devicePixelRatio() == ratio)
            return s;
    return nullptr;
}

// Columns of the lane whose drawn rows differ from the min..max of the frames whose time
// falls in that device-pixel column (the rows where +32768 and -32768 are the lane's edges).
int columnsUnlikeTheFrames(fw::PictureBox& pane, const std::vector<std::int16_t>& frames) {
    const QImage img = pane.image();
    const QRgb back = fw::toQColor(pane.BackColor()).rgb();
    const QRgb grid = fw::toQColor(fw::kColorButtonFace).rgb();
    const auto count = static_cast<std::int64_t>(frames.size());
    const int columns = img.width(), rows = img.height();
    std::vector<int> lo(static_cast<std::size_t>(columns), 1 << 20),
        hi(static_cast<std::size_t>(columns), -(1 << 20));
    for (std::int64_t i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i * columns / count);
        lo[k] = std::min<int>(lo[k], frames[static_cast<std::size_t>(i)]);
        hi[k] = std::max<int>(hi[k], frames[static_cast<std::size_t>(i)]);
    }
    auto row = [&](double v) {
        return std::clamp(static_cast<int>(std::floor(rows * (32768 - v) / 65536)), 0, rows - 1);
    };
    int bad = 0;
    for (int x = 0; x < columns; ++x) {
        int top = -1, bottom = -1;
        for (int y = 0; y < rows; ++y) {
            const QRgb p = img.pixel(x, y);
            if (p == back || p == grid)
                continue;
            if (top < 0)
                top = y;
            bottom = y;
        }
        const auto k = static_cast<std::size_t>(x);
        // A reference line under an extreme hides that row: one row of tolerance.
        if (std::abs(top - row(hi[k])) > 1 || std::abs(bottom - row(lo[k])) > 1)
            ++bad;
    }
    return bad;
}

} // namespace

TEST(PixelRatioChange, TheColumnsFollowTheScreensPixelRatio) {
    QScreen* one = screenOfRatio(1);
    QScreen* two = screenOfRatio(2);
    ASSERT_TRUE(one && two) << "the platform was to have screens of ratios 1 and 2";
    TempDir dir;
    // 3 s of a tone under a swell: a different envelope in every column.
    std::vector<std::int16_t> s(3 * 44100);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(
            std::lround(32000 * std::sin(static_cast<double>(i) / 3000.0) * std::sin(i * 0.07)));
    writeFile(dir.file("a.wav"), pcmWav(1, 44100, 16, le16(s)));
    cAudioEditor c;
    c.setSizeTwips(9000, 2605);
    c.setScreen(one);
    c.show();
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    QApplication::processEvents();
    auto& ui = elementsOf(c);
    const cColumnModel& m = cAudioEditorPrivate::of(c).graph->columns();
    for (const auto& [screen, ratio] : {std::pair{two, 2}, std::pair{one, 1}, std::pair{two, 2}}) {
        SCOPED_TRACE("to the screen of ratio " + std::to_string(ratio));
        c.windowHandle()->setScreen(screen);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(c.devicePixelRatioF(), ratio);
        EXPECT_EQ(ui.picLeft->bitmapRatio(), ratio);
        // A column a device pixel, the logical size unchanged.
        EXPECT_EQ(ui.picLeft->width(), 600);
        EXPECT_EQ(ui.picLeft->image().width(), 600 * ratio);
        EXPECT_EQ(m.columns(), 600 * ratio);
        EXPECT_DOUBLE_EQ(m.columnTwips, 15.0 / ratio);
        EXPECT_EQ(columnsUnlikeTheFrames(*ui.picLeft, s), 0);
        EXPECT_EQ(columnsUnlikeTheFrames(*ui.picLeftRangeMark, s), 0);
        // The ruler is drawn at the new ratio too.
        EXPECT_EQ(ui.picMain->image().width(), ui.picMain->width() * ratio);
    }
}
