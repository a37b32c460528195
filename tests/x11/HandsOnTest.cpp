// The mouse on the waveform as a person uses it, through the X server: drags either way
// and past the ends, left-button edge grabs in both lanes with the sizing pointer, the
// click's marker, and a highlight that is exactly what is played and saved.
#include "Examples/CommonDialog.h"
#include "tests/support/WavBuilder.h"
#include "tests/x11/ExampleWindow.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <cmath>

using namespace sonkara::test;

namespace {

using Hands = ExampleWindow;

// The frame drawn at a pane's logical x on the whole-file view of the 3 s tone over 8055
// twips (more frames than twips).
long frameAt(double x) {
    return long(std::floor(x * 15 * 132300 / 8055));
}

Qt::CursorShape shapeUnderPointer() {
    QWidget* w = QApplication::widgetAt(QCursor::pos());
    return w ? w->cursor().shape() : Qt::ArrowCursor;
}

} // namespace

TEST_F(Hands, ARightToLeftDragSelectsFromThePointerToThePress) {
    openTone();
    input.drag(pane(), {300, 50}, {100, 50}, 1, 8);
    expectTimeNear("lblTimeStart", 100);
    expectTimeNear("lblTimeEnd", 300);
    const auto shown = highlightOnScreen();
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->first, 100, 1);
    EXPECT_NEAR(shown->second, 300, 1);
    // Both lanes show the same.
    EXPECT_EQ(highlightOnScreen(widget("picRight")), shown);
}

TEST_F(Hands, AFastDragPastEitherEndStopsAtThatEnd) {
    openTone();
    // Four moves each way, the last well outside the pane.
    input.drag(pane(), {300, 50}, {pane()->width() + 60.0, 50}, 1, 4);
    EXPECT_EQ(number("lblSamplesEnd"), kFrames - 1);
    EXPECT_EQ(number("lblTimeEnd"), 3000);
    input.drag(pane(), {300, 50}, {-60, 50}, 1, 4);
    EXPECT_EQ(number("lblSamplesStart"), 0);
    EXPECT_EQ(number("lblTimeStart"), 0);
    const auto shown = highlightOnScreen();
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->first, 0, 1);
}

TEST_F(Hands, TheLeftButtonGrabsEitherEdgeInEitherLane) {
    const struct {
        const char* name;
        const char* lane;
        double press, to;
        bool left;
    } cases[] = {
        {"upper lane, left edge, just outside", "picLeft", 98, 60, true},
        {"upper lane, right edge, just inside", "picLeft", 298, 360, false},
        {"lower lane, left edge, just inside", "picRight", 102, 150, true},
        {"lower lane, right edge, just outside", "picRight", 302, 250, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openTone();
        select(100, 300);
        QWidget* lane = widget(c.lane);
        // Hovering over the edge shows the sizing pointer, before any press; away from it,
        // not.
        input.moveTo(lane, {200, 40});
        EXPECT_NE(shapeUnderPointer(), Qt::SizeHorCursor);
        input.moveTo(lane, {c.press, 40});
        EXPECT_EQ(shapeUnderPointer(), Qt::SizeHorCursor);
        input.drag(lane, {c.press, 40}, {c.to, 40}, 1, 6);
        expectTimeNear(c.left ? "lblTimeStart" : "lblTimeEnd", c.to);
        expectTimeNear(c.left ? "lblTimeEnd" : "lblTimeStart", c.left ? 300 : 100);
        const auto shown = highlightOnScreen();
        ASSERT_TRUE(shown);
        EXPECT_NEAR(c.left ? shown->first : shown->second, c.to, 1);
    }
}

TEST_F(Hands, AClickShowsAMarkerInEveryLaneAndStopsPlayback) {
    openTone();
    input.click(pane(), {200, 40});
    for (const char* lane : {"picLeft", "picRight"}) {
        const auto marker = highlightOnScreen(widget(lane));
        ASSERT_TRUE(marker) << lane;
        EXPECT_NEAR(marker->first, 200, 1) << lane;
        EXPECT_LE(marker->second - marker->first, 1.01) << lane << ": a line, not a range";
    }
    // Play runs from there; a click elsewhere stops it and takes the cursor away.
    input.click(widget("cmdPlay"), {10, 10});
    ASSERT_TRUE(RealInput::waitFor([&] { return cursorOnScreen().value_or(0) > 205; }));
    input.click(pane(), {450, 40});
    ASSERT_TRUE(RealInput::waitFor([&] { return !call("IsPlaying").toBool(); }));
    RealInput::settle(150);
    EXPECT_FALSE(cursorOnScreen());
    EXPECT_EQ(caption("lblStat"), "Ready.");
    const auto marker = highlightOnScreen();
    ASSERT_TRUE(marker);
    EXPECT_NEAR(marker->first, 450, 1);
}

// Played through ALSA's file plugin (SONKARA_X11_PLAYED names the recording).
using AlsaFile = ExampleWindow;

TEST_F(AlsaFile, TheHighlightIsExactlyWhatIsPlayedAndSaved) {
    const QString played = qEnvironmentVariable("SONKARA_X11_PLAYED");
    ASSERT_FALSE(played.isEmpty());
    QFile::remove(played);
    openTone();
    input.drag(pane(), {331, 50}, {117, 50}, 1, 7);
    const auto shown = highlightOnScreen();
    ASSERT_TRUE(shown);
    const long first = *number("lblSamplesStart"), last = *number("lblSamplesEnd");
    // The highlight begins at the column of the first frame and ends where the column
    // of the last begins.
    EXPECT_EQ(frameAt(shown->first), first);
    EXPECT_EQ(frameAt(shown->second), last);

    const auto tone16 = readFile(tone);
    const std::vector<std::uint8_t> sound(tone16.begin() + 44, tone16.end());
    const std::vector<std::uint8_t> want(sound.begin() + first * 4, sound.begin() + (last + 1) * 4);

    input.click(widget("cmdPlay"), {10, 10});
    ASSERT_TRUE(RealInput::waitFor([&] { return caption("lblStat") == "Ready."; }, 10000));
    RealInput::settle(100);
    EXPECT_EQ(readFile(played.toStdString()), want) << "played";

    const std::string out = dir.file("cut.wav");
    window->commonDialog().setAnswer(
        [&](auto, const auto&) { return std::optional<QString>(QString::fromStdString(out)); });
    input.click(widget("cmdSaveSelection"), {10, 10});
    ASSERT_TRUE(RealInput::waitFor([&] { return caption("lblStat") == "Ready."; }));
    const auto saved = readFile(out);
    ASSERT_GE(saved.size(), 46u);
    EXPECT_EQ(std::vector<std::uint8_t>(saved.begin() + 46, saved.end()), want) << "saved";
}

// On a screen of 1280 x 800 device pixels at scale 2.
using SmallScreen = ExampleWindow;

TEST_F(SmallScreen, TheWindowFitsAndTheControlGrowsWithIt) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect device = RealInput::deviceRect(window.get());
    EXPECT_LE(device.height(), 800);
    EXPECT_GE(device.top(), 0);
    EXPECT_LE(window->frameGeometry().bottom(), screen.bottom());
    // The content scrolls up and down, and none of its width is hidden behind the bar.
    QWidget* control = window->control();
    QWidget* form = widget("frmMain");
    QWidget* view = window->findChild<QScrollArea*>("frmMainScroll")->viewport();
    EXPECT_LE(form->width(), view->width());
    // Wider: the control widens with the window, and works there.
    const int before = control->width();
    window->resize(window->width() + 60, window->height());
    RealInput::settle(100);
    EXPECT_GT(control->width(), before + 30);
    EXPECT_LE(form->width(), view->width());
    openTone();
    select(100, 300);
    const auto shown = highlightOnScreen();
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->first, 100, 1);
}

TEST_F(Hands, TabAndAClickGiveTheControlTheKeysAndItsFocusFrame) {
    openTone();
    QWidget* control = window->control();
    QWidget* frame = control->findChild<QWidget*>("focusFrame");
    ASSERT_NE(frame, nullptr);
    // From the "..." button, Tab reaches the control.
    widget("cmdSelectPath")->setFocus();
    RealInput::settle(50);
    input.key("Tab");
    EXPECT_TRUE(control->hasFocus());
    EXPECT_TRUE(frame->isVisible());
    widget("txtWavFile")->setFocus();
    RealInput::settle(50);
    EXPECT_FALSE(frame->isVisible());
    input.click(pane(), {200, 40});
    EXPECT_TRUE(control->hasFocus());
    const long at = *number("lblSamplesStart");
    const long column = std::lround(double(kFrames) / pane()->width());
    const struct {
        const char* name;
        const char* key;
        std::vector<const char*> held;
        long first, last; // -1: not checked
    } keys[] = {
        {"Right, a column", "Right", {}, at + column, -1},
        {"Left, back", "Left", {}, at, -1},
        {"Ctrl+Right, a second", "Right", {"Control_L"}, at + 44100, -1},
        {"Shift+Left, from the anchor", "Left", {"Shift_L"}, at + 44100 - column, at + 44100},
        {"Shift+Home", "Home", {"Shift_L"}, 0, at + 44100},
        {"Shift+End", "End", {"Shift_L"}, at + 44100, kFrames - 1},
        {"Ctrl+A", "a", {"Control_L"}, 0, kFrames - 1},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        input.chord(k.key, k.held);
        const long first = *number("lblSamplesStart");
        EXPECT_NEAR(double(first), double(k.first), 1);
        if (k.last >= 0) {
            EXPECT_NEAR(double(*number("lblSamplesEnd")), double(k.last), 1);
        }
    }
    // Space plays and stops; the zoom keys zoom around the position.
    input.key("Home");
    input.key("space");
    EXPECT_TRUE(RealInput::waitFor([&] { return call("IsPlaying").toBool(); }));
    input.key("Escape");
    EXPECT_TRUE(RealInput::waitFor([&] { return !call("IsPlaying").toBool(); }));
    input.chord("plus", {"Shift_L"});
    EXPECT_EQ(call("ViewEndTime", {}, 2).toInt(), 1500);
    EXPECT_EQ(number("lblSamplesEnd"), 66149) << "the position plays to the end of the view";
    input.key("minus");
    EXPECT_EQ(call("ViewStartTime", {}, 2).toInt(), 0);
    EXPECT_EQ(call("ViewEndTime", {}, 2).toInt(), 3000);
    EXPECT_EQ(number("lblSamplesEnd"), kFrames - 1);
    RealInput::settle(100);
    EXPECT_FALSE(window->control()->findChild<QWidget*>("viewScrollBar")->isVisible());
}

TEST_F(Hands, TheWheelZoomsWithCtrlAndScrollsAndTheScrollBarFollows) {
    openTone();
    QWidget* control = window->control();
    QWidget* bar = control->findChild<QWidget*>("viewScrollBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    // Two notches with Ctrl over three quarters of the pane: half the view, that point
    // where it was.
    const double x = pane()->width() * 0.75;
    input.moveTo(pane(), {x, 40});
    input.wheel(4, 2, {"Control_L"});
    const int start = call("ViewStartTime", {}, 2).toInt(),
              end = call("ViewEndTime", {}, 2).toInt();
    EXPECT_NEAR(end - start, 1500, 2);
    EXPECT_NEAR(start + 0.75 * (end - start), 2250, 15);
    RealInput::settle(50);
    EXPECT_TRUE(bar->isVisible());
    // The panes keep their place; the bar lies under them.
    EXPECT_GE(bar->mapTo(control, QPoint(0, 0)).y(),
              widget("picMain")->mapTo(control, QPoint(0, widget("picMain")->height())).y());
    // The wheel scrolls a tenth of the view a notch; a horizontal wheel too.
    input.wheel(5, 2);
    EXPECT_NEAR(call("ViewStartTime", {}, 2).toInt(), start + 300, 2);
    input.wheel(6, 1);
    EXPECT_NEAR(call("ViewStartTime", {}, 2).toInt(), start + 150, 2);
    // Dragging the bar's handle to its left end shows the file's start.
    input.drag(bar, {bar->width() * (start + 150) / 3000.0 + 30, bar->height() / 2.0},
               {0, bar->height() / 2.0}, 1, 6);
    EXPECT_EQ(call("ViewStartTime", {}, 2).toInt(), 0);
    // A selection made in the zoomed view is drawn where it was made.
    select(100, 300);
    const auto shown = highlightOnScreen();
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->first, 100, 1);
    EXPECT_NEAR(shown->second, 300, 1);
    input.key("0");
    EXPECT_EQ(call("ViewEndTime", {}, 2).toInt(), 3000);
    RealInput::settle(50);
    EXPECT_FALSE(bar->isVisible());
}
