// The window's handlers of the control's events, with the real control: its events are
// raised as the control raises them and its GetSecondsAsTimeString words the times.
#include "tests/acm/SoxTool.h"
#include "tests/examples/RealForm.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include "Examples/CommonDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <functional>

using namespace sonkara::test;

namespace {

// Drives the example window from both sides and reads back what its labels, buttons and progress
// bar show. Some tests raise the control's events with chosen arguments through raise(), which
// isolates the handlers; others open real WAV files, click buttons and send keys, so that the
// control raises its own events. call() asks the control for its state independently of the
// captions. Captions are compared right after an action returns, except where playback has to end
// first, which needs the event loop to run.
class Handlers : public RealForm {
protected:
    QString caption(const char* name) {
        auto* l = child<QLabel>(name);
        return l ? l->text() : QString();
    }
    // The event is invoked by name, so the Q_ARG types must match its signature exactly; the
    // arguments left at their empty defaults are not passed. DirectConnection runs it before
    // raise() returns, which lets the tests read the captions without waiting.
    void raise(const char* event, QGenericArgument a = {}, QGenericArgument b = {},
               QGenericArgument c = {}, QGenericArgument d = {}, QGenericArgument e = {}) {
        ASSERT_TRUE(QMetaObject::invokeMethod(window->control(), event, Qt::DirectConnection, a, b,
                                              c, d, e))
            << event;
    }
    // A member of the control by name, as a late-bound host calls it.
    QVariant call(const char* member) {
        // The id is looked up by name on each call, so this helper does not depend on the
        // example's own constants.
        QVariantList info;
        QMetaObject::invokeMethod(window->control(), "TypeInfo", Qt::DirectConnection,
                                  Q_RETURN_ARG(QVariantList, info));
        for (const QVariant& m : info) {
            if (m.toMap()["name"].toString() != member)
                continue;
            QVariantMap reply;
            QMetaObject::invokeMethod(
                window->control(), "Invoke", Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, reply),
                Q_ARG(int, m.toMap()["dispId"].toInt()), Q_ARG(int, 1), Q_ARG(QVariantList, {}));
            // A reply without an "error" entry reads as 0, which counts as success.
            EXPECT_EQ(reply.value("error").toInt(), 0) << member;
            return reply.value("value");
        }
        // The failure is recorded without ending the test; the invalid QVariant returned then
        // reads as false in toBool().
        ADD_FAILURE() << member << " is not in the type library";
        return {};
    }
    // Takes the first and last frame, then the same two ends in milliseconds, the order
    // SelectionCase lists them in.
    void selectedPosition(int s0, int s1, int t0, int t1) {
        raise("SelectedPosition", Q_ARG(int, s0), Q_ARG(int, s1), Q_ARG(int, t0), Q_ARG(int, t1));
    }
};

} // namespace

TEST_F(Handlers, FileInfoFillsTheFileRowsAndSelectsTheWholeFile) {
    // The arguments are rate, bits, channels, whole seconds and frames. They agree with each
    // other: 164184300 / 44100 = 3723 s, which is 1:02:03.
    raise("FileInfo", Q_ARG(int, 44100), Q_ARG(int, 16), Q_ARG(int, 2), Q_ARG(int, 3723),
          Q_ARG(int, 164184300));
    EXPECT_EQ(caption("lblInfoSamples"), "44100");
    // Only the event was raised and no file is open, so nothing tells how the samples are coded
    // and the bits stand alone.
    EXPECT_EQ(caption("lblInfoBits"), "16");
    EXPECT_EQ(caption("lblInfoChannels"), "2");
    EXPECT_EQ(caption("lblNumOfSamples"), "164184300");
    EXPECT_EQ(caption("lblLength"), "1:02:03");
    // A new file is selected whole: no row keeps the last file's selection.
    EXPECT_EQ(caption("lblTimeStart"), "0 [0:00:00]");
    EXPECT_EQ(caption("lblTimeEnd"), "3723000 [1:02:03]"); // from the frames, in ms
    EXPECT_EQ(caption("lblSamplesStart"), "0");
    // The end is the last frame's index, one less than the frame count, because both ends belong
    // to the selection.
    EXPECT_EQ(caption("lblSamplesEnd"), "164184299");
    EXPECT_EQ(caption("lblSelection"), "3723000 [1:02:03]");
    // Value labels grow and shrink with their text.
    EXPECT_EQ(child("lblTimeEnd")->size(), child("lblTimeEnd")->sizeHint());
}

// One reported selection and the captions it must produce.
struct SelectionCase {
    int samplesStart, samplesEnd, msStart, msEnd;
    const char* timeStart;
    const char* timeEnd;
    const char* selection;
};

TEST_F(Handlers, SelectedPositionShowsSamplesAndTimesRoundedToEvenSeconds) {
    // The selection's length is rounded by itself, not taken from the rounded ends: 500 to 3500 ms
    // shows 0:00:00 and 0:00:04, yet its length of 3000 ms shows 0:00:03 and not 0:00:04.
    const SelectionCase cases[] = {
        {66150, 176400, 1500, 4000, "1500 [0:00:02]", "4000 [0:00:04]", "2500 [0:00:02]"},
        {0, 66105, 0, 1499, "0 [0:00:00]", "1499 [0:00:01]", "1499 [0:00:01]"},
        {0, 66150, 0, 1500, "0 [0:00:00]", "1500 [0:00:02]", "1500 [0:00:02]"},
        {22050, 154350, 500, 3500, "500 [0:00:00]", "3500 [0:00:04]", "3000 [0:00:03]"},
        {0, 161450100, 0, 3661000, "0 [0:00:00]", "3661000 [1:01:01]", "3661000 [1:01:01]"},
    };
    // The rows go to the same window one after another, so each report must also replace the
    // captions of the one before.
    for (const auto& c : cases) {
        selectedPosition(c.samplesStart, c.samplesEnd, c.msStart, c.msEnd);
        EXPECT_EQ(caption("lblSamplesStart"), QString::number(c.samplesStart));
        EXPECT_EQ(caption("lblSamplesEnd"), QString::number(c.samplesEnd));
        EXPECT_EQ(caption("lblTimeStart"), c.timeStart);
        EXPECT_EQ(caption("lblTimeEnd"), c.timeEnd);
        EXPECT_EQ(caption("lblSelection"), c.selection);
    }
}

TEST_F(Handlers, ProgressMovesTheBarAndTheEndsOfSavesAndPlayShowInTheStatusLine) {
    raise("Progress", Q_ARG(int, 37));
    EXPECT_EQ(child<QProgressBar>("ProgressBar1")->value(), 37);
    EXPECT_EQ(caption("lblStat"), "Saving 37 %.");
    raise("Aborted");
    EXPECT_EQ(caption("lblStat"), "Aborted.");
    // The status label has to be resized whenever its text changes, or a longer message would be
    // cut off.
    EXPECT_EQ(child("lblStat")->size(), child("lblStat")->sizeHint());
    EXPECT_EQ(child<QProgressBar>("ProgressBar1")->value(), 0);
    // The bar is filled first, so that finding it at 0 after Done proves a reset.
    raise("Progress", Q_ARG(int, 100));
    raise("Done");
    EXPECT_EQ(caption("lblStat"), "Ready.");
    // The bar is empty again once the save has ended.
    EXPECT_EQ(child<QProgressBar>("ProgressBar1")->value(), 0);
    // Playback that ends, stopped or played out, leaves nothing playing.
    raise("DonePlay");
    EXPECT_EQ(caption("lblStat"), "Ready.");
}

TEST_F(Handlers, AFileTheControlRejectsIsNamedInTheStatusLineAndClearsTheLabels) {
    TempDir dir;
    window->openWavFile(QString::fromStdString(dir.file("missing.wav")));
    EXPECT_EQ(caption("lblInfoSamples"), "");
    EXPECT_EQ(caption("lblStat"), "Error 53: File not found");
    // The path stays in the edit field although the file could not be opened.
    EXPECT_EQ(child<QLineEdit>("txtWavFile")->text(),
              QString::fromStdString(dir.file("missing.wav")));
    // A good file, then one the graph cannot show (nine channels): nothing of the first
    // stays.
    writeFile(dir.file("mono.wav"), pcmWav(1, 8000, 8, std::vector<std::uint8_t>(20000, 0x80)));
    // A frame is 9 channels of 2 bytes, so 36000 bytes are 2000 whole frames; the channel count is
    // what gets the file rejected.
    writeFile(dir.file("deep.wav"), pcmWav(9, 8000, 16, std::vector<std::uint8_t>(36000)));
    window->openWavFile(QString::fromStdString(dir.file("mono.wav")));
    // Without this the empty captions below would prove nothing, since they could have been empty
    // all along.
    ASSERT_EQ(caption("lblInfoSamples"), "8000");
    window->openWavFile(QString::fromStdString(dir.file("deep.wav")));
    EXPECT_EQ(caption("lblInfoSamples"), "");
    EXPECT_EQ(caption("lblTimeEnd"), "");
    EXPECT_EQ(caption("lblStat"), "Error 52: Error channels...");
}

TEST_F(Handlers, OpeningAFileShowsWhatTheControlReadFromIt) {
    TempDir dir;
    // 20000 one-byte frames at 8000 per second last 2500 ms, a tie that the caption rounds to the
    // even 2 seconds.
    writeFile(dir.file("mono.wav"), pcmWav(1, 8000, 8, std::vector<std::uint8_t>(20000, 0x80)));
    writeFile(dir.file("stereo.wav"), pcmWav(2, 44100, 16, std::vector<std::uint8_t>(132300 * 4)));
    window->openWavFile(QString::fromStdString(dir.file("mono.wav")));
    EXPECT_EQ(caption("lblInfoSamples"), "8000");
    EXPECT_EQ(caption("lblInfoBits"), "8 (PCM)");
    EXPECT_EQ(caption("lblInfoChannels"), "1");
    EXPECT_EQ(caption("lblNumOfSamples"), "20000");
    EXPECT_EQ(caption("lblTimeEnd"), "2500 [0:00:02]");

    // The second file goes in by way of the edit field and the refresh button, which must lead to
    // the same captions as openWavFile.
    child<QLineEdit>("txtWavFile")->setText(QString::fromStdString(dir.file("stereo.wav")));
    child<QPushButton>("cmdRefresh")->click();
    EXPECT_EQ(caption("lblInfoSamples"), "44100");
    EXPECT_EQ(caption("lblInfoChannels"), "2");
    EXPECT_EQ(caption("lblNumOfSamples"), "132300");
    EXPECT_EQ(caption("lblLength"), "0:00:03");

    // How the samples are coded shows beside their bits.
    const struct {
        std::uint16_t tag, bits;
        const char* caption;
    } coded[] = {{1, 24, "24 (PCM)"}, {7, 8, "8 (mu-law)"}, {3, 32, "32 (IEEE float)"}};
    for (const auto& c : coded) {
        const std::string name = dir.file("coded" + std::to_string(c.tag) + ".wav");
        // 8000 * bits / 8 bytes are one second of mono whatever the sample width, for example
        // 24000 bytes at 24 bits, so each file ends at 1000 ms.
        WavBuilder()
            .fmt(c.tag, 1, 8000, c.bits)
            .data(std::vector<std::uint8_t>(8000u * c.bits / 8))
            .write(name);
        window->openWavFile(QString::fromStdString(name));
        EXPECT_EQ(caption("lblInfoBits"), c.caption);
        EXPECT_EQ(caption("lblTimeEnd"), "1000 [0:00:01]");
    }
}

TEST_F(Handlers, SavingTheSelectionWritesItsStretchAndReportsTheEnd) {
    TempDir dir;
    // One second of 8 kHz 8-bit mono is 8000 bytes; five seconds in all.
    std::vector<std::uint8_t> sound(40000);
    // Each second holds one constant value, 20, 60, 100, 140 and 180, so a stretch taken from the
    // wrong second cannot compare equal.
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<std::uint8_t>(i / 8000 * 40 + 20);
    writeFile(dir.file("in.wav"), pcmWav(1, 8000, 8, sound));
    window->openWavFile(QString::fromStdString(dir.file("in.wav")));
    selectedPosition(8000, 24000, 1000, 3000);
    const std::string out = dir.file("cut.wav");
    // The preset answer takes the place of a dialog that would wait for a user. It refers to out,
    // which must therefore outlive the click.
    window->commonDialog().setAnswer(
        [&](auto, const auto&) { return std::optional<QString>(QString::fromStdString(out)); });
    // Nothing waits after this click: the save has to be complete, and the file readable, when it
    // returns.
    child<QPushButton>("cmdSaveSelection")->click();

    EXPECT_EQ(child<QProgressBar>("ProgressBar1")->value(), 0);
    EXPECT_EQ(caption("lblStat"), "Ready.");
    const std::vector<std::uint8_t> saved = splitWav(readFile(out)).data;
    // Exactly the frames reported, 8000 to 24000, both included.
    ASSERT_EQ(saved.size(), 16001u);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), sound.begin() + 8000));
}

TEST_F(Handlers, PauseTogglesAPlayingControlAndPlayEndsWithDonePlay) {
    // The null device plays at the pace of the sound, with no sound card.
    ::setenv("SONKARA_AUDIO_DRIVER", "null", 1);
    TempDir dir;
    writeFile(dir.file("short.wav"), pcmWav(1, 8000, 8, std::vector<std::uint8_t>(2400, 0x80)));
    window->openWavFile(QString::fromStdString(dir.file("short.wav")));
    auto* pause = child<QPushButton>("cmdPause");
    child<QPushButton>("cmdPlay")->click();
    ASSERT_TRUE(call("IsPlaying").toBool());
    EXPECT_EQ(caption("lblStat"), "Playing.");
    // The same button pauses and resumes, and its text names what the next click will do.
    pause->click();
    EXPECT_TRUE(call("IsPausedOut").toBool());
    EXPECT_EQ(caption("lblStat"), "Paused.");
    EXPECT_EQ(pause->text(), "Res&ume");
    pause->click();
    EXPECT_FALSE(call("IsPausedOut").toBool());
    EXPECT_EQ(caption("lblStat"), "Playing.");
    EXPECT_EQ(pause->text(), "Pa&use");
    // 300 ms of sound: the device closes and the status line says so.
    EXPECT_TRUE(QTest::qWaitFor([&] { return caption("lblStat") == "Ready."; }, 10000));
    // Playback has already ended by itself here, so this also covers stopping a control that is
    // not playing.
    child<QPushButton>("cmdStop")->click();
    EXPECT_FALSE(call("IsPlaying").toBool());
}

// Each step of a session, and what the window then says: nothing it shows outlives the
// truth it told.
TEST_F(Handlers, TheWindowTellsTheTruthThroughASession) {
    ::setenv("SONKARA_AUDIO_DRIVER", "null", 1);
    TempDir dir;
    std::vector<std::uint8_t> sound(80000); // 10 s of 8 kHz 8-bit mono
    // Neighbouring frames differ by 7 or 8 modulo 256, and the pattern shifts by one every 256
    // frames, so a saved stretch that is a single frame off does not match.
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const std::string good = dir.file("good.wav"), bad = dir.file("bad.wav");
    writeFile(good, pcmWav(1, 8000, 8, sound));
    writeFile(bad, pcmWav(9, 8000, 16, std::vector<std::uint8_t>(1800))); // nine channels
    QWidget* pane = window->control()->findChild<QWidget*>("picLeft");
    ASSERT_NE(pane, nullptr);
    auto* pause = child<QPushButton>("cmdPause");
    std::vector<std::pair<sonkara::example::CommonDialog::Kind, QString>> dialogs;
    // The answer names the file currently on show, so the save overwrites its own source. Each
    // request is recorded, to check afterwards how many dialogs opened and in which folder.
    window->commonDialog().setAnswer([&](auto kind, const auto& d) {
        dialogs.push_back({kind, d.InitDir()});
        return std::optional<QString>(QString::fromStdString(good));
    });
    // Sends the release as well, at the same point, so it is a whole click with no drag that could
    // select a stretch.
    auto press = [&](double x) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, 10), pane->mapToGlobal(QPointF(x, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &e);
        QMouseEvent u(QEvent::MouseButtonRelease, QPointF(x, 10), pane->mapToGlobal(QPointF(x, 10)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &u);
    };
    const double half = pane->width() / 2.0;
    // The event goes straight to the control, so the result does not depend on which widget has
    // the focus.
    auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(window->control(), &e);
    };
    // Which frame a click lands on depends on the pane's width, so it is read from the window and
    // not assumed.
    long clickedFrame = 0;

    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::pair<const char*, QString>> captions; // "" names the status line
    };
    // The steps form one session: each starts from the state the previous one left, so their order
    // matters. After zooming, the position at 5000 ms and the view's end at 7500 ms make a
    // selection of 2500 ms; 7.5 s shows as 8 and 2.5 s as 2, both ties to even.
    const Step steps[] = {
        {"a good file",
         [&] { window->openWavFile(QString::fromStdString(good)); },
         {{"lblStat", "Ready."},
          {"lblInfoSamples", "8000"},
          {"lblSamplesEnd", "79999"},
          {"lblSelection", "10000 [0:00:10]"}}},
        {"a file the graph cannot show",
         [&] { window->openWavFile(QString::fromStdString(bad)); },
         {{"lblStat", "Error 52: Error channels..."},
          {"lblInfoSamples", ""},
          {"lblSamplesEnd", ""},
          {"lblSelection", ""}}},
        {"the good file again",
         [&] { window->openWavFile(QString::fromStdString(good)); },
         {{"lblStat", "Ready."}, {"lblInfoSamples", "8000"}, {"lblTimeStart", "0 [0:00:00]"}}},
        {"a click in the middle",
         [&] {
             press(half);
             // Kept now because later steps, such as Home, overwrite this caption.
             clickedFrame = caption("lblSamplesStart").toLong();
         },
         {{"lblStat", "Ready."}, {"lblTimeEnd", "10000 [0:00:10]"}, {"lblSamplesEnd", "79999"}}},
        {"play", [&] { child<QPushButton>("cmdPlay")->click(); }, {{"lblStat", "Playing."}}},
        {"pause", [&] { pause->click(); }, {{"lblStat", "Paused."}, {"cmdPause", "Res&ume"}}},
        {"resume", [&] { pause->click(); }, {{"lblStat", "Playing."}, {"cmdPause", "Pa&use"}}},
        {"stop",
         [&] {
             child<QPushButton>("cmdStop")->click();
             QTest::qWait(50);
         },
         {{"lblStat", "Ready."}, {"cmdPause", "Pa&use"}}},
        {"Space plays from the keyboard, and Space stops",
         [&] {
             key(Qt::Key_Space);
             // Playing is checked inside the step, since the captions are compared only after the
             // second Space has stopped it again.
             EXPECT_TRUE(call("IsPlaying").toBool());
             key(Qt::Key_Space);
             EXPECT_TRUE(QTest::qWaitFor([&] { return !call("IsPlaying").toBool(); }, 3000));
         },
         {{"lblStat", "Ready."}}},
        {"zooming in around the position: it plays to the end of the view shown",
         [&] { key(Qt::Key_Plus); },
         {{"lblTimeStart", "5000 [0:00:05]"}, {"lblTimeEnd", "7500 [0:00:08]"}}},
        {"Shift+End selects to the end of that view",
         [&] { key(Qt::Key_End, Qt::ShiftModifier); },
         {{"lblSelection", "2500 [0:00:02]"}}},
        {"0 shows the whole file; the selection stays",
         [&] { key(Qt::Key_0); },
         {{"lblSelection", "2500 [0:00:02]"}}},
        {"Home: a position at the start, to the end of the file",
         [&] { key(Qt::Key_Home); },
         {{"lblTimeStart", "0 [0:00:00]"}, {"lblTimeEnd", "10000 [0:00:10]"}}},
        {"a click in the middle again", [&] { press(half); }, {{"lblTimeEnd", "10000 [0:00:10]"}}},
        {"save the second half over the file on show: it is shown again",
         [&] { child<QPushButton>("cmdSaveSelection")->click(); },
         {{"lblStat", "Ready."}, {"lblTimeStart", "0 [0:00:00]"}, {"lblSamplesStart", "0"}}},
    };
    for (const Step& step : steps) {
        // Adds the step's name to any failure below, which would otherwise give only the caption's
        // name.
        SCOPED_TRACE(step.name);
        step.act();
        for (const auto& [name, text] : step.captions) {
            QWidget* w = child(name);
            // cmdPause is a button and the other names are labels; qobject_cast gives null for a
            // label, which selects the second branch.
            const QString shown = qobject_cast<QPushButton*>(w)
                                      ? qobject_cast<QPushButton*>(w)->text()
                                      : qobject_cast<QLabel*>(w)->text();
            EXPECT_EQ(shown, text) << name;
        }
        // Holds after every step, so neither an open, a playback nor the save may leave the bar
        // partly filled.
        EXPECT_EQ(child<QProgressBar>("ProgressBar1")->value(), 0);
    }
    // The save dialog opened in the shown file's folder, and the saved file is the frames
    // that were selected.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].first, sonkara::example::CommonDialog::Kind::Save);
    EXPECT_EQ(dialogs[0].second, QString::fromStdString(dir.path()));
    const std::size_t first = clickedFrame;
    // The middle of 80000 frames is 40000; the margin allows for a pixel position not falling
    // exactly on that frame.
    ASSERT_NEAR(double(first), 40000, 8);
    // The window has reloaded the overwritten file, so its count is now that of the saved part:
    // from the clicked frame to 79999, both included, is 80000 - first.
    EXPECT_EQ(caption("lblNumOfSamples"), QString::number(80000 - first));
    // good no longer holds the original samples, so the comparison has to use the copy in sound.
    const auto saved = splitWav(readFile(good)).data;
    ASSERT_EQ(saved.size(), 80000u - first);
    EXPECT_TRUE(
        std::equal(saved.begin(), saved.end(), sound.begin() + static_cast<std::ptrdiff_t>(first)));
}
