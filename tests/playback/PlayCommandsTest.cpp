// StartPlay, StopPlay, the position methods and the play cursor, on the scripted device.
#include "tests/playback/ScriptedControl.h"
#include "tests/support/Mouse.h"
#include "tests/support/WavBuilder.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

class PlayCommands : public ScriptedControl {
protected:
    // `seconds` of 44.1 kHz 16-bit stereo on a pane `width` twips wide: the ring holds
    // less than half a second of it.
    void load(double seconds, double width) {
        writeFile(path(),
                  pcmWav(2, 44100, 16,
                         std::vector<std::uint8_t>(static_cast<std::size_t>(176400 * seconds))));
        control->setSizeTwips(width, 2605);
        ASSERT_EQ(control->OpenGraph(QString::fromStdString(path())), 0);
    }
    std::string path() const { return dir.file("a.wav"); }
    const EditorState& st() { return stateOf(*control); }
    EditorElements& ui() { return elementsOf(*control); }
    void tick() { emit ui().tmSlider->Tick(); }
};

} // namespace

TEST_F(PlayCommands, StartPlayPlaysFromTheSelectionAndPlacesTheCursor) {
    load(10, 15000);
    Mouse::down(ui().picLeft, Qt::LeftButton, 3750); // 2500 ms
    Mouse::up(ui().picLeft, Qt::LeftButton, 3750);
    ASSERT_EQ(st().PlayFromMs, 2500);
    control->StartPlay();
    EXPECT_TRUE(control->IsPlaying());
    EXPECT_DOUBLE_EQ(st().CursorScale, 1.5);
    EXPECT_EQ(st().CursorX, 3750);
    for (auto* line : {ui().Line1, ui().Line2, ui().Line3, ui().Line4}) {
        EXPECT_EQ(line->X1(), 3750);
        EXPECT_EQ(line->X2(), 3750);
    }
    // A highlight of width 0: the cursor goes on the panes.
    EXPECT_TRUE(ui().Line1->Visible());
    EXPECT_TRUE(ui().Line2->Visible());
    EXPECT_FALSE(ui().Line3->Visible());
    EXPECT_TRUE(ui().tmSlider->Enabled());
    // The source was opened on the graph's file and moved to the selection's start.
    EXPECT_GE(control->PositionGet(), 2500);
    std::vector<std::uint32_t> opened;
    for (const auto& c : dev->calls())
        if (c.call == platform::ScriptedWaveBackend::Call::Open)
            opened.push_back(c.device);
    EXPECT_EQ(opened, std::vector<std::uint32_t>{0});

    control->StopPlay();
    EXPECT_FALSE(ui().tmSlider->Enabled());
    for (auto* line : {ui().Line1, ui().Line2, ui().Line3, ui().Line4})
        EXPECT_FALSE(line->Visible());
}

TEST_F(PlayCommands, TheCursorLinesDependOnTheSpanAndTheHighlight) {
    load(10, 10000); // 1 ms a twip
    auto select = [&](double from, double to) {
        control->ZoomRestore(); // no highlight left whose edge the press could grab
        Mouse::down(ui().picLeft, Qt::LeftButton, from);
        Mouse::move(ui().picLeft, Qt::LeftButton, to);
        Mouse::up(ui().picLeft, Qt::LeftButton, to);
    };
    struct Case {
        double from, to; // twips; from == to is a click
        bool panes, images;
    };
    // 1 ms a twip here: the highlight's width is the span.
    for (const Case k : {Case{1000, 1500, false, false}, Case{1000, 1501, false, true},
                         Case{1000, 1000, true, false}}) {
        select(k.from, k.to);
        control->StartPlay();
        EXPECT_EQ(ui().Line1->Visible(), k.panes) << k.to;
        EXPECT_EQ(ui().Line3->Visible(), k.images) << k.to;
        control->StopPlay();
        dev->complete();
        platform::PumpMessages();
    }
}

TEST_F(PlayCommands, TheScaleTakesTheExactLengthOfTheView) {
    load(10, 15000);
    control->StartPlay();
    EXPECT_DOUBLE_EQ(st().CursorScale, 1.5);
    control->StopPlay();
    // A zoom of 1.4 s: the cursor crosses the pane in 1.4 s, not in a rounded second.
    Mouse::down(ui().picLeft, Qt::LeftButton, 0);
    Mouse::move(ui().picLeft, Qt::LeftButton, 2100);
    control->ZoomIn();
    ASSERT_NEAR(st().ViewSeconds, 1.4, 0.0001);
    control->StartPlay();
    EXPECT_DOUBLE_EQ(st().CursorScale, 15000 / (st().ViewSeconds * 1000));
    EXPECT_NEAR(st().CursorScale, 15000 / 1400.0, 0.001);
    control->StopPlay();
    // A zoom of less than half a second still gets its own scale.
    Mouse::down(ui().picLeft, Qt::LeftButton, 0);
    Mouse::move(ui().picLeft, Qt::LeftButton, 3000);
    control->ZoomIn();
    ASSERT_LT(st().ViewSeconds, 0.5);
    control->StartPlay();
    EXPECT_DOUBLE_EQ(st().CursorScale, 15000 / (st().ViewSeconds * 1000));
    control->StopPlay();
}

TEST_F(PlayCommands, TheTickPlacesTheCursorAtWhatTheDeviceHasPlayed) {
    load(10, 10000); // 1 twip a millisecond
    Mouse::down(ui().picLeft, Qt::LeftButton, 1000);
    Mouse::move(ui().picLeft, Qt::LeftButton, 5000);
    Mouse::up(ui().picLeft, Qt::LeftButton, 5000);
    control->StartPlay();
    platform::PumpMessages(); // the ring is primed: the source has been read ahead
    ASSERT_GT(control->PositionGet(), 1400);
    tick();
    EXPECT_EQ(ui().Line3->X1(), 1000); // nothing has been heard yet
    dev->complete(2);                  // 16000 bytes: 4000 frames, 90.7 ms
    platform::PumpMessages();
    tick();
    EXPECT_EQ(ui().Line3->X1(), 1090);
    // To the end: the playback ends by itself after the last frame; the tick never cuts it.
    while (control->IsPlaying()) {
        dev->complete(1);
        platform::PumpMessages();
        tick();
    }
    EXPECT_EQ(dev->written().size(), (176400u + 1) * 4); // the frames at both ends included
    for (const auto& c : dev->calls())
        EXPECT_NE(c.call, platform::ScriptedWaveBackend::Call::Reset);
    const double last = ui().Line3->X1();
    EXPECT_GT(last, 4900);
    tick(); // past the end the cursor stays
    EXPECT_EQ(ui().Line3->X1(), last);
    EXPECT_TRUE(ui().tmSlider->Enabled());
}

TEST_F(PlayCommands, TheTickStopsAPlaybackThatWouldRunPastTheSelection) {
    load(10, 10000);
    Mouse::down(ui().picLeft, Qt::LeftButton, 1000);
    Mouse::move(ui().picLeft, Qt::LeftButton, 2000);
    Mouse::up(ui().picLeft, Qt::LeftButton, 2000);
    control->StartPlay();
    control->PlayStop();
    while (control->IsPlaying()) {
        dev->complete();
        platform::PumpMessages();
    }
    // Played directly, the source runs to its end; the cursor still stops it at 2000 ms.
    ASSERT_EQ(control->OpenFile(QString::fromStdString(path())), 0);
    control->PositionSet(1500);
    ASSERT_EQ(control->PlayStart(), 0);
    auto resets = [&] {
        const auto calls = dev->calls();
        return std::count_if(calls.begin(), calls.end(), [](const auto& c) {
            return c.call == platform::ScriptedWaveBackend::Call::Reset;
        });
    };
    const auto before = resets();
    while (control->IsPlaying() && resets() == before) {
        dev->complete(1);
        platform::PumpMessages();
        tick();
    }
    EXPECT_EQ(resets(), before + 1);
    EXPECT_GE(ui().Line3->X1(), 1900);
    EXPECT_LE(ui().Line3->X1(), 2000);
}

TEST_F(PlayCommands, AtExactlyTheSelectionsEndTheTickLeavesTheCursorWhereItWas) {
    // 8 kHz 8-bit mono: each 8000-byte buffer is exactly one second, so what has been
    // heard reaches the selection's end, 2000 ms, exactly.
    writeFile(path(), pcmWav(1, 8000, 8, std::vector<std::uint8_t>(4 * 8000, 128)));
    control->setSizeTwips(4000, 2605); // 1 twip a millisecond
    ASSERT_EQ(control->OpenGraph(QString::fromStdString(path())), 0);
    Mouse::down(ui().picLeft, Qt::LeftButton, 0);
    Mouse::move(ui().picLeft, Qt::LeftButton, 2000);
    Mouse::up(ui().picLeft, Qt::LeftButton, 2000);
    ASSERT_EQ(st().PlayToMs, 2000);
    control->StartPlay();
    platform::PumpMessages();
    dev->complete(1);
    platform::PumpMessages();
    tick();
    ASSERT_EQ(ui().Line3->X1(), 1000);
    dev->complete(1);
    platform::PumpMessages();
    ASSERT_EQ(control->Invoke(0x60030025, 1, {})["error"].toInt(), 0);
    tick(); // heard == PlayToMs: the end, not a position to show
    EXPECT_EQ(ui().Line3->X1(), 1000);
    EXPECT_EQ(ui().Line1->X1(), 1000);
}

// At 8 kHz stereo each 8000-byte buffer is exactly 250 ms, so what has been heard lands on
// the selection's end itself: the tick that sees it there stops the playback.
TEST_F(PlayCommands, TheTickStopsThePlaybackWhenWhatIsHeardReachesTheSelectionsEnd) {
    writeFile(path(), pcmWav(2, 8000, 16, std::vector<std::uint8_t>(32000 * 10)));
    control->setSizeTwips(10000, 2605); // 1 ms a twip
    ASSERT_EQ(control->OpenGraph(QString::fromStdString(path())), 0);
    Mouse::down(ui().picLeft, Qt::LeftButton, 1000);
    Mouse::move(ui().picLeft, Qt::LeftButton, 2000);
    Mouse::up(ui().picLeft, Qt::LeftButton, 2000);
    ASSERT_EQ(st().PlayToMs, 2000);
    control->StartPlay(); // the cursor's scale and timer
    control->PlayStop();
    while (control->IsPlaying()) {
        dev->complete();
        platform::PumpMessages();
    }
    // Played directly, the source would run on to its end.
    ASSERT_EQ(control->OpenFile(QString::fromStdString(path())), 0);
    ASSERT_EQ(control->PositionSet(1500), 0);
    ASSERT_EQ(control->PlayStart(), 0);
    platform::PumpMessages();
    const std::size_t before = dev->calls().size();
    auto stopped = [&] {
        const auto calls = dev->calls();
        return std::any_of(
            calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(),
            [](const auto& c) { return c.call == platform::ScriptedWaveBackend::Call::Reset; });
    };
    ASSERT_EQ(dev->complete(1), 1u); // 1750 ms heard: the cursor moves on
    platform::PumpMessages();
    tick();
    EXPECT_FALSE(stopped());
    EXPECT_EQ(ui().Line3->X1(), 1750);
    ASSERT_EQ(dev->complete(1), 1u); // 2000 ms heard: the end itself
    platform::PumpMessages();
    tick();
    EXPECT_TRUE(stopped());
    EXPECT_EQ(ui().Line3->X1(), 1750) << "the cursor is not moved onto the end";
}

TEST_F(PlayCommands, PositionsOutsideTheSourceAreIgnored) {
    EXPECT_EQ(control->PositionGet(), 0); // no source
    EXPECT_EQ(control->PositionSet(100), 0);
    load(2, 10000);
    ASSERT_EQ(control->OpenFile(QString::fromStdString(path())), 0);
    EXPECT_EQ(control->PositionSet(1500), 0);
    EXPECT_EQ(control->PositionGet(), 1500);
    EXPECT_EQ(control->PositionSet(-1), 0);
    EXPECT_EQ(control->PositionSet(2001), 0);
    EXPECT_EQ(control->PositionGet(), 1500);
    control->DeInit();
    EXPECT_EQ(control->PositionGet(), 0);
}

TEST_F(PlayCommands, ADeletedFileIsReportedAndTheCursorIsSetUpAllTheSame) {
    load(10, 10000);
    std::remove(path().c_str());
    log->clear();
    control->StartPlay();
    EXPECT_EQ(log->events.front(), "Err \"\" 1 \"File doen't exist\"");
    EXPECT_TRUE(ui().tmSlider->Enabled());
    EXPECT_FALSE(control->IsPlaying()); // there was no source to play
    control->StopPlay();
}

TEST_F(PlayCommands, APressOutsideTheSelectionStopsPlaybackAndOneInsideDoesNot) {
    load(10, 10000);
    Mouse::down(ui().picLeft, Qt::LeftButton, 1000);
    Mouse::move(ui().picLeft, Qt::LeftButton, 5000);
    Mouse::up(ui().picLeft, Qt::LeftButton, 5000);
    control->StartPlay();
    platform::PumpMessages();
    Mouse::down(ui().picLeftRangeMark, Qt::RightButton, 3000);
    Mouse::up(ui().picLeftRangeMark, Qt::RightButton, 3000);
    EXPECT_TRUE(control->IsPlaying());
    EXPECT_EQ(dev->calls().back().call, platform::ScriptedWaveBackend::Call::Write);
    Mouse::down(ui().picLeft, Qt::RightButton, 8000);
    bool reset = false;
    for (const auto& c : dev->calls())
        reset |= c.call == platform::ScriptedWaveBackend::Call::Reset;
    EXPECT_TRUE(reset);
    control->StopPlay();
}

TEST_F(PlayCommands, AClickOutsideTheSelectionDuringPlaybackStopsItAndTakesTheCursorAway) {
    load(10, 10000);
    Mouse::down(ui().picLeft, Qt::LeftButton, 1000);
    Mouse::up(ui().picLeft, Qt::LeftButton, 1000);
    control->StartPlay();
    ASSERT_TRUE(control->IsPlaying());
    ASSERT_TRUE(ui().Line1->Visible());
    Mouse::down(ui().picLeft, Qt::LeftButton, 6000);
    Mouse::up(ui().picLeft, Qt::LeftButton, 6000);
    EXPECT_FALSE(st().Feeding);
    for (int i = 0; i < 100 && control->IsPlaying(); ++i) {
        dev->complete();
        platform::PumpMessages();
    }
    EXPECT_FALSE(control->IsPlaying());
    for (auto* line : {ui().Line1, ui().Line2, ui().Line3, ui().Line4})
        EXPECT_FALSE(line->Visible());
    EXPECT_FALSE(ui().tmSlider->Enabled());
    // The click's position is shown instead.
    EXPECT_TRUE(ui().PosLine1->Visible());
    EXPECT_EQ(ui().PosLine1->X1(), 6000);
}
