// Many playbacks in a row on the null device, which returns buffers at the real-time
// pace from its own thread: stopped while priming, while playing, while paused, or left
// to end by themselves. None may leave a device open, a playback stuck or an event
// missing. Run under the sanitizers, this also shows that no cycle leaks memory.
#include "Control/core/cAudioEditor.h"
#include "Platform/waveout/WaveOut.h"
#include "Platform/waveout/null/NullWaveBackend.h"
#include "tests/support/EventLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

int cycles() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("SONKARA_SOAK_CYCLES", &ok);
    return ok && n > 0 ? n : 1000;
}

// Runs the event loop until `done` holds or five seconds pass.
template <class F> bool waitFor(F done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

} // namespace

TEST(PlaybackSoak, ThousandsOfStartsAndStopsEndCleanly) {
    ASSERT_TRUE(platform::InstallWaveBackend(std::make_unique<platform::NullWaveBackend>()));
    TempDir dir;
    const std::string longFile = dir.file("long.wav"), tinyFile = dir.file("tiny.wav");
    writeFile(longFile, pcmWav(2, 44100, 16, std::vector<std::uint8_t>(176400, 1)));
    writeFile(tinyFile, pcmWav(1, 8000, 8, std::vector<std::uint8_t>(100, 128)));
    {
        cAudioEditor c;
        EventLog log(&c);
        ASSERT_EQ(c.Init(), 0);
        int donePlays = 0;
        QObject::connect(&c, &cAudioEditor::DonePlay, [&] { ++donePlays; });
        const int n = cycles();
        for (int i = 0; i < n; ++i) {
            const int kind = i % 4;
            ASSERT_EQ(c.OpenFile(QString::fromStdString(kind == 3 ? tinyFile : longFile)), 0);
            ASSERT_EQ(c.PlayStart(), 0) << "cycle " << i;
            switch (kind) {
            case 0: // stopped while priming
                c.PlayStop();
                break;
            case 1: // stopped while playing
                QCoreApplication::processEvents();
                c.PlayStop();
                break;
            case 2: // stopped while paused
                QCoreApplication::processEvents();
                ASSERT_EQ(c.PlayPause(), 0);
                c.PlayStop();
                break;
            default: // left to end
                break;
            }
            ASSERT_TRUE(waitFor([&] { return donePlays == i + 1; }))
                << "cycle " << i << " (kind " << kind << ") never ended";
            ASSERT_FALSE(c.IsPlaying());
            ASSERT_EQ(platform::OpenWaveOutCount(), 0u) << "cycle " << i;
        }
        for (const auto& e : log.events)
            ASSERT_FALSE(e.starts_with("Err")) << e;
        EXPECT_EQ(donePlays, n);
    }
    platform::InstallWaveBackend(nullptr);
}

TEST(PlaybackSoak, DeInitInitAndPlayAgainEndCleanly) {
    // Shut down during a start, wired again, started twice: every notice of the first
    // device must be dropped, and the second playback must end by itself.
    ASSERT_TRUE(platform::InstallWaveBackend(std::make_unique<platform::NullWaveBackend>()));
    TempDir dir;
    writeFile(dir.file("mono8.wav"), pcmWav(1, 8000, 8, std::vector<std::uint8_t>(8000, 128)));
    {
        cAudioEditor c;
        EventLog log(&c);
        ASSERT_EQ(c.Init(), 0);
        ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("mono8.wav"))), 0);
        c.StartPlay();
        EXPECT_EQ(c.DeInit(), 0);
        ASSERT_EQ(c.Init(), 0);
        log.events.clear();
        c.StartPlay();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        c.StartPlay(); // while playing: refused by the engine
        ASSERT_TRUE(waitFor([&] { return !c.IsPlaying(); }));
        for (const auto& e : log.events)
            EXPECT_FALSE(e.starts_with("Err")) << e;
        EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "DonePlay"), 1);
        EXPECT_EQ(platform::OpenWaveOutCount(), 0u);
        c.DeInit();
    }
    platform::InstallWaveBackend(nullptr);
}
