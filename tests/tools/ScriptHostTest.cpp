// The command-line host end to end: the real program, the real plugin, scripts in and
// printed lines out.
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include "tests/tools/HostProcess.h"

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace sonkara::test;

namespace {

// Results are held as QString, decoded from UTF-8. A byte that is not UTF-8 does not survive that,
// so a test that counts on such bytes has to take the HostResult from runHost itself.
struct HostRun {
    int status;
    QString out;
    QString err;
};

// Arguments go to the host as UTF-8 bytes. No working folder is set, so a file that must be found
// is named by its full path. The signal in HostResult is not carried over; a test about how the
// process ended needs runHost too.
HostRun runSonkara(const QStringList& args, const QByteArray& input = {}) {
    std::vector<std::string> a;
    for (const QString& s : args)
        a.push_back(s.toStdString());
    HostOptions o;
    o.input = input.toStdString();
    const HostResult r = runHost(a, o);
    return {r.status, QString::fromStdString(r.out), QString::fromStdString(r.err)};
}

} // namespace

TEST(ScriptHost, RunsCallsAndPrintsEventsAndResultsInOrder) {
    TempDir dir;
    // A frame is 2 channels of 2 bytes, so 132300 * 4 bytes are 132300 frames, and 132300 / 44100
    // gives the 3 seconds in the FileInfo line below.
    writeFile(dir.file("song.wav"), pcmWav(2, 44100, 16, std::vector<std::uint8_t>(132300 * 4)));
    // The comment, the empty line, the put of 0xFF and the two host actions print nothing; the
    // other five lines each print a result, the lower-case errortextout among them. The
    // two-argument arg fills both markers in one pass, so a path that itself held %2 would be left
    // as it is.
    const QByteArray script = QString("# comment\n"
                                      "\n"
                                      "OpenGraph \"%1\"\n"
                                      "ErrorTextOut -201\n"
                                      "errortextout 0x0\n"
                                      "GetSecondsAsTimeString 3661\n"
                                      "BackgroundColor 0xFF\n"
                                      "BackgroundColor\n"
                                      "!wait 10\n"
                                      "!grab \"%2\"\n")
                                  .arg(QString::fromStdString(dir.file("song.wav")),
                                       QString::fromStdString(dir.file("out.png")))
                                  .toUtf8();
    const HostRun r = runSonkara({"script", "-"}, script);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The whole output is compared, so an extra or swapped line fails. The event raised by
    // OpenGraph comes before that call's own result. 3661 is 3600 + 60 + 1, hence 1:01:01, and 255
    // is the 0xFF just put, read back in decimal.
    EXPECT_EQ(r.out.toStdString(),
              "event FileInfo 44100 16 2 3 132300\n"
              "= 0\n"
              "= \"component already playing, use the PlayStop function to stop playing.\"\n"
              "= \"\"\n"
              "= \"1:01:01\"\n"
              "= 255\n");
    QImage png(QString::fromStdString(dir.file("out.png")));
    // At 15 twips a pixel, 13455 / 15 is 897. The script asks for no size, so this is the one a
    // picture gets by default.
    EXPECT_EQ(png.width(), 897); // 13455 twips
    EXPECT_EQ(png.height(), 174);
}

TEST(ScriptHost, FailedCallsAndBadLinesAreReportedAndTheScriptGoesOn) {
    TempDir dir;
    const QByteArray script = QString("OpenGraph\n"
                                      "OpenGraph \"%1\"\n"
                                      "Frobnicate 1\n"
                                      "ErrorTextOut \"unterminated\n"
                                      "ErrorTextOut \"a\\\"b\"\n"
                                      "Info_Bitrate\n"
                                      "ErrorTextOut -202\n")
                                  .arg(QString::fromStdString(dir.file("missing.wav")))
                                  .toUtf8();
    const HostRun r = runSonkara({"script", "-"}, script);
    EXPECT_EQ(r.status, 1);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 8) << r.out.toStdString();
    EXPECT_EQ(lines[0], "! OpenGraph failed: 449 \"Argument not optional\"");
    EXPECT_EQ(lines[1], "event Error 53 \"File not found\"");
    EXPECT_EQ(lines[2], "= 53");
    EXPECT_EQ(lines[3], "! line 3: unknown member Frobnicate");
    EXPECT_EQ(lines[4], "! line 4: unterminated string");
    EXPECT_EQ(lines[5], "! ErrorTextOut failed: 13 \"Type mismatch\"");
    // Neither OpenGraph above has loaded a file, so there is nothing to read the bitrate from.
    EXPECT_EQ(lines[6],
              "! Info_Bitrate failed: 91 \"Object variable or With block variable not set\"");
    EXPECT_TRUE(lines[7].startsWith("= \"component already recording"));
}

TEST(ScriptHost, InfoAndRenderAreOpenGraphWithAndWithoutAPicture) {
    TempDir dir;
    // 8-bit WAV samples are unsigned, with silence at 128 and not at 0. 16000 of them at 8000 a
    // second last the 2 seconds that FileInfo prints.
    writeFile(dir.file("a.wav"), pcmWav(1, 8000, 8, std::vector<std::uint8_t>(16000, 128)));
    const HostRun info = runSonkara({"info", QString::fromStdString(dir.file("a.wav"))});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, "event FileInfo 8000 8 1 2 16000\n= 0\n");

    const QString png = QString::fromStdString(dir.file("a.png"));
    const HostRun render = runSonkara({"render", QString::fromStdString(dir.file("a.wav")), "-o",
                                       png, "--width", "6000", "--style", "classic"});
    EXPECT_EQ(render.status, 0) << render.err.toStdString();
    // Standard output is left to the picture (-o -): render prints no events there.
    EXPECT_EQ(render.out, "");
    QImage img(png);
    // 6000 twips at 15 a pixel are 400 columns, and column 200, probed from here on, is in the
    // middle. By the same rule 1240 / 15 is 82.67, which puts the centre line in row 82.
    EXPECT_EQ(img.width(), 400);
    // The centre line of the mono pane, 1240 twips down.
    EXPECT_NE(img.pixel(200, 82), img.pixel(200, 60));

    // The default style fills the height asked for, its time ruler over the lane; silence
    // lies on the lane's centre row. The lane starts at the first row of its background
    // (the ruler's is the button face, its ink dark).
    const HostRun peaks = runSonkara({"render", QString::fromStdString(dir.file("a.wav")), "-o",
                                      png, "--width", "6000", "--height", "4500"});
    EXPECT_EQ(peaks.status, 0) << peaks.err.toStdString();
    img = QImage(png);
    EXPECT_EQ(img.size(), QSize(400, 300));
    // Silence leaves the bottom row as bare lane background, so the first row that matches it is
    // the lane's top. The stop at 150 ends the search; if no row matches, top stays at 150 and
    // fails the check against 60.
    int top = 0;
    while (top < 150 && img.pixel(200, top) != img.pixel(200, 299))
        ++top;
    EXPECT_GT(top, 0);
    EXPECT_LT(top, 60);
    // With top at 20, say, the lane has 280 rows and its centre is 20 + 140 = 160. A top below 60
    // also keeps the second probe inside the lane: for 59 the centre is 179 and the probe is in
    // row 149.
    const int centre = top + (300 - top) / 2;
    EXPECT_NE(img.pixel(200, centre), img.pixel(200, centre - 30));
    // An unknown style is a mistake in the arguments, so the status is 2 and not the 1 of a render
    // that fails.
    EXPECT_EQ(runSonkara({"render", "a.wav", "-o", png, "--style", "round"}).status, 2);
}

TEST(ScriptHost, BadArgumentsGetAUsageLineAndStatusTwo) {
    // In order: no command, render without -o, info without a file, an unknown command and a
    // negative width.
    for (const QStringList& args :
         {QStringList{}, QStringList{"render", "x.wav"}, QStringList{"info"}, QStringList{"frob"},
          QStringList{"render", "x.wav", "-o", "y.png", "--width", "-3"}}) {
        const HostRun r = runSonkara(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("usage: sonkara")) << r.err.toStdString();
    }
}

// NAME = VALUE is a property put; on a method or a read-only property it is refused with
// the form to write instead.
TEST(ScriptHost, AnAssignmentIsAPropertyPutOrARefusalThatShowsHowToWriteIt) {
    TempDir dir;
    writeFile(dir.file("a.wav"), pcmWav(1, 8000, 8, pattern(8000)));
    const QString a = QString::fromStdString(dir.file("a.wav"));
    const QString out = QString::fromStdString(dir.file("out.wav"));
    const QByteArray script = QString("Init\n"
                                      "OpenGraph \"%1\"\n"
                                      "OpenFile \"%1\"\n"
                                      "Destination = \"%2\"\n"
                                      "SaveFrom=0\n"
                                      "SaveLength = 0\n"
                                      "SaveSelection\n"
                                      "OpenGraph = \"%1\"\n"
                                      "Info_Bitrate = 5\n"
                                      "SaveFrom = 1 2\n")
                                  .arg(a, out)
                                  .toUtf8();
    const HostRun r = runSonkara({"script", "-"}, script);
    // The save succeeds, and leaves a file even with SaveLength at 0, but the refused lines after
    // it still make the status 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.contains("event Done\n= 0\n")) << r.out.toStdString();
    EXPECT_TRUE(std::filesystem::exists(out.toStdString()));
    EXPECT_TRUE(
        r.out.endsWith("! line 8: OpenGraph is a method, not a property: write OpenGraph \"" + a +
                       "\"\n"
                       "! line 9: Info_Bitrate is read-only: write Info_Bitrate to read it\n"
                       "! line 10: a property takes one value: write SaveFrom = VALUE\n"))
        << r.out.toStdString();
}

// With --strict an Error or Err event fails the script too, though no call failed.
TEST(ScriptHost, StrictAlsoFailsOnErrorEvents) {
    TempDir dir;
    // OpenGraph on a missing file returns 53 as its result. That is a call that completed, printed
    // with = and not with !, so without --strict the status stays 0.
    const QByteArray script =
        QString("OpenGraph \"%1\"\n").arg(QString::fromStdString(dir.file("no.wav"))).toUtf8();
    const HostRun plain = runSonkara({"script", "-"}, script);
    const HostRun strict = runSonkara({"script", "--strict", "-"}, script);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(plain.out, "event Error 53 \"File not found\"\n= 53\n");
    EXPECT_EQ(strict.out, plain.out);
}

// \n, \t, \" and \xNN name any path, here one with a tab, quotes and a non-ASCII letter.
TEST(ScriptHost, EscapesNameAnyPath) {
    TempDir dir;
    writeFile(dir.file("a\tb \"q\" \xc3\xa9.wav"), pcmWav(1, 8000, 8, pattern(8000)));
    // The doubled backslashes leave \t, \" and \xc3 in the script as escapes for the host to undo.
    // The folder goes in unescaped, and dir.file("") has to end in a separator for the result to
    // match the name written above.
    const QByteArray script =
        ("OpenGraph \"" + dir.file("") + "a\\tb \\\"q\\\" \\xc3\\xa9.wav\"\n").c_str();
    const HostRun r = runSonkara({"script", "-"}, script);
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_EQ(r.out, "event FileInfo 8000 8 1 1 8000\n= 0\n");
}

// A name that is not UTF-8 reaches the file system as its bytes, from the command line
// and from a script's \xNN.
TEST(ScriptHost, NamesThatAreNotUtf8ReachTheFileSystemUnchanged) {
    TempDir dir;
    // 0xE9 followed by a dot is not UTF-8, and a QString would replace it. That is why this test
    // keeps to std::string and runHost throughout.
    const std::string name = dir.file("caf\xe9.wav");
    writeFile(name, pcmWav(1, 8000, 8, pattern(8000)));
    HostOptions o;
    // Here the script holds the four characters \xe9, while info and cut below get the raw byte in
    // their arguments.
    o.input = "OpenGraph \"" + dir.file("caf\\xe9.wav") + "\"\n";
    const HostResult script = runHost({"script", "-"}, o);
    EXPECT_EQ(script.out, "event FileInfo 8000 8 1 1 8000\n= 0\n");
    const HostResult info = runHost({"info", name});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, "event FileInfo 8000 8 1 1 8000\n= 0\n");
    const std::string out = dir.file("\xff\xfe.wav");
    const HostResult cut = runHost({"cut", name, "-o", out});
    EXPECT_EQ(cut.status, 0) << cut.err;
    ASSERT_TRUE(std::filesystem::exists(out));
    const auto saved = readFile(out);
    const auto sound = pattern(8000);
    // The sound is the last 8000 bytes, whatever header precedes it. On a shorter file saved.end()
    // - 8000 would point before the beginning. The comparison also needs pattern to give the same
    // bytes each time it is called with one length.
    ASSERT_GE(saved.size(), sound.size());
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), saved.end() - 8000));
}

TEST(ScriptHost, GrabShowsEveryFramesPeakOfALongFile) {
    // 1.5 million frames of silence, one with a single full-scale click: at 897 columns a
    // point-sampled picture misses it, the summary's exact envelope does not.
    TempDir dir;
    // Each of the 897 columns stands for about 1672 frames, so the click at frame 987654 belongs
    // near column 590.
    const std::size_t frames = 1'500'000;
    std::vector<std::int16_t> quiet(frames, 0), click(frames, 0);
    click[987'654] = 32767;
    writeFile(dir.file("quiet.wav"), pcmWav(1, 44100, 16, le16(quiet)));
    writeFile(dir.file("click.wav"), pcmWav(1, 44100, 16, le16(click)));
    auto grab = [&](const std::string& name) {
        const QByteArray script = QString("OpenGraph \"%1\"\n!grab \"%2\"\n")
                                      .arg(QString::fromStdString(dir.file(name + ".wav")),
                                           QString::fromStdString(dir.file(name + ".png")))
                                      .toUtf8();
        const HostRun r = runSonkara({"script", "-"}, script);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return QImage(QString::fromStdString(dir.file(name + ".png")))
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage a = grab("quiet"), b = grab("click");
    ASSERT_FALSE(a.isNull());
    // Both pictures are read at the same coordinates below, so their sizes must agree. This also
    // stops the test if the second one did not load, as a null image is 0 by 0.
    ASSERT_EQ(a.size(), b.size());
    // The click is one column (or two) drawn from the centre line up to the lane's top.
    std::vector<int> differing(static_cast<std::size_t>(a.width()), 0);
    // Counts, for each column, the rows in which the two pictures differ; a comparison adds 0 or
    // 1.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing[static_cast<std::size_t>(x)] += a.pixel(x, y) != b.pixel(x, y);
    const int columns = static_cast<int>(
        std::count_if(differing.begin(), differing.end(), [](int n) { return n > 0; }));
    EXPECT_GE(columns, 1);
    EXPECT_LE(columns, 2);
    // At the default height of 174 this asks for 43 differing rows in one column, so a stray dot
    // does not pass for the click.
    EXPECT_GE(*std::max_element(differing.begin(), differing.end()), a.height() / 4);
}
