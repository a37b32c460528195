// Zooming into the selection and back to the whole file.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Framework/OleColor.h"
#include "tests/support/EventLog.h"
#include "tests/support/Mouse.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

// 9001 frames on a 9000-twip pane: the frame at pane x p is p itself.
class Zoom : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::int16_t> left(9001, 0);
        left[1500] = 17000; // a spike, 240 twips from the top of a stereo pane
        std::vector<std::int16_t> frames;
        for (auto v : left) {
            frames.push_back(v);
            frames.push_back(0);
        }
        writeFile(dir.file("a.wav"), pcmWav(2, 1000, 16, le16(frames)));
        c.setDrawStyle(cAudioEditor::StyleClassic); // the Classic picture is pinned here
        c.setSizeTwips(9000, 2605);
        ASSERT_EQ(c.Init(), 0);
        ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
        log.clear();
    }
    void select(double from, double to) {
        auto* pane = elementsOf(c).picLeft;
        Mouse::down(pane, Qt::LeftButton, from);
        Mouse::move(pane, Qt::LeftButton, to);
        Mouse::up(pane, Qt::LeftButton, to);
    }
    const EditorState& st() { return stateOf(c); }

    TempDir dir;
    cAudioEditor c;
    EventLog log{&c};
};

} // namespace

TEST_F(Zoom, ZoomInShowsExactlyTheSelectedFrames) {
    select(1000, 1999);
    ASSERT_EQ(st().SelStartSample, 1000);
    ASSERT_EQ(st().SelSampleCount, 1000);
    log.clear();
    c.ZoomIn();
    // No selection is reported; the new view is.
    EXPECT_EQ(log.events, std::vector<std::string>{"ViewChanged 1000 1999 1000 1999"});
    EXPECT_EQ(st().ViewStartSample, 1000);
    EXPECT_EQ(st().ViewSampleCount, 1000);
    EXPECT_DOUBLE_EQ(st().ViewSeconds, 1.0);
    EXPECT_EQ(st().ViewStartMs, st().PlayFromMs);
    EXPECT_FALSE(elementsOf(c).picLeftRange->Visible());
    // The spike at frame 1500 is now half-way across: (1500 - 1000) * 9000 / 1000 twips.
    const QImage img = elementsOf(c).picLeft->image();
    const QRgb fore = fw::toQColor(c.AmplitudeColor()).rgb();
    EXPECT_EQ(img.pixel(4500 / 15, 240 / 15), fore);
    EXPECT_NE(img.pixel(4500 / 15 - 10, 240 / 15), fore);
    // A selection in the zoomed view is in frames of the file, and ends at its last frame.
    select(4500, 9000);
    EXPECT_EQ(st().SelStartSample, 1500);
    EXPECT_EQ(st().SelEndSample, 1999);
}

TEST_F(Zoom, ZoomInRightAfterLoadingShowsTheWholeFile) {
    c.ZoomIn();
    EXPECT_EQ(st().ViewStartSample, 0);
    EXPECT_EQ(st().ViewSampleCount, 9001);
}

TEST_F(Zoom, RestoreShowsTheWholeFileAndReportsItAsTheSelection) {
    select(1000, 1999);
    c.ZoomIn();
    log.clear();
    c.ZoomRestore();
    // 9001 frames at 1000 Hz last 9001 ms, not 9 whole seconds.
    EXPECT_EQ(log.events, (std::vector<std::string>{"SelectedPosition 0 9000 0 9001",
                                                    "ViewChanged 0 9000 0 9000"}));
    EXPECT_EQ(st().ViewSampleCount, 9001);
    EXPECT_DOUBLE_EQ(st().ViewSeconds, 9.001);
    EXPECT_EQ(st().PlayFromMs, 0);
    EXPECT_EQ(st().PlayToMs, 9001);
    EXPECT_TRUE(st().GraphLoaded);
    // Now the selection starts at 0 ms: a second restore reports nothing.
    log.clear();
    c.ZoomRestore();
    EXPECT_EQ(log.events, std::vector<std::string>{"ViewChanged 0 9000 0 9000"});
}

TEST_F(Zoom, RestoreRightAfterLoadingReportsNothing) {
    c.ZoomRestore();
    EXPECT_EQ(log.events, std::vector<std::string>{"ViewChanged 0 9000 0 9000"});
    EXPECT_EQ(st().PlayToMs, 9001);
}

TEST_F(Zoom, RestoreAfterAFailedLoadMarksTheGraphLoaded) {
    c.OpenGraph(QString::fromStdString(dir.file("missing.wav")));
    EXPECT_FALSE(st().GraphLoaded);
    c.ZoomRestore();
    EXPECT_TRUE(st().GraphLoaded);
}

namespace {

// 20000 silent frames of 16-bit mono at 8 kHz with one loud frame, on a 9000-twip pane.
class ZoomClicks : public ::testing::Test {
protected:
    static constexpr std::int32_t kSpike = 8968;
    void SetUp() override {
        std::vector<std::int16_t> frames(20000, 0);
        frames[kSpike] = 17000; // 240 twips from the top of a mono pane
        writeFile(dir.file("a.wav"), pcmWav(1, 8000, 16, le16(frames)));
        c.setDrawStyle(cAudioEditor::StyleClassic); // the Classic picture is pinned here
        c.setSizeTwips(9000, 2605);
        ASSERT_EQ(c.Init(), 0);
        ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    }
    void click(double x) {
        Mouse::down(elementsOf(c).picLeft, Qt::LeftButton, x);
        Mouse::up(elementsOf(c).picLeft, Qt::LeftButton, x);
    }
    // The twip at which the renderer draws frame `f` of the view, or -1: spreading puts
    // frame i at floor(i * W / count), sampling draws frame floor(x * count / W) at x.
    static int drawnAt(std::int32_t i, std::int32_t count) {
        if (9000 >= count)
            return static_cast<int>(std::floor(i * (9000.0 / count)));
        for (int x = 0; x <= 9000; ++x)
            if (static_cast<std::int32_t>(std::floor(x * (count / 9000.0))) == i)
                return x;
        return -1;
    }
    bool spikeInColumn(int column) {
        const QImage img = elementsOf(c).picLeft->image();
        return img.pixel(column, 240 / 15) == fw::toQColor(c.AmplitudeColor()).rgb();
    }
    const EditorState& st() { return stateOf(c); }

    TempDir dir;
    cAudioEditor c;
};

} // namespace

TEST_F(ZoomClicks, AClickReportsTheFrameDrawnUnderThePointerAtEveryZoom) {
    struct Case {
        const char* name;
        double from, to; // the drag that selects the range to zoom into; equal: none
    };
    const Case cases[] = {
        {"the whole file, sampled", 0, 0},
        {"a zoom still sampled", 1000, 8000},
        {"a zoom spread a little", 3000, 5000},
        {"a zoom of 90 frames, spread wide", 4000, 4040},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
        if (k.to > k.from) {
            Mouse::down(elementsOf(c).picLeft, Qt::LeftButton, k.from);
            Mouse::move(elementsOf(c).picLeft, Qt::LeftButton, k.to);
            Mouse::up(elementsOf(c).picLeft, Qt::LeftButton, k.to);
            const std::int32_t a = st().SelStartSample, b = st().SelEndSample;
            ASSERT_LT(a, kSpike);
            ASSERT_GT(b, kSpike);
            c.ZoomIn();
            // Exactly a to b.
            EXPECT_EQ(st().ViewStartSample, a);
            EXPECT_EQ(st().ViewSampleCount, b - a + 1);
        }
        const std::int32_t count = st().ViewSampleCount;
        const int x = drawnAt(kSpike - st().ViewStartSample, count);
        ASSERT_GE(x, 0) << "the spike is not among the sampled frames";
        // The renderer did draw the spike there...
        EXPECT_TRUE(spikeInColumn(x / 15));
        EXPECT_FALSE(spikeInColumn(x / 15 - 3));
        // ...and a click there reports it, as does one just right of it while no other
        // frame is drawn in between.
        click(x);
        EXPECT_EQ(st().SelStartSample, kSpike) << "at x " << x;
        if (drawnAt(kSpike - st().ViewStartSample + 1, count) > x + 1) {
            click(x + 0.5);
            EXPECT_EQ(st().SelStartSample, kSpike);
        }
    }
}
