// A real playback through the ALSA backend, end to end through the command-line host,
// with no sound card: ALSA's file plugin records what the device was given.
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"
#include "tests/tools/HostProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace sonkara::test;

TEST(AlsaPlayback, TheHostPlaysAFileAndTheDeviceGetsExactlyItsSoundBytes) {
    TempDir dir;
    std::vector<std::uint8_t> sound(16000 * 3 / 4); // 0.375 s of 8 kHz 16-bit mono
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<std::uint8_t>(i * 13 + 5);
    writeFile(dir.file("a.wav"), pcmWav(1, 8000, 16, sound));

    const std::string raw = dir.file("played.raw");
    const std::string asoundrc = alsaRecorderConfig(dir.path(), raw);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ALSA_CONFIG_PATH", QString::fromStdString(asoundrc));
    env.insert("SONKARA_AUDIO_DRIVER", "alsa");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SONKARA_BIN_DIR "/sonkara"), {"script", "-"});
    ASSERT_TRUE(p.waitForStarted());
    p.write(QString("Init\n"
                    "OpenFile \"%1\"\n"
                    "PlayStart\n"
                    "!wait 2000\n"
                    "DonePlay\n"
                    "IsPlaying\n"
                    "DeInit\n")
                .arg(QString::fromStdString(dir.file("a.wav")))
                .toUtf8());
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const std::string out = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out << p.readAllStandardError().toStdString();
    EXPECT_EQ(out, "= 0\n" // Init
                   "= 0\n" // OpenFile
                   "= 0\n" // PlayStart
                   "event DonePlay\n"
                   "= True\n"  // DonePlay
                   "= False\n" // IsPlaying
                   "= 0\n");   // DeInit
    EXPECT_EQ(readFile(raw), sound);
}
