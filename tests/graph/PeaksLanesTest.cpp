// StylePeaks' lanes, one a channel: where each lies, what it draws, its caption, and the
// mouse and highlight over every lane. Checked on the lanes' pixels against spans the test
// computes from the samples it wrote.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/graph/cGraph.h"
#include "Control/model/cColumnModel.h"
#include "Control/selection/cSelection.h"
#include "Framework/OleColor.h"
#include "tests/support/Mouse.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QApplication>
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using namespace sonkara;
using namespace sonkara::test;

namespace {

// Channel k of n alternates between +a(k) and -a(k) every frame, so that every column of
// its lane spans -a(k)..a(k); the last channel is at full scale.
std::int16_t amplitude(int k, int n) {
    return static_cast<std::int16_t>(32767 * (k + 1) / n);
}

std::vector<std::int16_t> squares(std::size_t frames, int n) {
    std::vector<std::int16_t> s(frames * static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < frames; ++i)
        for (int k = 0; k < n; ++k) {
            const std::int16_t a = amplitude(k, n);
            s[i * static_cast<std::size_t>(n) + static_cast<std::size_t>(k)] =
                static_cast<std::int16_t>(i % 2 ? -a : a);
        }
    return s;
}

// The row of a value in a lane `rows` high: +32768 at its top edge, -32768 at its bottom.
int rowOf(double v, int rows) {
    return std::clamp(static_cast<int>(std::floor(rows * (32768 - v) / 65536)), 0, rows - 1);
}

// Lane k of n in a pane `height` device rows high: equal shares, tiling the pane.
std::pair<int, int> laneRows(int k, int n, int height) {
    return {height * k / n, height * (k + 1) / n};
}

// The rows [from, to) of column x that are neither background nor a reference line.
std::pair<int, int> drawnSpan(const QImage& img, int x, int from, int to, QRgb back, QRgb grid) {
    int top = -1, bottom = -1;
    for (int y = from; y < to; ++y) {
        const QRgb p = img.pixel(x, y);
        if (p == back || p == grid)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
    }
    return {top, bottom};
}

struct Shown {
    TempDir dir;
    cAudioEditor c;
};

void show(Shown& s, int channels, std::size_t frames, double width, double height) {
    writeFile(s.dir.file("a.wav"), pcmWav(static_cast<std::uint16_t>(channels), 44100, 16,
                                          le16(squares(frames, channels))));
    s.c.setSizeTwips(width, height);
    ASSERT_EQ(s.c.Init(), 0);
    ASSERT_EQ(s.c.OpenGraph(QString::fromStdString(s.dir.file("a.wav"))), 0);
    QApplication::processEvents();
}

// The pane that holds channel k's lane, and that lane's index and count in it.
struct PaneLane {
    fw::PictureBox* pane;
    int index, lanes;
};
PaneLane laneOf(EditorElements& ui, int k, int n, bool mark) {
    if (n == 2)
        return {k == 0 ? (mark ? ui.picLeftRangeMark : ui.picLeft)
                       : (mark ? ui.picRightRangeMark : ui.picRight),
                0, 1};
    return {mark ? ui.picLeftRangeMark : ui.picLeft, k, n};
}

QString captionOf(int k, int n) {
    if (n == 2)
        return k == 0 ? "Left" : "Right";
    return QString("Channel %1").arg(k + 1);
}

// The columns a caption's plate covers, device pixels.
int captionColumns(fw::PictureBox& p, const QString& text) {
    return static_cast<int>(
        std::ceil((QFontMetricsF(p.font()).horizontalAdvance(text) + 2) * p.bitmapRatio()));
}

class PeaksLaneTable : public ::testing::TestWithParam<int> {};
// Channel counts whose lanes have captions (a mono lane has none).
class PeaksCaptionTable : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(PeaksLaneTable, EachChannelFillsItsOwnLaneFullScaleToItsEdgesInThePaneAndItsCopy) {
    const int n = GetParam();
    Shown s;
    show(s, n, 20000, 9000, 6000);
    auto& ui = elementsOf(s.c);
    // Stereo keeps its two panes; other counts draw every lane in picLeft.
    EXPECT_EQ(ui.picRight->Visible(), n == 2);
    EXPECT_EQ(ui.picLeft->Top() + ui.picLeft->Height() + (n == 2 ? ui.picRight->Height() : 0),
              ui.picMain->ScaleHeight());
    const QRgb grid = fw::toQColor(fw::kColorButtonFace).rgb();
    for (const bool mark : {false, true}) {
        for (int k = 0; k < n; ++k) {
            SCOPED_TRACE("channel " + std::to_string(k) + (mark ? " (selection copy)" : ""));
            const PaneLane pl = laneOf(ui, k, n, mark);
            const QImage img = pl.pane->image();
            const QRgb back = fw::toQColor(pl.pane->BackColor()).rgb();
            const auto [from, to] = laneRows(pl.index, pl.lanes, img.height());
            ASSERT_GT(to - from, 8);
            const int rows = to - from;
            const int wantTop = from + rowOf(amplitude(k, n), rows);
            const int wantBottom = from + rowOf(-amplitude(k, n), rows);
            // Past the caption (mono has none), every column spans exactly the channel's
            // extremes inside its lane, whatever its neighbours hold.
            const int first = n == 1 ? 0 : captionColumns(*pl.pane, captionOf(k, n));
            int bad = 0;
            for (int x = first; x < img.width(); ++x) {
                const auto [top, bottom] = drawnSpan(img, x, from, to, back, grid);
                if (top != wantTop || bottom != wantBottom) {
                    if (bad++ < 3)
                        ADD_FAILURE() << "column " << x << ": rows " << top << ".." << bottom
                                      << ", want " << wantTop << ".." << wantBottom;
                }
            }
            EXPECT_EQ(bad, 0);
        }
    }
}

TEST_P(PeaksCaptionTable, CaptionsReadOverAFullScaleWaveform) {
    const int n = GetParam();
    Shown s;
    // Every channel swings full scale, so that a caption without a plate would lie on the
    // wave.
    std::vector<std::int16_t> loud(20000 * static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = (i / static_cast<std::size_t>(n)) % 2 ? -32768 : 32767;
    writeFile(s.dir.file("a.wav"), pcmWav(static_cast<std::uint16_t>(n), 44100, 16, le16(loud)));
    s.c.setSizeTwips(9000, 6000);
    ASSERT_EQ(s.c.OpenGraph(QString::fromStdString(s.dir.file("a.wav"))), 0);
    auto& ui = elementsOf(s.c);
    for (const bool mark : {false, true}) {
        for (int k = 0; k < n; ++k) {
            SCOPED_TRACE("channel " + std::to_string(k) + (mark ? " (selection copy)" : ""));
            const PaneLane pl = laneOf(ui, k, n, mark);
            const QImage img = pl.pane->image();
            const QRgb back = fw::toQColor(pl.pane->BackColor()).rgb();
            const QRgb fore = fw::toQColor(pl.pane->ForeColor()).rgb();
            const int from = laneRows(pl.index, pl.lanes, img.height()).first;
            const int columns = captionColumns(*pl.pane, captionOf(k, n));
            const int rows = static_cast<int>(
                std::floor(QFontMetricsF(pl.pane->font()).height() * pl.pane->bitmapRatio()));
            // The full-scale wave covers the lane's rows right of the caption...
            for (int y = from; y < from + rows; ++y)
                EXPECT_NE(img.pixel(columns + 2, y), back) << "row " << y;
            EXPECT_EQ(img.pixel(columns + 2, from), fore);
            // ...and under the caption lies the background, with the text on it.
            int plate = 0, text = 0;
            for (int y = from; y < from + rows; ++y)
                for (int x = 0; x < columns; ++x)
                    (img.pixel(x, y) == back ? plate : text)++;
            EXPECT_GT(plate, columns * rows / 2);
            EXPECT_GT(text, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, PeaksLaneTable, ::testing::Values(1, 2, 3, 6, 8),
                         [](const auto& info) { return std::to_string(info.param) + "ch"; });
INSTANTIATE_TEST_SUITE_P(Channels, PeaksCaptionTable, ::testing::Values(2, 3, 6, 8),
                         [](const auto& info) { return std::to_string(info.param) + "ch"; });

TEST(PeaksLanes, TheMinimumHeightGrowsWithTheLanesSoEveryCaptionFits) {
    const int caption = QFontMetrics(QApplication::font()).height();
    Shown s;
    s.c.setSizeTwips(9000, 1500); // 100 pixels: too low for eight captions
    show(s, 8, 2000, 9000, 1500);
    auto& ui = elementsOf(s.c);
    EXPECT_GE(s.c.minimumSizeHint().height(), ui.rulerRows() + 8 * caption);
    EXPECT_GE(s.c.height(), s.c.minimumSizeHint().height());
    // Each lane has a caption's rows.
    const int rows = ui.picLeft->image().height();
    for (int k = 0; k < 8; ++k) {
        const auto [from, to] = laneRows(k, 8, rows);
        EXPECT_GE(to - from, caption * ui.picLeft->bitmapRatio()) << "lane " << k;
    }
    // A stereo file needs only two lanes' worth again.
    Shown t;
    show(t, 2, 2000, 9000, 1500);
    EXPECT_LT(t.c.minimumSizeHint().height(), ui.rulerRows() + 4 * caption);
}

TEST(PeaksLanes, EveryLaneTakesPressesDragsAndEdgeGrabsAndShowsTheHighlight) {
    Shown s;
    show(s, 6, 44100, 9000, 6000);
    auto& ui = elementsOf(s.c);
    auto& c = s.c;
    const int rows = ui.picLeft->height();
    // The play cursor's lines run through every lane, over the pane and its copy.
    EXPECT_EQ(ui.Line1->Y2(), ui.picLeft->Height());
    EXPECT_EQ(ui.Line3->Y2(), ui.picLeftRangeMark->Height());
    EXPECT_EQ(ui.picLeftRangeMark->Height(), ui.picLeft->Height());
    // The widget under the pointer at lane k's middle, and the point there in its twips.
    auto at = [&](int k, double xTwips) {
        const auto [from, to] = laneRows(k, 6, rows);
        const QPoint inPane(static_cast<int>(xTwips / 15), (from + to) / 2);
        const QPoint inControl = ui.picLeft->mapTo(&c, inPane);
        auto* w = dynamic_cast<fw::PictureBox*>(c.childAt(inControl));
        const QPoint local = w ? w->mapFrom(&c, inControl) : QPoint();
        return std::tuple{w, local.x() * 15.0, local.y() * 15.0};
    };
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE("lane " + std::to_string(k));
        // A drag in this lane selects the frames under the pointer.
        auto [pane, x0, y0] = at(k, 1800);
        ASSERT_EQ(pane, ui.picLeft);
        Mouse::down(pane, Qt::LeftButton, x0, y0);
        Mouse::move(pane, Qt::LeftButton, 3600, y0);
        Mouse::up(pane, Qt::LeftButton, 3600, y0);
        EXPECT_EQ(stateOf(c).SelStartSample, 1800 * 44100 / 9000);
        EXPECT_EQ(stateOf(c).SelEndSample, 3600 * 44100 / 9000);
        // The highlight covers every lane: inside it the pointer meets the selection copy.
        for (int j = 0; j < 6; ++j) {
            EXPECT_EQ(std::get<0>(at(j, 2700)), ui.picLeftRangeMark) << "lane " << j;
            EXPECT_EQ(std::get<0>(at(j, 5000)), ui.picLeft) << "lane " << j;
        }
        // A left press on the right edge, in this lane, grabs it and drags it.
        auto [mark, ex, ey] = at(k, 3585);
        ASSERT_EQ(mark, ui.picLeftRangeMark);
        Mouse::down(mark, Qt::LeftButton, ex, ey);
        EXPECT_TRUE(stateOf(c).RightEdgeDrag);
        Mouse::move(mark, Qt::LeftButton, 4500, ey);
        Mouse::up(mark, Qt::LeftButton, 4500, ey);
        EXPECT_EQ(stateOf(c).SelStartSample, 1800 * 44100 / 9000);
        EXPECT_EQ(stateOf(c).SelEndSample, 4500 * 44100 / 9000);
        c.ZoomRestore(); // no highlight for the next lane's press to grab
    }
}

// ---- The highlight at every zoom: exactly the frames that play -------------------

namespace {

struct HighlightCase {
    const char* name;
    int style;
    std::int32_t viewFirst, viewCount; // the view shown
    std::int32_t first, last;          // the frames selected
};

void PrintTo(const HighlightCase& h, std::ostream* os) {
    *os << h.name;
}

class PeaksHighlight : public ::testing::TestWithParam<HighlightCase> {};

} // namespace

TEST_P(PeaksHighlight, CoversEveryPixelOfTheSelectedFramesAndNoOther) {
    const HighlightCase& h = GetParam();
    TempDir dir;
    writeFile(dir.file("a.wav"), pcmWav(1, 8000, 16, le16(squares(8000, 1))));
    cAudioEditor c;
    c.setSizeTwips(9000, 2605);
    c.setDrawStyle(h.style);
    ASSERT_EQ(c.Init(), 0);
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    auto& p = cAudioEditorPrivate::of(c);
    p.graph->ShowView(h.viewFirst, h.viewCount);
    p.selection->selectFrames(h.first, h.last);
    const cColumnModel& m = p.graph->columns();
    auto& ui = elementsOf(c);
    ASSERT_TRUE(ui.picLeftRange->Visible());
    // The window's pixels as the screen shows them.
    const QRect window = ui.picLeftRange->geometry();
    const int pixels = ui.picLeft->width();
    if (h.style == cAudioEditor::StylePeaks) {
        // Pixel q is highlighted where the frame under its centre plays.
        for (int q = 0; q < pixels; ++q) {
            const std::int32_t f = m.frameAt((q + 0.5) * 15);
            const bool plays = h.first <= f && f <= h.last;
            EXPECT_EQ(window.left() <= q && q <= window.right(), plays) << "pixel " << q;
        }
    } else {
        // Classic: from the twip where the first frame is drawn to that of the frame after
        // the last: the last one's every twip.
        auto& sel = *p.selection;
        const double right = ui.picLeftRange->Left() + ui.picLeftRange->Width();
        EXPECT_EQ(sel.sampleAt(ui.picLeftRange->Left()), h.first);
        EXPECT_EQ(sel.sampleAt(right - 1), h.last);
        if (right < sel.paneWidth()) {
            EXPECT_EQ(sel.sampleAt(right), h.last + 1);
        }
    }
    // The last selected frame is shown: at deep zoom its whole span.
    const double lastEnd = std::min(m.xOfFrame(h.last + 1), m.width);
    if (h.style == cAudioEditor::StylePeaks && lastEnd - m.xOfFrame(h.last) >= 15) {
        EXPECT_GE((window.right() + 1) * 15.0, lastEnd - 7.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zooms, PeaksHighlight,
    ::testing::Values(
        // 6 pixels a frame, on whole pixels.
        HighlightCase{"DeepWhole", cAudioEditor::StylePeaks, 1000, 100, 1010, 1020},
        // 16.2 pixels a frame: frame edges inside pixels.
        HighlightCase{"DeepFractional", cAudioEditor::StylePeaks, 3000, 37, 3005, 3011},
        // A single frame, and the view's last one.
        HighlightCase{"DeepOneFrame", cAudioEditor::StylePeaks, 0, 60, 20, 20},
        HighlightCase{"DeepViewEnd", cAudioEditor::StylePeaks, 0, 60, 40, 59},
        // A frame a pixel, and 1.6 frames a pixel.
        HighlightCase{"PixelAFrame", cAudioEditor::StylePeaks, 0, 600, 100, 299},
        HighlightCase{"FramesShareAPixel", cAudioEditor::StylePeaks, 0, 1000, 111, 555},
        // Classic: 15 twips a frame, and 1.4.
        HighlightCase{"ClassicDeep", cAudioEditor::StyleClassic, 0, 600, 100, 299},
        HighlightCase{"ClassicSpread", cAudioEditor::StyleClassic, 0, 7000, 1234, 4321}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeaksLanes, ADragAtDeepZoomHighlightsTheLastFrameWhole) {
    TempDir dir;
    writeFile(dir.file("a.wav"), pcmWav(1, 8000, 16, le16(squares(8000, 1))));
    cAudioEditor c;
    c.setSizeTwips(9000, 2605);
    ASSERT_EQ(c.Init(), 0);
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    auto& p = cAudioEditorPrivate::of(c);
    p.graph->ShowView(0, 37); // 243 twips a frame
    auto& ui = elementsOf(c);
    const cColumnModel& m = p.graph->columns();
    struct Drag {
        const char* name;
        double from, to;
    };
    // Pointers inside frames, either way, never on an edge.
    for (const Drag d : {Drag{"rightwards", 1000, 3000}, Drag{"leftwards", 5000, 2600},
                         Drag{"to the view's end", 7000, 8990}}) {
        SCOPED_TRACE(d.name);
        Mouse::down(ui.picLeft, Qt::LeftButton, d.from);
        Mouse::move(ui.picLeft, Qt::LeftButton, d.to);
        Mouse::up(ui.picLeft, Qt::LeftButton, d.to);
        const auto first = stateOf(c).SelStartSample, last = stateOf(c).SelEndSample;
        EXPECT_EQ(first, m.frameAt(std::min(d.from, d.to)));
        EXPECT_EQ(last, m.frameAt(std::max(d.from, d.to)));
        const QRect window = ui.picLeftRange->geometry();
        for (int q = 0; q < ui.picLeft->width(); ++q) {
            const std::int32_t f = m.frameAt((q + 0.5) * 15);
            EXPECT_EQ(window.left() <= q && q <= window.right(), first <= f && f <= last)
                << "pixel " << q;
        }
        c.ZoomRestore();
        p.graph->ShowView(0, 37);
    }
}

TEST(PeaksLanes, APositionStaysALineWhenTheControlIsResized) {
    TempDir dir;
    writeFile(dir.file("a.wav"), pcmWav(1, 8000, 16, le16(squares(8000, 1))));
    cAudioEditor c;
    c.setSizeTwips(9000, 2605);
    ASSERT_EQ(c.Init(), 0);
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    auto& ui = elementsOf(c);
    Mouse::down(ui.picLeft, Qt::LeftButton, 4500);
    Mouse::up(ui.picLeft, Qt::LeftButton, 4500);
    const auto frame = stateOf(c).PositionSample;
    c.setSizeTwips(18000, 2605);
    QApplication::processEvents();
    EXPECT_EQ(ui.picLeftRange->Width(), 0);
    EXPECT_TRUE(ui.PosLine1->Visible());
    EXPECT_NEAR(ui.PosLine1->X1(), cAudioEditorPrivate::of(c).graph->columns().xOfFrame(frame), 1);
    EXPECT_NEAR(ui.PosLine1->X1(), 9000, 1);
}

// ---- The focus frame --------------------------------------------------------------

TEST(PeaksLanes, TheFocusFrameLiesInsideTheLanesNotOverTheBorderOrTheRuler) {
    for (const int style : {cAudioEditor::StylePeaks, cAudioEditor::StyleClassic})
        for (const int channels : {1, 2, 6})
            for (const int border : {0, 1}) {
                SCOPED_TRACE("style " + std::to_string(style) + ", " + std::to_string(channels) +
                             " channels, border " + std::to_string(border));
                Shown s;
                s.c.setDrawStyle(style);
                s.c.setBorderStyle(static_cast<std::int16_t>(border));
                show(s, channels, 2000, 9000, 3000);
                s.c.show();
                QApplication::processEvents();
                auto& ui = elementsOf(s.c);
                const QWidget* frame = s.c.findChild<QWidget*>("focusFrame");
                ASSERT_NE(frame, nullptr);
                QRect lanes(ui.picLeft->mapTo(&s.c, QPoint(0, 0)), ui.picLeft->size());
                if (ui.picRight->isVisible())
                    lanes |= QRect(ui.picRight->mapTo(&s.c, QPoint(0, 0)), ui.picRight->size());
                EXPECT_EQ(frame->geometry(), lanes);
                EXPECT_GE(frame->y(), border);
                EXPECT_GE(frame->x(), border);
                if (style == cAudioEditor::StylePeaks) {
                    EXPECT_GE(frame->y(), ui.rulerRows() + border);
                }
            }
}
