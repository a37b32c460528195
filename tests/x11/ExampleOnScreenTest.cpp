// The example window on a real X server, driven by pointer and keyboard input that goes
// through the window system: what a person at the screen gets, checked on the screen's
// pixels and on the values the window shows.
#include "tests/support/WavBuilder.h"
#include "tests/x11/ExampleWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstring>

using namespace sonkara::test;

namespace {

using Pane = ExampleWindow;

} // namespace

TEST_F(Pane, ALeftDragSelectsWhatThePointerCrossed) {
    openTone();
    EXPECT_FALSE(highlightOnScreen());
    select(100, 300);
    expectTimeNear("lblTimeStart", 100);
    expectTimeNear("lblTimeEnd", 300);
    const auto shown = highlightOnScreen();
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->first, 100, 1);
    EXPECT_NEAR(shown->second, 300, 1);
}

// Each edge, grabbed with the right button inside and just outside the selection, follows
// every move of the pointer to the release.
struct EdgeCase {
    const char* name;
    double press;              // pane x of the right press
    std::vector<double> moves; // pane x of each move
    const char* label;         // the caption that follows the edge
    bool left;                 // which edge moves
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

class EdgeGrab : public ExampleWindow, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeGrab, FollowsEveryMoveToTheRelease) {
    const EdgeCase& c = GetParam();
    openTone();
    select(100, 300);
    auto* path = window->findChild<QLineEdit*>("txtWavFile");
    input.moveTo(pane(), {c.press, 50});
    input.press(3);
    for (double x : c.moves) {
        input.moveTo(pane(), {x, 50});
        expectTimeNear(c.label, x);
    }
    input.release(3);
    const auto shown = highlightOnScreen();
    ASSERT_TRUE(shown);
    const double edge = c.moves.back();
    EXPECT_NEAR(c.left ? shown->first : shown->second, edge, 1);
    EXPECT_NEAR(c.left ? shown->second : shown->first, c.left ? 300 : 100, 1)
        << "the other edge stays";
    // The keyboard focus stays out of the path box, whose text would be typed over.
    EXPECT_FALSE(path->hasFocus());
    EXPECT_TRUE(path->selectedText().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Edges, EdgeGrab,
    ::testing::Values(EdgeCase{"LeftInside", 102, {98, 90, 80, 70, 60, 50}, "lblTimeStart", true},
                      EdgeCase{"LeftOutside", 98, {94, 85, 72, 61, 40}, "lblTimeStart", true},
                      EdgeCase{"RightInside", 297, {305, 320, 340, 370, 400}, "lblTimeEnd", false},
                      EdgeCase{"RightOutside", 302, {310, 290, 260, 240}, "lblTimeEnd", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pane, ALeftDragFromInsideTheSelectionMakesANewOne) {
    openTone();
    select(100, 300);
    select(200, 260);
    expectTimeNear("lblTimeStart", 200);
    expectTimeNear("lblTimeEnd", 260);
    const auto shown = highlightOnScreen();
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->first, 200, 1);
    EXPECT_NEAR(shown->second, 260, 1);
}

TEST_F(Pane, PlayPauseResumeAndStopOnTheNullDevice) {
    openTone();
    EXPECT_FALSE(cursorOnScreen());
    input.click(widget("cmdPlay"), {10, 10});
    ASSERT_TRUE(RealInput::waitFor([&] { return call("IsPlaying").toBool(); }));
    // The cursor shows what has been heard: it moves while playing...
    ASSERT_TRUE(RealInput::waitFor([&] { return cursorOnScreen().value_or(0) > 5; }));
    const double a = *cursorOnScreen();
    ASSERT_TRUE(RealInput::waitFor([&] { return cursorOnScreen().value_or(0) > a + 5; }));
    // ...stands while paused...
    input.click(widget("cmdPause"), {10, 10});
    EXPECT_TRUE(call("IsPausedOut").toBool());
    EXPECT_EQ(caption("lblStat"), "Paused.");
    EXPECT_EQ(qobject_cast<QPushButton*>(widget("cmdPause"))->text(), "Res&ume");
    RealInput::settle(150);
    const auto paused = cursorOnScreen();
    ASSERT_TRUE(paused);
    RealInput::settle(400);
    EXPECT_EQ(cursorOnScreen(), paused);
    // ...and goes on from there.
    input.click(widget("cmdPause"), {10, 10});
    EXPECT_FALSE(call("IsPausedOut").toBool());
    EXPECT_EQ(caption("lblStat"), "Playing.");
    ASSERT_TRUE(RealInput::waitFor([&] { return cursorOnScreen().value_or(0) > *paused + 5; }));
    input.click(widget("cmdStop"), {10, 10});
    ASSERT_TRUE(RealInput::waitFor([&] { return caption("lblStat") == "Ready."; }));
    EXPECT_FALSE(call("IsPlaying").toBool());
    EXPECT_FALSE(cursorOnScreen());
}

TEST_F(Pane, ZoomShowsTheSelectionAndRestoreTheWholeFile) {
    openTone();
    // The drag gives the control the focus, and its frame; so it has them here too.
    window->control()->setFocus();
    RealInput::settle(50);
    const QRect r = RealInput::deviceRect(pane());
    const QImage whole = RealInput::screen().copy(r);
    select(100, 300);
    input.click(widget("cmdZoom"), {10, 10});
    // A zoom shows the selected stretch across the pane, with no selection on it.
    EXPECT_TRUE(RealInput::waitFor([&] { return !highlightOnScreen(); }));
    EXPECT_NE(RealInput::screen().copy(r), whole);
    input.click(widget("cmdRestore"), {10, 10});
    EXPECT_TRUE(RealInput::waitFor([&] { return RealInput::screen().copy(r) == whole; }));
}

TEST_F(Pane, SaveThroughTheDialogWritesTheSelectionUnderANameWithWavAdded) {
    openTone();
    select(100, 300);
    const long first = *number("lblSamplesStart"), last = *number("lblSamplesEnd");
    const QString typed = QString::fromStdString(dir.file("cut"));
    // The dialog runs its own event loop inside the click: answer it from there, once
    // it is up.
    bool answering = false, answered = false;
    QString openedIn, title;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (answering || !dialog)
            return;
        openedIn = dialog->directory().absolutePath();
        title = dialog->windowTitle();
        answering = true;
        RealInput::settle(200);
        input.type(typed);
        input.key("Return");
        answered = true;
    });
    watch.start(50);
    input.click(widget("cmdSaveSelection"), {10, 10});
    ASSERT_TRUE(RealInput::waitFor([&] { return answered && caption("lblStat") == "Ready."; }));
    // The dialog opened in the folder of the file on show, under its own title.
    EXPECT_EQ(openedIn, QFileInfo(QString::fromStdString(tone)).absolutePath());
    EXPECT_EQ(title, "Save selection as");
    QFile saved(typed + ".wav");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << saved.fileName().toStdString();
    const QByteArray bytes = saved.readAll();
    ASSERT_EQ(bytes.left(4), "RIFF");
    const qsizetype data = bytes.indexOf("data");
    ASSERT_GT(data, 0);
    quint32 size = 0;
    std::memcpy(&size, bytes.constData() + data + 4, 4);
    EXPECT_EQ(qsizetype(data + 8 + size), bytes.size());
    // It holds exactly the frames shown, and is the file the control saves for them when
    // called directly.
    EXPECT_EQ(size / 4, quint32(last - first + 1));
    const QString direct = QString::fromStdString(dir.file("direct.wav"));
    call("OpenFile", {QString::fromStdString(tone)});
    call("Destination", {direct}, 4);
    call("SaveFromSample", {int(first)}, 4);
    call("SaveSampleCount", {int(last - first + 1)}, 4);
    call("SaveSelection");
    QFile reference(direct);
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
    EXPECT_EQ(reference.readAll(), bytes);
}

TEST_F(Pane, FailuresAreNamedInTheStatusLine) {
    openTone();
    // A path typed into the box and Enter: a file the control rejects clears the labels.
    writeFile(dir.file("wide.wav"), pcmWav(9, 44100, 16, std::vector<std::uint8_t>(18000)));
    writeFile(dir.file("broken.wav"), std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 4, 0});
    const struct {
        const char* file;
        const char* status;
    } cases[] = {{"missing.wav", "Error 53: File not found"},
                 {"wide.wav", "Error 52: Error channels..."},
                 {"broken.wav", "Error "}};
    auto* path = window->findChild<QLineEdit*>("txtWavFile");
    for (const auto& c : cases) {
        openTone();
        input.click(path, {20, 10});
        path->selectAll();
        input.type(QString::fromStdString(dir.file(c.file)));
        input.key("Return");
        EXPECT_TRUE(caption("lblStat").startsWith(c.status))
            << c.file << ": " << caption("lblStat").toStdString();
        EXPECT_EQ(caption("lblNumOfSamples"), "") << c.file;
        EXPECT_EQ(caption("lblInfoSamples"), "") << c.file;
        EXPECT_FALSE(caption("lblStat").contains("Error 0")) << c.file;
    }
}

// Without a device that opens (SONKARA_AUDIO_DRIVER=none), Play says so.
using NoDevice = ExampleWindow;

TEST_F(NoDevice, PlaySaysThatNoDeviceOpened) {
    openTone();
    input.click(widget("cmdPlay"), {10, 10});
    EXPECT_EQ(caption("lblStat"), "No audio device could be opened for playback.");
    EXPECT_FALSE(call("IsPlaying").toBool());
}
