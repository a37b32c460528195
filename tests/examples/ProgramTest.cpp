// The program itself: its options, the window rendered without a display, and a clear
// failure when the control's plugin cannot be found.
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <cmath>
#include <gtest/gtest.h>

using namespace sonkara::test;

namespace {

// The program's exit code, or -1 if it did not end normally, together with all it wrote to
// standard error.
struct ProgramRun {
    int status;
    QString err;
};

ProgramRun runExample(const QStringList& args,
                      const QString& program = SONKARA_BIN_DIR "/Sonkara_Example") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A plugin path set in the environment of the test run is not passed on, so the results do not
    // depend on the machine's settings.
    env.remove("SONKARA_PLUGIN_PATH");
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForStarted());
    EXPECT_TRUE(p.waitForFinished(120000));
    // exitCode() has a meaning only after a normal exit. The -1 for a crash differs from 0, 1 and
    // 2, the codes the tests expect, so a crash cannot pass for a refusal.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
}

// The part of the window the control covers (360, 1560; 8055 x 2610 twips).
QImage controlArea(const QImage& shot) {
    // The numbers are those twips divided by 15.
    return shot.copy(24, 104, 537, 174);
}

} // namespace

TEST(ExampleProgram, ScreenshotRendersTheWholeWindowWithoutADisplay) {
    TempDir dir;
    const QString png = QString::fromStdString(dir.file("window.png"));
    const ProgramRun r = runExample({"--screenshot", png, "--after", "50"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QImage shot(png);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(583, 564));
    EXPECT_EQ(shot.pixelColor(400, 10), QColor(63, 63, 63)) << "the title band";
}

TEST(ExampleProgram, OpenShowsTheFilesWaveform) {
    TempDir dir;
    // The sine's peak of 20000 fits into 16 bits, so the cast below cannot overflow, and one wave
    // takes about 251 values (2π times 40).
    std::vector<std::int16_t> wave(2 * 22050);
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<std::int16_t>(20000 * std::sin(static_cast<double>(i) / 40.0));
    writeFile(dir.file("tone.wav"), pcmWav(2, 22050, 16, le16(wave)));
    const QString empty = QString::fromStdString(dir.file("empty.png"));
    const QString opened = QString::fromStdString(dir.file("opened.png"));
    // The same window without a file is the baseline: the two images may differ only through what
    // --open does.
    ASSERT_EQ(runExample({"--screenshot", empty, "--after", "0"}).status, 0);
    const ProgramRun r = runExample({"--open", QString::fromStdString(dir.file("tone.wav")),
                                     "--screenshot", opened, "--after", "0"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QImage before(empty), after(opened);
    ASSERT_EQ(before.size(), after.size());
    // The graph now shows a waveform; the title band is as it was.
    EXPECT_NE(controlArea(before), controlArea(after));
    // The first 57 rows are the title band, 855 twips high.
    EXPECT_EQ(before.copy(0, 0, 583, 57), after.copy(0, 0, 583, 57));
}

TEST(ExampleProgram, BadOptionsAreRefusedWithAReason) {
    const struct {
        QStringList args;
        const char* reason;
    } cases[] = {
        {{"--after", "100"}, "--after needs --screenshot"},
        {{"--screenshot", "x.png", "--after", "soon"}, "whole number of milliseconds"},
        {{"--screenshot", "x.png", "--after", "-5"}, "whole number of milliseconds"},
        {{"--open"}, "Missing value after '--open'"},
        {{"--bogus"}, "Unknown option 'bogus'"},
        {{"song.wav"}, "unexpected argument song.wav"},
    };
    // Mistakes in the options end with status 2, which sets them apart from failures while
    // running, such as an unwritable image or a missing plugin, which end with 1.
    for (const auto& c : cases) {
        const ProgramRun r = runExample(c.args);
        EXPECT_EQ(r.status, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
    }
}

TEST(ExampleProgram, AScreenshotThatCannotBeWrittenFails) {
    TempDir dir;
    // The folders no/such/dir do not exist in the fresh temporary directory, so the image file
    // cannot be created there.
    const ProgramRun r = runExample(
        {"--screenshot", QString::fromStdString(dir.file("no/such/dir/x.png")), "--after", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("cannot write")) << r.err.toStdString();
}

TEST(ExampleProgram, WithoutThePluginItSaysWhereItLooked) {
    TempDir dir;
    // The program is copied alone, without the designer folder it searches beside itself. The
    // message must therefore name the copy's folder, not the one the program was built in.
    const QString copy = QString::fromStdString(dir.file("Sonkara_Example"));
    ASSERT_TRUE(QFile::copy(SONKARA_BIN_DIR "/Sonkara_Example", copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner));
    const ProgramRun r =
        runExample({"--screenshot", QString::fromStdString(dir.file("x.png"))}, copy);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("libSonkaraDesigner.so")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromStdString(dir.path()) + "/designer"))
        << r.err.toStdString();
    // A failed start must not leave an image behind that could be taken for a result.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("x.png"))));
}
