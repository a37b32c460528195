// Zooming into the selection and back to the whole file.
#include "Control/core/cAudioEditor.h"
#include "Framework/OleColor.h"
#include "tests/support/EventLog.h"
#include "tests/support/Mouse.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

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
        c.setSizeTwips(9000, 2605);
        ASSERT_EQ(c.Init(), 0);
        ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
        log.clear();
    }
    void select(double from, double to) {
        auto* pane = c.elements().picLeft;
        Mouse::down(pane, Qt::LeftButton, from);
        Mouse::move(pane, Qt::LeftButton, to);
        Mouse::up(pane, Qt::LeftButton, to);
    }
    const EditorState& st() { return c.stateRecord(); }

    TempDir dir;
    cAudioEditor c;
    EventLog log{&c};
};

} // namespace

TEST_F(Zoom, ZoomInShowsTheSelectedFramesAndOneMore) {
    select(1000, 1999);
    ASSERT_EQ(st().SelStartSample, 1000);
    ASSERT_EQ(st().SelSampleCount, 1000);
    log.clear();
    c.ZoomIn();
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(st().ViewStartSample, 1000);
    EXPECT_EQ(st().ViewSampleCount, 1001);
    EXPECT_DOUBLE_EQ(st().ViewSeconds, 1001 / 1000.0);
    EXPECT_EQ(st().ViewStartMs, st().PlayFromMs);
    EXPECT_FALSE(c.elements().picLeftRange->Visible());
    // The spike at frame 1500 is now half-way across: (1500 - 1000) * 9000 / 1001 twips.
    const QImage img = c.elements().picLeft->image();
    const QRgb fore = fw::toQColor(c.AmplitudeColor()).rgb();
    const int spikeX = static_cast<int>(500 * 9000.0 / 1001 / 15);
    EXPECT_EQ(img.pixel(spikeX, 240 / 15), fore);
    EXPECT_NE(img.pixel(spikeX - 10, 240 / 15), fore);
    // A selection in the zoomed view is in frames of the file.
    select(4500, 9000);
    EXPECT_EQ(st().SelStartSample, 1500);
    EXPECT_EQ(st().SelEndSample, 2000);
}

TEST_F(Zoom, ZoomInWithoutASelectionShowsOneFrame) {
    c.ZoomIn();
    EXPECT_EQ(st().ViewSampleCount, 1);
    EXPECT_EQ(st().ViewStartSample, 0);
}

TEST_F(Zoom, RestoreShowsTheWholeFileAndReportsItAsTheSelection) {
    select(1000, 1999);
    c.ZoomIn();
    log.clear();
    c.ZoomRestore();
    EXPECT_EQ(log.events, std::vector<std::string>{"SelectedPosition 0 9000 0 9000"});
    EXPECT_EQ(st().ViewSampleCount, 9001);
    EXPECT_EQ(st().ViewSeconds, 9);
    EXPECT_EQ(st().PlayFromMs, 0);
    EXPECT_EQ(st().PlayToMs, 9000);
    EXPECT_TRUE(st().GraphLoaded);
    // Now the selection starts at 0 ms: a second restore reports nothing.
    log.clear();
    c.ZoomRestore();
    EXPECT_TRUE(log.events.empty());
}

TEST_F(Zoom, RestoreRightAfterLoadingReportsNothing) {
    c.ZoomRestore();
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(st().PlayToMs, 9000);
}

TEST_F(Zoom, RestoreAfterAFailedLoadMarksTheGraphLoaded) {
    c.OpenGraph(QString::fromStdString(dir.file("missing.wav")));
    EXPECT_FALSE(st().GraphLoaded);
    c.ZoomRestore();
    EXPECT_TRUE(st().GraphLoaded);
}
