// Marking a range with the mouse: presses, drags and edge drags on the panes, through
// the same mouse events a user's mouse delivers.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "tests/support/EventLog.h"
#include "tests/support/Mouse.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

class Selection : public ::testing::Test {
protected:
    // A pane 9000 twips wide over `frames` frames of 16-bit audio at `rate` Hz.
    void load(std::uint16_t channels, std::uint32_t rate, std::size_t frames) {
        writeFile(dir.file("a.wav"),
                  pcmWav(channels, rate, 16, std::vector<std::uint8_t>(frames * 2 * channels)));
        c.setSizeTwips(9000, 2605);
        ASSERT_EQ(c.Init(), 0);
        ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
        log.clear();
    }
    fw::PictureBox* pane() { return elementsOf(c).picLeft; }
    fw::PictureBox* mark() { return elementsOf(c).picLeftRangeMark; }
    const EditorState& st() { return stateOf(c); }
    void expectSameHighlight(double left, double width) {
        auto& ui = elementsOf(c);
        EXPECT_EQ(ui.picLeftRange->Left(), left);
        EXPECT_EQ(ui.picRightRange->Left(), left);
        EXPECT_EQ(ui.picLeftRange->Width(), width);
        EXPECT_EQ(ui.picRightRange->Width(), width);
        EXPECT_EQ(ui.picLeftRangeMark->Left(), -left);
        EXPECT_EQ(ui.picRightRangeMark->Left(), -left);
    }

    TempDir dir;
    cAudioEditor c;
    EventLog log{&c};
};

} // namespace

TEST_F(Selection, ALeftClickSelectsFromThePointToTheEndOfTheView) {
    load(1, 44100, 44100);
    Mouse::down(pane(), Qt::LeftButton, 4500);
    EXPECT_EQ(log.events, std::vector<std::string>{"SelectedPosition 22050 44099 500 1000"});
    EXPECT_TRUE(elementsOf(c).picLeftRange->Visible());
    expectSameHighlight(4500, 0);
    EXPECT_EQ(st().PlayFromMs, 500);
    EXPECT_EQ(st().PlayToMs, 1000);
    EXPECT_EQ(st().SelSampleCount, 22050);
}

TEST_F(Selection, FewerThan32FramesUpdateEverythingButReportNothing) {
    load(1, 44100, 44100);
    Mouse::down(pane(), Qt::LeftButton, 8995); // frame 44075 of 44099
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(st().SelStartSample, 44075);
    EXPECT_EQ(st().SelSampleCount, 25);
    expectSameHighlight(8995, 0);
}

TEST_F(Selection, TheReportStartsAtExactly32Frames) {
    load(1, 6000, 600); // a frame to each 15 twips: each press picks its frame exactly
    Mouse::down(pane(), Qt::LeftButton, 8535); // frames 569 to 599
    EXPECT_EQ(st().SelSampleCount, 31);
    EXPECT_TRUE(log.events.empty());
    Mouse::down(pane(), Qt::LeftButton, 8520); // frames 568 to 599
    EXPECT_EQ(st().SelSampleCount, 32);
    EXPECT_EQ(log.events, std::vector<std::string>{"SelectedPosition 568 599 95 100"});
}

TEST_F(Selection, ALeftDragSelectsEitherWayAndClampsAtThePaneEnds) {
    load(1, 44100, 44100);
    Mouse::down(pane(), Qt::LeftButton, 1800);
    Mouse::move(pane(), Qt::LeftButton, 3600);
    EXPECT_EQ(log.events.back(), "SelectedPosition 8820 17640 200 400");
    expectSameHighlight(1800, 1800);
    // Left of the press point: from the pointer to the press point, highlighted.
    Mouse::move(pane(), Qt::LeftButton, 900);
    EXPECT_EQ(log.events.back(), "SelectedPosition 4410 8820 100 200");
    expectSameHighlight(900, 900);
    EXPECT_EQ(st().PlayFromMs, 100);
    EXPECT_EQ(st().PlayToMs, 200);
    // Past either end, in one jump: the selection stops at that end.
    Mouse::move(pane(), Qt::LeftButton, -4000);
    EXPECT_EQ(log.events.back(), "SelectedPosition 0 8820 0 200");
    expectSameHighlight(0, 1800);
    Mouse::move(pane(), Qt::LeftButton, 20000);
    EXPECT_EQ(log.events.back(), "SelectedPosition 8820 44099 200 1000");
    expectSameHighlight(1800, 7200);
    log.clear();
    Mouse::move(pane(), Qt::LeftButton | Qt::RightButton, 5000); // two buttons
    EXPECT_TRUE(log.events.empty());
    // The right pane extends the same selection.
    Mouse::move(elementsOf(c).picRight, Qt::LeftButton, 4500);
    EXPECT_EQ(log.events.back(), "SelectedPosition 8820 22050 200 500");
    // Once released, moves select nothing.
    Mouse::up(pane(), Qt::LeftButton, 4500);
    log.clear();
    Mouse::move(pane(), Qt::LeftButton, 6000);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(Selection, AClickShowsItsPositionInEveryLaneInTheSelectionColour) {
    load(2, 44100, 44100);
    c.setSelectionColor(0x0000FF); // red
    auto& ui = elementsOf(c);
    Mouse::down(pane(), Qt::LeftButton, 4500);
    Mouse::up(pane(), Qt::LeftButton, 4500);
    for (fw::LineShape* line : {ui.PosLine1, ui.PosLine2}) {
        EXPECT_TRUE(line->Visible());
        EXPECT_EQ(line->X1(), 4500);
        EXPECT_EQ(line->X2(), 4500);
        EXPECT_EQ(line->BorderColor(), 0x0000FFu);
    }
    // Playing still runs from there to the end of the view.
    EXPECT_EQ(st().SelStartSample, 22050);
    EXPECT_EQ(st().SelEndSample, 44099);
    // A range is a highlight, not a position; so is a new file.
    Mouse::down(pane(), Qt::LeftButton, 1800);
    Mouse::move(pane(), Qt::LeftButton, 3600);
    EXPECT_FALSE(ui.PosLine1->Visible());
    EXPECT_FALSE(ui.PosLine2->Visible());
    Mouse::up(pane(), Qt::LeftButton, 3600);
    Mouse::down(ui.picRight, Qt::LeftButton, 6000);
    EXPECT_TRUE(ui.PosLine2->Visible());
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    EXPECT_FALSE(ui.PosLine1->Visible());
    EXPECT_FALSE(ui.PosLine2->Visible());
}

TEST_F(Selection, TheLeftButtonGrabsAnEdgeInEitherLane) {
    load(2, 44100, 44100);
    auto& ui = elementsOf(c);
    struct Grab {
        const char* name;
        fw::PictureBox* element;
        double press, to;
        double left, width;
        const char* event;
    };
    // The selection 1800..3600 each time; the zone is 4 pixels (60 twips) either side.
    const Grab grabs[] = {
        {"upper lane, left edge, outside", ui.picLeft, 1750, 900, 900, 2700,
         "SelectedPosition 4410 17640 100 400"},
        {"upper lane, right edge, inside", ui.picLeftRangeMark, 3550, 4500, 1800, 2700,
         "SelectedPosition 8820 22050 200 500"},
        {"lower lane, left edge, inside", ui.picRightRangeMark, 1850, 2700, 2700, 900,
         "SelectedPosition 13230 17640 300 400"},
        {"lower lane, right edge, outside", ui.picRight, 3650, 8000, 1800, 6200,
         "SelectedPosition 8820 39200 200 889"},
        {"a fast drag past the right end", ui.picRight, 3640, 50000, 1800, 7200,
         "SelectedPosition 8820 44099 200 1000"},
        {"a fast drag past the left end", ui.picLeft, 1760, -50000, 0, 3600,
         "SelectedPosition 0 17640 0 400"},
    };
    for (const Grab& g : grabs) {
        SCOPED_TRACE(g.name);
        c.ZoomRestore(); // no highlight, so the press below cannot grab the last one
        Mouse::down(pane(), Qt::LeftButton, 1800);
        Mouse::move(pane(), Qt::LeftButton, 3600);
        Mouse::up(pane(), Qt::LeftButton, 3600);
        log.clear();
        Mouse::down(g.element, Qt::LeftButton, g.press);
        EXPECT_TRUE(log.events.empty()); // a grab, not a new selection
        Mouse::move(g.element, Qt::LeftButton, g.to);
        expectSameHighlight(g.left, g.width);
        EXPECT_EQ(log.events.back(), g.event);
        Mouse::up(g.element, Qt::LeftButton, g.to);
        EXPECT_FALSE(st().LeftEdgeDrag || st().RightEdgeDrag);
    }
    // Just outside the zone a left press starts a new selection.
    Mouse::down(pane(), Qt::LeftButton, 1800);
    Mouse::move(pane(), Qt::LeftButton, 3600);
    Mouse::up(pane(), Qt::LeftButton, 3600);
    Mouse::down(pane(), Qt::LeftButton, 3661);
    expectSameHighlight(3661, 0);
}

TEST_F(Selection, ThePointerShowsTheEdgesBeforeAnyPress) {
    load(2, 44100, 44100);
    auto& ui = elementsOf(c);
    Mouse::down(pane(), Qt::LeftButton, 1800);
    Mouse::move(pane(), Qt::LeftButton, 3600);
    Mouse::up(pane(), Qt::LeftButton, 3600);
    const struct {
        fw::PictureBox* element;
        double x;
        bool sizing;
    } hovers[] = {{ui.picLeft, 1745, true},          {ui.picLeft, 1000, false},
                  {ui.picLeftRangeMark, 3590, true}, {ui.picLeftRangeMark, 2700, false},
                  {ui.picRight, 3660, true},         {ui.picRight, 3661, false},
                  {ui.picRightRangeMark, 1810, true}};
    for (const auto& h : hovers) {
        Mouse::move(h.element, Qt::NoButton, h.x);
        EXPECT_EQ(h.element->cursor().shape() == Qt::SizeHorCursor, h.sizing) << h.x;
    }
}

TEST_F(Selection, EdgesAreDraggedWithTheRightButton) {
    load(1, 44100, 44100);
    Mouse::down(pane(), Qt::LeftButton, 1800);
    Mouse::move(pane(), Qt::LeftButton, 3600);
    Mouse::up(pane(), Qt::LeftButton, 3600);

    // Just right of the right edge: the right edge follows the pointer.
    Mouse::down(pane(), Qt::RightButton, 3630);
    EXPECT_TRUE(st().RightEdgeDrag);
    EXPECT_EQ(pane()->cursor().shape(), Qt::SizeHorCursor);
    Mouse::move(pane(), Qt::RightButton, 4500);
    EXPECT_EQ(log.events.back(), "SelectedPosition 8820 22050 200 500");
    expectSameHighlight(1800, 2700);
    Mouse::move(pane(), Qt::RightButton, 1840); // would leave 40 twips: refused
    expectSameHighlight(1800, 2700);
    Mouse::up(pane(), Qt::RightButton, 1840);
    EXPECT_FALSE(st().RightEdgeDrag);
    EXPECT_NE(pane()->cursor().shape(), Qt::SizeHorCursor);

    // Just left of the left edge: the left edge moves, the right one stays.
    Mouse::down(pane(), Qt::RightButton, 1770);
    EXPECT_TRUE(st().LeftEdgeDrag);
    EXPECT_EQ(st().PressLeft, 1800);
    EXPECT_EQ(st().PressWidth, 2700);
    Mouse::move(pane(), Qt::RightButton, 900);
    EXPECT_EQ(log.events.back(), "SelectedPosition 4410 22050 100 500");
    expectSameHighlight(900, 3600);
    Mouse::move(pane(), Qt::RightButton, 4460); // 40 twips before the right edge: refused
    expectSameHighlight(900, 3600);
    Mouse::up(pane(), Qt::RightButton, 4460);
}

TEST_F(Selection, RightPressesOutsideTheGrabZonesDoNothing) {
    load(1, 44100, 44100);
    Mouse::down(pane(), Qt::LeftButton, 1800);
    Mouse::move(pane(), Qt::LeftButton, 1830); // 30 twips wide
    Mouse::up(pane(), Qt::LeftButton, 1830);
    Mouse::down(pane(), Qt::RightButton, 1790); // narrower than 40: only from inside
    EXPECT_FALSE(st().LeftEdgeDrag || st().RightEdgeDrag);
    Mouse::up(pane(), Qt::RightButton, 1790);

    Mouse::down(pane(), Qt::LeftButton, 1800);
    Mouse::move(pane(), Qt::LeftButton, 3600);
    Mouse::up(pane(), Qt::LeftButton, 3600);
    for (double x : {1750.0, 3650.0, 1000.0, 5000.0}) { // exactly 50 away, or far
        Mouse::down(pane(), Qt::RightButton, x);
        EXPECT_FALSE(st().LeftEdgeDrag || st().RightEdgeDrag) << x;
        Mouse::up(pane(), Qt::RightButton, x);
    }
}

TEST_F(Selection, InsideTheHighlightPressesGoToTheSelectionImage) {
    load(1, 44100, 44100);
    Mouse::down(pane(), Qt::LeftButton, 1800);
    Mouse::move(pane(), Qt::LeftButton, 3600);
    Mouse::up(pane(), Qt::LeftButton, 3600);
    // The image's x is a pane x. Near the right edge inside grabs it; near the left, that.
    Mouse::down(mark(), Qt::RightButton, 3550);
    EXPECT_TRUE(st().RightEdgeDrag);
    Mouse::move(mark(), Qt::RightButton, 4000);
    expectSameHighlight(1800, 2200);
    Mouse::up(mark(), Qt::RightButton, 4000);
    EXPECT_FALSE(st().RightEdgeDrag);
    Mouse::down(mark(), Qt::RightButton, 1840);
    EXPECT_TRUE(st().LeftEdgeDrag);
    Mouse::up(mark(), Qt::RightButton, 1840);
    // A left press inside starts a new selection and its drag extends it, as outside.
    log.clear();
    Mouse::down(mark(), Qt::LeftButton, 2700);
    Mouse::move(mark(), Qt::LeftButton, 3000);
    expectSameHighlight(2700, 300);
    EXPECT_EQ(log.events, (std::vector<std::string>{"SelectedPosition 13230 44099 300 1000",
                                                    "SelectedPosition 13230 14700 300 333"}));
}

TEST_F(Selection, ARightMoveAtTheLastDragPositionOnlyShowsTheImages) {
    load(1, 44100, 44100);
    Mouse::down(pane(), Qt::LeftButton, 1800);
    Mouse::move(pane(), Qt::LeftButton, 3600);
    Mouse::up(pane(), Qt::LeftButton, 3600);
    Mouse::down(pane(), Qt::RightButton, 1770);
    Mouse::move(pane(), Qt::RightButton, 900);
    EXPECT_EQ(st().LastDragX, 900);
    log.clear();
    mark()->setVisible(false);
    Mouse::move(pane(), Qt::RightButton, 900);
    EXPECT_TRUE(mark()->Visible());
    EXPECT_TRUE(log.events.empty());
}

TEST_F(Selection, TheRightPaneStartsSelectionsAndItsHighlightTakesLeftPresses) {
    load(2, 44100, 44100);
    auto* right = elementsOf(c).picRight;
    Mouse::down(right, Qt::LeftButton, 4500);
    EXPECT_EQ(log.events, std::vector<std::string>{"SelectedPosition 22050 44099 500 1000"});
    Mouse::move(right, Qt::LeftButton, 6300);
    Mouse::up(right, Qt::LeftButton, 6300);
    log.clear();
    Mouse::down(right, Qt::RightButton, 6330); // no right-button edges on the right pane
    EXPECT_FALSE(st().RightEdgeDrag);
    EXPECT_TRUE(log.events.empty());
    expectSameHighlight(4500, 1800);
    Mouse::down(elementsOf(c).picRightRangeMark, Qt::LeftButton, 5000);
    EXPECT_EQ(log.events, std::vector<std::string>{"SelectedPosition 24500 44099 556 1000"});
    expectSameHighlight(5000, 0);
}

TEST_F(Selection, BeforeAGraphIsLoadedPressesAreIgnored) {
    c.setSizeTwips(9000, 2605);
    ASSERT_EQ(c.Init(), 0);
    Mouse::down(pane(), Qt::LeftButton, 4500);
    EXPECT_FALSE(elementsOf(c).picLeftRange->Visible());
    EXPECT_TRUE(log.events.empty());
}

TEST_F(Selection, TimesComeFromTheFramesNotFromWholeSeconds) {
    load(1, 8000, 19200); // 2.4 s, which FileInfo rounds to 2
    EXPECT_EQ(st().GraphSeconds, 2);
    EXPECT_EQ(st().PlayToMs, 2400);
    Mouse::down(pane(), Qt::LeftButton, 4500);
    EXPECT_EQ(log.events, std::vector<std::string>{"SelectedPosition 9600 19199 1200 2400"});
    // The last 0.4 s can be selected too.
    Mouse::down(pane(), Qt::LeftButton, 8250);
    Mouse::move(pane(), Qt::LeftButton, 8625);
    EXPECT_EQ(log.events.back(), "SelectedPosition 17600 18400 2200 2300");
    // A file shorter than half a second has its own end.
    writeFile(dir.file("short.wav"), pcmWav(1, 8000, 16, std::vector<std::uint8_t>(4800)));
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("short.wav"))), 0);
    EXPECT_EQ(st().PlayToMs, 300);
    EXPECT_EQ(st().SelEndMs, 300);
}

TEST_F(Selection, ANewFileNeverInheritsTheLastFilesSelection) {
    load(1, 1000, 60000); // 60 s
    Mouse::down(pane(), Qt::LeftButton, 6000);
    Mouse::move(pane(), Qt::LeftButton, 7500);
    ASSERT_EQ(log.events.back(), "SelectedPosition 40000 50000 40000 50000");
    // A 5 s file: the selection is the whole of it, and so are the zoom and the clicks.
    writeFile(dir.file("b.wav"), pcmWav(1, 8000, 16, std::vector<std::uint8_t>(80000)));
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("b.wav"))), 0);
    EXPECT_EQ(st().SelStartSample, 0);
    EXPECT_EQ(st().SelEndSample, 39999);
    EXPECT_EQ(st().SelSampleCount, 40000);
    EXPECT_EQ(st().SelStartMs, 0);
    EXPECT_EQ(st().SelEndMs, 5000);
    EXPECT_EQ(st().PlayFromMs, 0);
    EXPECT_EQ(st().PlayToMs, 5000);
    c.ZoomIn();
    EXPECT_EQ(st().ViewStartSample, 0);
    EXPECT_EQ(st().ViewSampleCount, 40000);
    log.clear();
    Mouse::down(pane(), Qt::LeftButton, 4500);
    EXPECT_EQ(log.events, std::vector<std::string>{"SelectedPosition 20000 39999 2500 5000"});
    // A file that cannot be shown leaves no selection at all.
    c.OpenGraph(QString::fromStdString(dir.file("missing.wav")));
    EXPECT_EQ(st().SelSampleCount, 0);
    EXPECT_EQ(st().SelEndSample, 0);
    EXPECT_EQ(st().PlayToMs, 0);
}

TEST_F(Selection, RightButtonEdgeDragsStopAtThePaneEndsHoweverFar) {
    load(1, 44100, 44100);
    Mouse::down(pane(), Qt::LeftButton, 1800);
    Mouse::move(pane(), Qt::LeftButton, 3600);
    Mouse::up(pane(), Qt::LeftButton, 3600);
    Mouse::down(pane(), Qt::RightButton, 3630);
    Mouse::move(pane(), Qt::RightButton, 90000);
    EXPECT_EQ(log.events.back(), "SelectedPosition 8820 44099 200 1000");
    expectSameHighlight(1800, 7200);
    Mouse::up(pane(), Qt::RightButton, 90000);
    Mouse::down(pane(), Qt::RightButton, 1770);
    Mouse::move(pane(), Qt::RightButton, -90000);
    EXPECT_EQ(log.events.back(), "SelectedPosition 0 44099 0 1000");
    expectSameHighlight(0, 9000);
    Mouse::up(pane(), Qt::RightButton, -90000);
}
