// The window's handlers of the control's events, with the real control: its events are
// raised as the control raises them and its GetSecondsAsTimeString words the times.
#include "tests/examples/RealForm.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include "Examples/CommonDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

using namespace sonkara::test;

namespace {

class Handlers : public RealForm {
protected:
    QString caption(const char* name) {
        auto* l = child<QLabel>(name);
        return l ? l->text() : QString();
    }
    void raise(const char* event, QGenericArgument a = {}, QGenericArgument b = {},
               QGenericArgument c = {}, QGenericArgument d = {}, QGenericArgument e = {}) {
        ASSERT_TRUE(QMetaObject::invokeMethod(window->control(), event, Qt::DirectConnection, a, b,
                                              c, d, e))
            << event;
    }
    // A member of the control by name, as a late-bound host calls it.
    QVariant call(const char* member) {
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
            EXPECT_EQ(reply.value("error").toInt(), 0) << member;
            return reply.value("value");
        }
        ADD_FAILURE() << member << " is not in the type library";
        return {};
    }
    void selectedPosition(int s0, int s1, int t0, int t1) {
        raise("SelectedPosition", Q_ARG(int, s0), Q_ARG(int, s1), Q_ARG(int, t0), Q_ARG(int, t1));
    }
};

} // namespace

TEST_F(Handlers, FileInfoFillsTheFileRowsAndResetsTheTimes) {
    raise("FileInfo", Q_ARG(int, 44100), Q_ARG(int, 16), Q_ARG(int, 2), Q_ARG(int, 3723),
          Q_ARG(int, 164184300));
    EXPECT_EQ(caption("lblInfoSamples"), "44100");
    EXPECT_EQ(caption("lblInfoBits"), "16");
    EXPECT_EQ(caption("lblInfoChannels"), "2");
    EXPECT_EQ(caption("lblNumOfSamples"), "164184300");
    EXPECT_EQ(caption("lblLength"), "1:02:03");
    EXPECT_EQ(caption("lblTimeStart"), "0");
    EXPECT_EQ(caption("lblTimeEnd"), "3723000 [1:02:03]"); // from the frames, in ms
    // The selection's sample rows are left as they were.
    EXPECT_EQ(caption("lblSamplesStart"), "Samples Start");
    EXPECT_EQ(caption("lblSelection"), "Selection");
    // Value labels grow and shrink with their text.
    EXPECT_EQ(child("lblTimeEnd")->size(), child("lblTimeEnd")->sizeHint());
}

struct SelectionCase {
    int samplesStart, samplesEnd, msStart, msEnd;
    const char* timeStart;
    const char* timeEnd;
    const char* selection;
};

TEST_F(Handlers, SelectedPositionShowsSamplesAndTimesRoundedToEvenSeconds) {
    const SelectionCase cases[] = {
        {66150, 176400, 1500, 4000, "1500 [0:00:02]", "4000 [0:00:04]", "2500 [0:00:02]"},
        {0, 66105, 0, 1499, "0 [0:00:00]", "1499 [0:00:01]", "1499 [0:00:01]"},
        {0, 66150, 0, 1500, "0 [0:00:00]", "1500 [0:00:02]", "1500 [0:00:02]"},
        {22050, 154350, 500, 3500, "500 [0:00:00]", "3500 [0:00:04]", "3000 [0:00:03]"},
        {0, 161450100, 0, 3661000, "0 [0:00:00]", "3661000 [1:01:01]", "3661000 [1:01:01]"},
    };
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
    raise("Aborted");
    EXPECT_EQ(caption("lblStat"), "Aborted.");
    EXPECT_EQ(child("lblStat")->size(), child("lblStat")->sizeHint());
    raise("DonePlay");
    EXPECT_EQ(caption("lblStat"), "Done Play.");
    raise("Done");
    EXPECT_EQ(caption("lblStat"), "Ready.");
    // Nothing resets the bar between saves.
    EXPECT_EQ(child<QProgressBar>("ProgressBar1")->value(), 37);
}

TEST_F(Handlers, AFileTheControlRejectsIsNamedInTheStatusLineAndClearsTheLabels) {
    TempDir dir;
    window->openWavFile(QString::fromStdString(dir.file("missing.wav")));
    EXPECT_EQ(caption("lblInfoSamples"), "Info Samples");
    EXPECT_EQ(caption("lblStat"), "Error 53: File not found");
    EXPECT_EQ(child<QLineEdit>("txtWavFile")->text(),
              QString::fromStdString(dir.file("missing.wav")));
    // A good file, then one the graph cannot show (nine channels): nothing of the first
    // stays.
    writeFile(dir.file("mono.wav"), pcmWav(1, 8000, 8, std::vector<std::uint8_t>(20000, 0x80)));
    writeFile(dir.file("deep.wav"), pcmWav(9, 8000, 16, std::vector<std::uint8_t>(36000)));
    window->openWavFile(QString::fromStdString(dir.file("mono.wav")));
    ASSERT_EQ(caption("lblInfoSamples"), "8000");
    window->openWavFile(QString::fromStdString(dir.file("deep.wav")));
    EXPECT_EQ(caption("lblInfoSamples"), "Info Samples");
    EXPECT_EQ(caption("lblTimeEnd"), "Time End");
    EXPECT_TRUE(caption("lblStat").startsWith("Error 52: Error channels..."))
        << caption("lblStat").toStdString();
}

TEST_F(Handlers, OpeningAFileShowsWhatTheControlReadFromIt) {
    TempDir dir;
    writeFile(dir.file("mono.wav"), pcmWav(1, 8000, 8, std::vector<std::uint8_t>(20000, 0x80)));
    writeFile(dir.file("stereo.wav"), pcmWav(2, 44100, 16, std::vector<std::uint8_t>(132300 * 4)));
    window->openWavFile(QString::fromStdString(dir.file("mono.wav")));
    EXPECT_EQ(caption("lblInfoSamples"), "8000");
    EXPECT_EQ(caption("lblInfoBits"), "8 (PCM)");
    EXPECT_EQ(caption("lblInfoChannels"), "1");
    EXPECT_EQ(caption("lblNumOfSamples"), "20000");
    EXPECT_EQ(caption("lblTimeEnd"), "2500 [0:00:02]");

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
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<std::uint8_t>(i / 8000 * 40 + 20);
    writeFile(dir.file("in.wav"), pcmWav(1, 8000, 8, sound));
    window->openWavFile(QString::fromStdString(dir.file("in.wav")));
    selectedPosition(8000, 24000, 1000, 3000);
    const std::string out = dir.file("cut.wav");
    window->commonDialog().setAnswer(
        [&](auto, const auto&) { return std::optional<QString>(QString::fromStdString(out)); });
    child<QPushButton>("cmdSaveSelection")->click();

    EXPECT_EQ(child<QProgressBar>("ProgressBar1")->value(), 100);
    EXPECT_EQ(caption("lblStat"), "Ready.");
    const std::vector<std::uint8_t> saved = readFile(out);
    const std::string text(saved.begin(), saved.end());
    const std::size_t data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    ASSERT_GE(saved.size(), data + 9);
    const std::size_t bytes = saved.size() - (data + 8);
    // The stretch starts at 1000 ms: its first sample is the second second's level.
    EXPECT_EQ(saved[data + 8], 60);
    // It runs to about 3000 ms: short by at most half a second, long by under one block.
    EXPECT_GE(bytes, 12000u);
    EXPECT_LT(bytes, 16000u + 16384u);
}

TEST_F(Handlers, PauseTogglesAPlayingControlAndPlayEndsWithDonePlay) {
    // The null device plays at the pace of the sound, with no sound card.
    ::setenv("SONKARA_AUDIO_DRIVER", "null", 1);
    TempDir dir;
    writeFile(dir.file("short.wav"), pcmWav(1, 8000, 8, std::vector<std::uint8_t>(2400, 0x80)));
    window->openWavFile(QString::fromStdString(dir.file("short.wav")));
    child<QPushButton>("cmdPlay")->click();
    ASSERT_TRUE(call("IsPlaying").toBool());
    child<QPushButton>("cmdPause")->click();
    EXPECT_TRUE(call("IsPausedOut").toBool());
    child<QPushButton>("cmdPause")->click();
    EXPECT_FALSE(call("IsPausedOut").toBool());
    // 300 ms of sound: the device closes and the status line says so.
    EXPECT_TRUE(QTest::qWaitFor([&] { return caption("lblStat") == "Done Play."; }, 10000));
    child<QPushButton>("cmdStop")->click();
    EXPECT_FALSE(call("IsPlaying").toBool());
}
