// StylePeaks' time ruler: its ticks for a table of views and widths, checked against the
// labels' own widths in the font the ruler paints with; then the ruler on screen above
// the lanes, with clicks in the lanes still landing on the frames shown.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/graph/cGraph.h"
#include "Control/graph/cTimeRuler.h"
#include "Framework/OleColor.h"
#include "tests/support/Mouse.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

using namespace sonkara;
using namespace sonkara::test;

namespace {

// Steps a person reads as round: of milliseconds, and of frames below a millisecond.
const std::set<std::int64_t> kRoundMs = {1,      2,      5,       10,      20,      50,
                                         100,    200,    500,     1000,    2000,    5000,
                                         10000,  15000,  30000,   60000,   120000,  300000,
                                         600000, 900000, 1800000, 3600000, 7200000, 10800000};
const std::set<std::int64_t> kRoundFrames = {1, 2, 5, 10, 20, 50, 100, 200, 500};

// A label read back: its time in milliseconds (decimals >= 0) or its second and the frames
// past it (decimals -1).
struct Read {
    bool ok = false;
    int decimals = 0;
    std::int64_t ms = 0, second = 0, past = 0;
};

Read readLabel(const QString& s) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d+):([0-5]\\d):([0-5]\\d)(?:\\.(\\d{1,3})|\\+(\\d+))?$"));
    const auto m = re.match(s);
    Read r;
    if (!m.hasMatch())
        return r;
    r.ok = true;
    r.second = m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60 +
               m.captured(3).toLongLong();
    r.ms = r.second * 1000;
    if (m.capturedLength(5) > 0) {
        r.decimals = -1;
        r.past = m.captured(5).toLongLong();
    } else if (m.capturedLength(4) > 0) {
        r.decimals = static_cast<int>(m.capturedLength(4));
        r.ms += m.captured(4).toLongLong() * static_cast<int>(std::pow(10, 3 - r.decimals));
    }
    return r;
}

struct View {
    const char* name;
    std::int64_t first, count;
    std::set<int> decimals; // the label forms this zoom may take
};

constexpr double kRate = 44100;

TEST(TimeRuler, LabelsAreRoundIncreasingApartAndAsFineAsTheZoomNeeds) {
    const View views[] = {
        {"whole 1 h file", 0, 3600 * 44100, {0}}, {"10 s", 123457, 441000, {0, 1}},
        {"1 s", 5 * 44100 + 17, 44100, {1, 2}},   {"50 ms", 3600 * 44100 - 2205, 2205, {2, 3}},
        {"20 frames", 44100 - 7, 20, {-1}},
    };
    const QFont font = QApplication::font();
    const QFontMetricsF fm(font);
    for (const View& v : views)
        for (const double width : {300.0, 1200.0}) {
            SCOPED_TRACE(std::string(v.name) + " at " + std::to_string(int(width)) + " px");
            const auto ticks = cTimeRuler::ticks(v.first, v.first + v.count - 1, kRate, width, fm);
            ASSERT_GE(ticks.size(), 2u);
            std::vector<Read> read;
            double widest = 0;
            for (const cRulerTick& t : ticks) {
                const Read r = readLabel(t.label);
                ASSERT_TRUE(r.ok) << t.label.toStdString();
                EXPECT_TRUE(v.decimals.count(r.decimals)) << t.label.toStdString();
                read.push_back(r);
                // The tick stands where the lanes draw its frame.
                EXPECT_GE(t.frame, v.first);
                EXPECT_LT(t.frame, v.first + v.count);
                EXPECT_DOUBLE_EQ(t.x, static_cast<double>(t.frame - v.first) * width / v.count);
                EXPECT_GE(t.x, 0);
                EXPECT_LT(t.x, width);
                // Its frame is its time's: the first at or after it.
                if (r.decimals >= 0)
                    EXPECT_EQ(t.frame,
                              static_cast<std::int64_t>(std::ceil(r.ms * kRate / 1000 - 1e-6)));
                else
                    EXPECT_EQ(t.frame, r.second * 44100 + r.past);
                widest = std::max(widest, fm.horizontalAdvance(t.label));
            }
            for (std::size_t i = 1; i < ticks.size(); ++i) {
                EXPECT_EQ(read[i].decimals, read[0].decimals);
                EXPECT_LT(ticks[i - 1].x, ticks[i].x);
                // The label ends before the next one starts.
                EXPECT_LT(ticks[i - 1].x + cTimeRuler::kLabelInset +
                              fm.horizontalAdvance(ticks[i - 1].label),
                          ticks[i].x + cTimeRuler::kLabelInset)
                    << ticks[i - 1].label.toStdString() << " / " << ticks[i].label.toStdString();
            }
            // One round step throughout, every label on a multiple of it.
            if (read[0].decimals >= 0) {
                const std::int64_t step = read[1].ms - read[0].ms;
                EXPECT_TRUE(kRoundMs.count(step)) << step << " ms";
                for (std::size_t i = 1; i < read.size(); ++i)
                    EXPECT_EQ(read[i].ms - read[i - 1].ms, step);
                EXPECT_EQ(read[0].ms % step, 0);
                // The decimals are those the step needs, no more.
                const int need = step % 1000 == 0  ? 0
                                 : step % 100 == 0 ? 1
                                 : step % 10 == 0  ? 2
                                                   : 3;
                EXPECT_EQ(read[0].decimals, need);
            } else {
                const std::int64_t step = ticks[1].frame - ticks[0].frame;
                EXPECT_TRUE(kRoundFrames.count(step)) << step << " frames";
                EXPECT_LT(step, kRate / 1000); // below a millisecond
                for (std::size_t i = 1; i < ticks.size(); ++i)
                    EXPECT_EQ(ticks[i].frame - ticks[i - 1].frame, step);
                EXPECT_EQ(ticks[0].frame % step, 0);
            }
            // Not needlessly sparse: the next round step down (at most 2.5 times finer)
            // would not have fitted.
            const double spacing = ticks[1].x - ticks[0].x;
            EXPECT_LT(spacing, 2.5 * (cTimeRuler::kLabelInset + widest + cTimeRuler::kGap) + 1);
        }
}

TEST(TimeRuler, NothingForAnEmptyViewRateOrWidth) {
    const QFontMetricsF fm(QApplication::font());
    EXPECT_TRUE(cTimeRuler::ticks(10, 9, kRate, 500, fm).empty());
    EXPECT_TRUE(cTimeRuler::ticks(0, 999, 0, 500, fm).empty());
    EXPECT_TRUE(cTimeRuler::ticks(0, 999, kRate, 0, fm).empty());
}

TEST(TimeRuler, LabelForms) {
    EXPECT_EQ(cTimeRuler::label(0, kRate, 0), "0:00:00");
    EXPECT_EQ(cTimeRuler::label(3723LL * 44100, kRate, 0), "1:02:03");
    EXPECT_EQ(cTimeRuler::label(44100 + 4410, kRate, 1), "0:00:01.1");
    EXPECT_EQ(cTimeRuler::label(44100 + 441 * 7, kRate, 2), "0:00:01.07");
    EXPECT_EQ(cTimeRuler::label(44100 + 441 * 7 / 10, kRate, 3), "0:00:01.007");
    EXPECT_EQ(cTimeRuler::label(2 * 44100 + 13, kRate, -1), "0:00:02+13");
}

// StylePeaks on screen: the ruler's ticks and labels in picMain's top rows, the lanes below
// them, and a click at a tick in the lane selecting that tick's frame.
TEST(Peaks, TheRulerIsDrawnAboveTheLanesAndClicksStillMapToTheFrameShown) {
    TempDir dir;
    std::vector<std::int16_t> s(44100, 0);
    writeFile(dir.file("a.wav"), pcmWav(1, 44100, 16, le16(s)));
    auto c = std::make_unique<cAudioEditor>();
    c->setSizeTwips(9000, 2605);
    ASSERT_EQ(c->Init(), 0);
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    auto& ui = cAudioEditorPrivate::of(*c).elements;
    auto& graph = *cAudioEditorPrivate::of(*c).graph;
    const int rows = ui.rulerRows();
    // The lanes start under the ruler and fill the rest of picMain.
    EXPECT_DOUBLE_EQ(ui.picLeft->Top(), rows * 15.0);
    EXPECT_NEAR(ui.picLeft->Top() + ui.picLeft->Height(), ui.picMain->ScaleHeight(), 15);

    // A view of 20 frames: one tick per few frames, each a device column of ink.
    graph.ShowView(30000, 20);
    const cColumnModel& m = graph.columns();
    ASSERT_EQ(m.firstFrame, 30000);
    ASSERT_EQ(m.count, 20);
    const double ratio = ui.picMain->bitmapRatio();
    const double widthPx = m.width / 15;
    const auto ticks =
        cTimeRuler::ticks(30000, 30019, 44100, widthPx, QFontMetricsF(ui.picMain->font()));
    ASSERT_GE(ticks.size(), 2u);
    const QImage& img = ui.picMain->image();
    const QRgb back = fw::toQColor(ui.picMain->BackColor()).rgb();
    const int tickRow = static_cast<int>((rows - 2) * ratio); // just above the lanes
    const int labelRows = static_cast<int>(QFontMetricsF(ui.picMain->font()).height() * ratio);
    for (const cRulerTick& t : ticks) {
        SCOPED_TRACE(t.label.toStdString());
        const int x = static_cast<int>(std::floor(t.x * ratio));
        ASSERT_LT(x, img.width());
        EXPECT_NE(img.pixel(x, tickRow), back);
        // Its label is printed right of it, above the ticks.
        int ink = 0;
        for (int y = 0; y < labelRows; ++y)
            for (int dx = static_cast<int>(2 * ratio); dx < 20 * ratio && x + dx < img.width();
                 ++dx)
                ink += img.pixel(x + dx, y) != back;
        EXPECT_GT(ink, 0);
        // Between ticks the tick row is bare.
        const int mid = static_cast<int>(std::floor((t.x + 0.5 + 8) * ratio));
        if (mid < img.width() && &t != &ticks.back()) {
            EXPECT_EQ(img.pixel(mid, tickRow), back);
        }
        // A click a pixel right of the tick, in the lane, selects the tick's frame.
        const double at = (t.x + 1) * 15;
        Mouse::down(ui.picLeft, Qt::LeftButton, at);
        Mouse::up(ui.picLeft, Qt::LeftButton, at);
        EXPECT_EQ(stateOf(*c).SelStartSample, t.frame);
        EXPECT_EQ(m.frameAt(at), t.frame);
    }

    // StyleClassic has no ruler: picMain is bare and its panes start at its top.
    c->setDrawStyle(cAudioEditor::StyleClassic);
    QApplication::processEvents();
    EXPECT_EQ(ui.picLeft->Top(), 0);
    const QImage& classic = ui.picMain->image();
    int inked = 0;
    for (int y = 0; y < classic.height(); ++y)
        for (int x = 0; x < classic.width(); ++x)
            inked += classic.pixel(x, y) != back;
    EXPECT_EQ(inked, 0);
    c->DeInit();
}

} // namespace
