// What the window calls on its control, and when: the form is loaded from the program's
// own frmMain.ui with a recording stand-in for the control.
#include "Examples/CaptionText.h"
#include "Examples/CommonDialog.h"
#include "Examples/frmMain.h"
#include "tests/examples/FakeEditor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using sonkara::example::CommonDialog;
using sonkara::example::frmMain;
using sonkara::example::qtFileFilter;
using sonkara::test::FakeEditor;
using sonkara::test::FakeEditorLoader;

namespace {

// One opening of the file dialog, holding copies of what the window had set on it. The window may
// change the same dialog later, so a test must not read these values from the dialog itself.
struct DialogShown {
    CommonDialog::Kind kind;
    QString fileName;
    QString filter;
    QString title;
    QString initDir;
};

// Loads the real form with two substitutes: the loader builds a FakeEditor in place of the
// control, and the dialog's answer callback returns a prepared file name. A test sets answer,
// clicks a button, then reads the editor's calls, the captions or shown.
class FormCalls : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use window and
    // loader.editor without checking them again.
    void SetUp() override {
        QString error;
        window = frmMain::load(loader, &error);
        ASSERT_TRUE(window) << error.toStdString();
        ASSERT_NE(loader.editor, nullptr);
        // The callback reads answer when the dialog opens, not when it is installed, so a test can
        // change the answer between two clicks.
        window->commonDialog().setAnswer([this](CommonDialog::Kind kind, const CommonDialog& d) {
            shown.push_back({kind, d.FileName(), d.Filter(), d.DialogTitle(), d.InitDir()});
            return answer;
        });
    }

    // Valid only while the window lives: the loader's raw pointer is not reset when the window
    // takes the control down with it.
    FakeEditor& editor() { return *loader.editor; }
    QPushButton* button(const char* name) { return window->findChild<QPushButton*>(name); }
    // The name must belong to a QLabel on the form, because the result of the lookup is used
    // unchecked.
    QString caption(const char* name) { return window->findChild<QLabel*>(name)->text(); }
    // For a name that is not on the form, the ASSERT leaves only this helper. The test is marked
    // as failed but runs on.
    void click(const char* name) {
        QPushButton* b = button(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    // The calls made since the form's load.
    QStringList callsAfterLoad() { return editor().calls.mid(1); }

    // Members are destroyed in reverse order, so the loader outlives the window that was built
    // through it.
    FakeEditorLoader loader;
    std::unique_ptr<frmMain> window;
    // The file name the next dialog returns; nullopt, the initial state, stands for a cancelled
    // dialog.
    std::optional<QString> answer;
    // One entry for each opening, in order. Cancelled dialogs count too, since the callback
    // records before it answers.
    std::vector<DialogShown> shown;
};

} // namespace

TEST_F(FormCalls, LoadCallsInitAndClosingCallsDeInitOnce) {
    // Exactly one call after loading; callsAfterLoad relies on this when it drops the first entry.
    EXPECT_EQ(editor().calls, QStringList{"Init"});
    window->show();
    window->close();
    EXPECT_EQ(editor().calls, (QStringList{"Init", "DeInit"}));
    // A QPointer turns null when its object is destroyed, which the loader's raw pointer cannot
    // show. It has to be taken before the reset, while the control still exists.
    QPointer<FakeEditor> fake = &editor();
    window.reset();
    // The control goes with the window, after its one DeInit.
    EXPECT_TRUE(fake.isNull());
}

TEST_F(FormCalls, ButtonsCallTheirMembers) {
    const struct {
        const char* button;
        QString call;
    } cases[] = {{"cmdPlay", "StartPlay"},
                 {"cmdStop", "StopPlay"},
                 {"cmdZoom", "ZoomIn"},
                 {"cmdRestore", "ZoomRestore"}};
    // Clearing the record first drops Init and the previous button's calls, so each comparison
    // covers one click exactly.
    for (const auto& c : cases) {
        editor().calls.clear();
        click(c.button);
        // Play then asks whether playback started, and whether it is paused.
        const QStringList want = c.call == "StartPlay"
                                     ? QStringList{c.call, "IsPlaying", "IsPausedOut"}
                                     : QStringList{c.call};
        EXPECT_EQ(editor().calls, want) << c.button;
    }
}

// Setting the text alone must not open anything: the exact comparison would show a second
// OpenGraph if both the text change and the Enter key caused one.
TEST_F(FormCalls, EnterInThePathBoxRefreshes) {
    window->show();
    auto* path = window->findChild<QLineEdit*>("txtWavFile");
    path->setText("/music/typed.wav");
    path->setFocus();
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_EQ(callsAfterLoad(), QStringList{"OpenGraph \"/music/typed.wav\""});
}

TEST_F(FormCalls, FailuresShowInTheStatusLine) {
    // Each Error of one action, in order; the next action starts afresh.
    editor().errorOn["OpenGraph"] = {-51, "No bits.."};
    // The fake emits Error from inside the OpenGraph call, so the message reaches the window
    // before that call returns.
    answer = "/music/a24.wav";
    click("cmdSelectPath");
    // The rejection that ends a failed OpenGraph adds nothing to the error before it.
    emit editor().Error(0, "");
    EXPECT_EQ(caption("lblStat"), "Error -51: No bits..");
    editor().errorOn.clear();
    answer = "/out/cut.wav";
    // The exact text expected below also proves that the new action dropped the OpenGraph error;
    // otherwise both would stand in the line.
    editor().errorOn["SaveSelection"] = {7, "Out of memory"};
    click("cmdSaveSelection");
    EXPECT_EQ(caption("lblStat"), "Error 7: Out of memory");
    // Play with no device that opens: StartPlay says nothing and does not play.
    editor().errorOn.clear();
    // StartPlay raises no Error here. The window learns of the failure only from the IsPlaying
    // question it asks afterwards, which now answers false.
    editor().playingAnswer = false;
    click("cmdPlay");
    EXPECT_EQ(caption("lblStat"), "No audio device could be opened for playback.");
    // A step of playback that fails is named.
    editor().playingAnswer = true;
    // Err takes its arguments by non-const reference, so they need named variables; literals would
    // not compile.
    QString fn = "WindowProcOut:waveOutWrite", text = "";
    int n = 5;
    emit editor().Err(fn, n, text);
    // No button was pressed since the last message, so this one is appended after "; " rather than
    // replacing it. As the description is empty, the text consists of the number and the function
    // name.
    EXPECT_EQ(caption("lblStat"), "No audio device could be opened for playback.; Play error 5 "
                                  "(WindowProcOut:waveOutWrite)");
}

TEST_F(FormCalls, ARejectedFileClearsTheFilesLabels) {
    answer = "/music/a.wav";
    click("cmdSelectPath");
    // The figures agree with each other: 3 seconds at 44100 frames a second make 132300 frames.
    // The selection that follows, frames 0 to 44099, is the first second, 0 to 1000 ms.
    emit editor().FileInfo(44100, 16, 2, 3, 132300);
    emit editor().SelectedPosition(0, 44099, 0, 1000);
    EXPECT_EQ(caption("lblInfoSamples"), "44100");
    // The fake sends no FileInfo for the rejected file, so the old values can disappear only if
    // the window itself clears the labels.
    editor().errorOn["OpenGraph"] = {62, "Input past end of file"};
    answer = "/music/broken.wav";
    click("cmdSelectPath");
    // Empty, as at the start: no label repeats its row's caption.
    for (const char* label :
         {"lblInfoSamples", "lblInfoBits", "lblInfoChannels", "lblNumOfSamples", "lblLength",
          "lblSamplesStart", "lblSamplesEnd", "lblTimeStart", "lblTimeEnd", "lblSelection"})
        EXPECT_EQ(caption(label), "") << label;
    EXPECT_EQ(caption("lblStat"), "Error 62: Input past end of file");
    // A save now covers no stale range: the captions hold none.
    answer = "/out/cut.wav";
    editor().errorOn.clear();
    editor().calls.clear();
    // With the captions empty the window writes a start and a length of 0 and leaves out the two
    // frame properties. The record is joined into one string below so that SaveFromSample is found
    // whatever value follows it.
    click("cmdSaveSelection");
    EXPECT_TRUE(editor().calls.contains("SaveFrom = 0"));
    EXPECT_TRUE(editor().calls.contains("SaveLength = 0"));
    EXPECT_FALSE(editor().calls.join(",").contains("SaveFromSample"));
}

// The suffix is added only if the file name itself has no extension. A dot in a folder name does
// not count, as /out.d/cut shows, while .WAV and .raw are kept as typed.
TEST_F(FormCalls, TheSaveDialogAddsWavToANameWithoutExtension) {
    const std::pair<const char*, const char*> cases[] = {{"/out/cut", "/out/cut.wav"},
                                                         {"/out/cut.wav", "/out/cut.wav"},
                                                         {"/out/cut.WAV", "/out/cut.WAV"},
                                                         {"/out.d/cut", "/out.d/cut.wav"},
                                                         {"/out/cut.raw", "/out/cut.raw"}};
    for (const auto& [typed, saved] : cases) {
        answer = typed;
        editor().calls.clear();
        click("cmdSaveSelection");
        // Only the Destination write matters here; the complete sequence of a save is checked by
        // SaveSequence.
        EXPECT_TRUE(editor().calls.contains(QString("Destination = \"%1\"").arg(saved)))
            << typed << ": " << editor().calls.join(", ").toStdString();
    }
}

// The leading spaces and the folder that does not exist are deliberate: the window neither trims
// nor checks the path but hands it to the control as it is.
TEST_F(FormCalls, RefreshOpensTheTypedPathUnchanged) {
    window->findChild<QLineEdit*>("txtWavFile")->setText("  /no such/dir/a b.wav");
    click("cmdRefresh");
    EXPECT_EQ(callsAfterLoad(), QStringList{"OpenGraph \"  /no such/dir/a b.wav\""});
}

// The fake does not change its own answers, so the test sets pausedAnswer before each click. False
// leads to PlayPause, true to PlayUnPause. Each click makes four calls, and the two adjacent
// IsPausedOut entries are the end of the first click and the start of the second.
TEST_F(FormCalls, PauseResumesAPausedControlAndPausesAnyOther) {
    editor().pausedAnswer = false;
    click("cmdPause");
    editor().pausedAnswer = true;
    click("cmdPause");
    // Each time it then asks how playback stands, for the status and the button.
    EXPECT_EQ(callsAfterLoad(),
              (QStringList{"IsPausedOut", "PlayPause", "IsPlaying", "IsPausedOut", "IsPausedOut",
                           "PlayUnPause", "IsPlaying", "IsPausedOut"}));
}

// For Pause the first recorded call is the question IsPausedOut, since the window asks for the
// state before it chooses between pausing and resuming.
TEST_F(FormCalls, AccessKeysPressTheirButtons) {
    const struct {
        const char* button;
        Qt::Key key;
        QString call;
    } cases[] = {{"cmdPlay", Qt::Key_L, "StartPlay"},
                 {"cmdPause", Qt::Key_U, "IsPausedOut"},
                 {"cmdStop", Qt::Key_S, "StopPlay"},
                 {"cmdZoom", Qt::Key_Z, "ZoomIn"},
                 {"cmdRestore", Qt::Key_R, "ZoomRestore"}};
    window->show();
    window->activateWindow();
    // Qt triggers shortcuts only in the active window, so keys sent before activation would press
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const auto& c : cases) {
        EXPECT_EQ(button(c.button)->shortcut(), QKeySequence(Qt::ALT | c.key)) << c.button;
        editor().calls.clear();
        // The key goes to the window and not to the button, so the click can come about only
        // through the shortcut.
        QTest::keyClick(window.get(), c.key, Qt::AltModifier);
        // An access key presses its button visibly: the click follows a moment later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !editor().calls.isEmpty(); }, 2000)) << c.button;
        // value(0) gives an empty string for an empty list, so a button that never reacted fails
        // this comparison instead of reading past the end.
        EXPECT_EQ(editor().calls.value(0), c.call) << c.button;
    }
}

TEST_F(FormCalls, ChoosingAFileShowsItsGraphAndPath) {
    answer = "/music/a.wav";
    click("cmdSelectPath");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, CommonDialog::Kind::Open);
    // The open dialog offers every type the decoders read, and any file; saves stay WAV.
    EXPECT_EQ(qtFileFilter(shown[0].filter),
              "Audio files (*.wav *.flac *.ogg *.oga *.opus *.mp3 *.aif *.aiff *.aifc *.caf "
              "*.w64 *.rf64);;All files (*)");
    EXPECT_EQ(shown[0].title, "Add WAV Audio File");
    EXPECT_EQ(callsAfterLoad(), QStringList{"OpenGraph \"/music/a.wav\""});
    EXPECT_EQ(window->findChild<QLineEdit*>("txtWavFile")->text(), "/music/a.wav");
}

TEST_F(FormCalls, CancellingTheOpenDialogKeepsTheLastChoice) {
    // With no earlier choice, cancelling opens nothing. After a choice, cancelling opens that file
    // again, and its path replaces whatever was typed into the box meanwhile.
    answer = std::nullopt;
    click("cmdSelectPath");
    EXPECT_TRUE(callsAfterLoad().isEmpty()) << "nothing chosen yet, nothing opened";

    answer = "/music/a.wav";
    click("cmdSelectPath");
    window->findChild<QLineEdit*>("txtWavFile")->setText("/typed/b.wav");
    answer = std::nullopt;
    click("cmdSelectPath");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].fileName, "/music/a.wav") << "the dialog opens on the last choice";
    // The second OpenGraph comes from the cancelled dialog. The typed /typed/b.wav is never
    // opened.
    EXPECT_EQ(callsAfterLoad(),
              (QStringList{"OpenGraph \"/music/a.wav\"", "OpenGraph \"/music/a.wav\""}));
    EXPECT_EQ(window->findChild<QLineEdit*>("txtWavFile")->text(), "/music/a.wav");
}

TEST_F(FormCalls, OpenOptionDoesWhatChoosingTheFileDoes) {
    window->openWavFile("/music/c.wav");
    EXPECT_EQ(callsAfterLoad(), QStringList{"OpenGraph \"/music/c.wav\""});
    EXPECT_EQ(window->findChild<QLineEdit*>("txtWavFile")->text(), "/music/c.wav");
    // The dialog is opened and cancelled merely to see which name it starts with. This is the
    // first entry in shown, because openWavFile itself asks nothing.
    answer = std::nullopt;
    click("cmdSelectPath");
    EXPECT_EQ(shown.at(0).fileName, "/music/c.wav");
}

TEST_F(FormCalls, CancellingTheSaveDialogCallsNothing) {
    answer = "/music/a.wav";
    click("cmdSelectPath");
    editor().calls.clear();
    answer = std::nullopt;
    click("cmdSaveSelection");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, CommonDialog::Kind::Save);
    // Both kinds go through the window's one CommonDialog, which still held /music/a.wav from the
    // open, so the window has to empty the name before saving.
    EXPECT_EQ(shown[1].fileName, "") << "the save dialog starts without a name";
    EXPECT_EQ(shown[1].filter, "Waveform audio format (*.wav)|*.wav|");
    EXPECT_EQ(shown[1].title, "Save selection as");
    EXPECT_TRUE(editor().calls.isEmpty()) << editor().calls.join(", ").toStdString();
}

// The save covers the selection the captions show; captions that show none save the
// whole file.
struct SaveCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    bool fileInfo;
    // Start and end of the selection in milliseconds; without a value no SelectedPosition is sent.
    std::optional<std::pair<int, int>> selectionMs;
    int saveFrom;
    // End minus start in milliseconds: a selection from 1500 to 4000 gives 2500.
    int saveLength;
    // The frames shown, first and count, when a file is shown.
    std::optional<std::pair<int, int>> frames;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from FormCalls.
class SaveSequence : public FormCalls, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveSequence, OpensTheFileSetsTheRangeAndSaves) {
    const SaveCase& c = GetParam();
    window->findChild<QLineEdit*>("txtWavFile")->setText("/music/a.wav");
    if (c.fileInfo)
        emit editor().FileInfo(44100, 16, 2, 3, 132300);
    // The frame range stays 0 to 100 whatever the times are. Both ends are included, so the
    // expected count is 101, and a window that derived frames from milliseconds would fail.
    if (c.selectionMs)
        emit editor().SelectedPosition(0, 100, c.selectionMs->first, c.selectionMs->second);
    editor().calls.clear();
    answer = "/out/cut.wav";
    click("cmdSaveSelection");
    // The list is compared whole, so order counts: the file is opened first, the destination and
    // range are set next, and SaveSelection comes last, when everything it depends on is in place.
    QStringList want{"OpenFile \"/music/a.wav\"", "Destination = \"/out/cut.wav\"",
                     "SaveFrom = " + QString::number(c.saveFrom),
                     "SaveLength = " + QString::number(c.saveLength)};
    if (c.frames)
        want << "SaveFromSample = " + QString::number(c.frames->first)
             << "SaveSampleCount = " + QString::number(c.frames->second);
    want << "SaveSelection";
    EXPECT_EQ(editor().calls, want);
}

INSTANTIATE_TEST_SUITE_P(
    Captions, SaveSequence,
    ::testing::Values(
        SaveCase{"BeforeAnyFile", false, std::nullopt, 0, 0, std::nullopt},
        // A new file is selected whole: its 3 s, all 132300 frames.
        SaveCase{"AfterFileInfoOnly", true, std::nullopt, 0, 3000, std::pair{0, 132300}},
        SaveCase{"FirstSecond", true, std::pair{0, 1000}, 0, 1000, std::pair{0, 101}},
        SaveCase{"MiddleStretch", true, std::pair{1500, 4000}, 1500, 2500, std::pair{0, 101}}),
    [](const auto& info) { return std::string(info.param.name); });

// The order of the two signals is the point: FileInfo arrives after the selection and must replace
// it. The 10 seconds become 10000 ms, and the count becomes all 80000 frames instead of the 101
// selected before.
TEST_F(FormCalls, ANewFileAfterASelectionSavesTheWholeFile) {
    emit editor().SelectedPosition(0, 100, 1500, 4000);
    emit editor().FileInfo(8000, 8, 1, 10, 80000);
    answer = "/out/cut.wav";
    editor().calls.clear();
    click("cmdSaveSelection");
    EXPECT_TRUE(editor().calls.contains("SaveFrom = 0"));
    EXPECT_TRUE(editor().calls.contains("SaveLength = 10000"));
    EXPECT_TRUE(editor().calls.contains("SaveFromSample = 0"));
    EXPECT_TRUE(editor().calls.contains("SaveSampleCount = 80000"));
}

TEST_F(FormCalls, BothDialogsOpenInTheFolderOfTheFileOnShow) {
    answer = "/music/albums/a.wav";
    click("cmdSelectPath");
    EXPECT_EQ(shown.at(0).initDir, "") << "nothing on show yet: the dialog's own choice";
    // A path typed into the box is the file on show.
    window->findChild<QLineEdit*>("txtWavFile")->setText("/data/takes/b.wav");
    // The folder saved to has no influence on later dialogs: the third one still opens in
    // /data/takes, the folder of the path in the box.
    answer = "/out/cut.wav";
    click("cmdSaveSelection");
    EXPECT_EQ(shown.at(1).initDir, "/data/takes");
    answer = std::nullopt;
    click("cmdSelectPath");
    EXPECT_EQ(shown.at(2).initDir, "/data/takes");
}
