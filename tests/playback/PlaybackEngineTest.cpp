// The playback engine and start-up/shut-down, on the scripted device: the test decides
// when each buffer comes back and reads every byte the engine wrote.
#include "Control/playback/MSubclass.h"
#include "tests/playback/ScriptedControl.h"
#include "tests/support/WavBuilder.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::test;
using Call = platform::ScriptedWaveBackend::Call;

namespace {

class Playback : public ScriptedControl {
protected:
    std::vector<std::uint8_t> openSource(std::uint16_t channels, std::uint32_t rate,
                                         std::uint16_t bits, std::size_t bytes,
                                         std::uint16_t tag = 1) {
        auto data = pattern(bytes);
        WavBuilder()
            .fmtRaw(tag, channels, rate, rate * channels * bits / 8,
                    static_cast<std::uint16_t>(channels * bits / 8), bits)
            .data(data)
            .write(dir.file("s.wav"));
        EXPECT_EQ(control->OpenFile(QString::fromStdString(dir.file("s.wav"))), 0);
        return data;
    }

    int count(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(log->events.begin(), log->events.end(),
                          [&](const auto& e) { return e.starts_with(prefix); }));
    }
    std::vector<std::string> errs() const {
        std::vector<std::string> out;
        for (const auto& e : log->events)
            if (e.starts_with("Err "))
                out.push_back(e);
        return out;
    }

    // The control plays again: a fresh short playback runs to its one DonePlay, with no Err.
    void expectTheNextPlaybackToEnd() {
        log->clear();
        openSource(1, 8000, 8, 100);
        ASSERT_EQ(control->PlayStart(), 0);
        playToEnd();
        EXPECT_EQ(count("DonePlay"), 1);
        EXPECT_TRUE(errs().empty()) << errs().front();
    }

    // Handles the queued notices and lets the device return its buffers until DonePlay,
    // checking at every step that DonePlay and IsPlaying disagree.
    void playToEnd(int maxSteps = 2000) {
        for (int step = 0; step < maxSteps && count("DonePlay") == 0; ++step) {
            platform::PumpMessages();
            ASSERT_NE(control->DonePlayQuery(), control->IsPlaying());
            dev->complete(1);
        }
        platform::PumpMessages();
        ASSERT_NE(control->DonePlayQuery(), control->IsPlaying());
    }
};

} // namespace

TEST_F(Playback, EveryByteOfTheSourceReachesTheDeviceInOrder) {
    // 1.3 s: the last half-second block is partial and the last buffer short.
    const auto data = openSource(2, 44100, 16, 229320);
    ASSERT_EQ(control->PlayStart(), 0);
    EXPECT_TRUE(control->IsPlaying());
    playToEnd();
    EXPECT_EQ(dev->written(), data);
    EXPECT_EQ(count("DonePlay"), 1);
    EXPECT_TRUE(errs().empty()) << errs()[0]; // a normal end reports no failure
    EXPECT_TRUE(control->DonePlayQuery());
    EXPECT_EQ(dev->openDevices(), 0u);
}

TEST_F(Playback, ASourceShorterThanTheRingStillEndsOnce) {
    const auto data = openSource(1, 8000, 8, 3000);
    ASSERT_EQ(control->PlayStart(), 0);
    playToEnd();
    EXPECT_EQ(dev->written(), data);
    EXPECT_EQ(count("DonePlay"), 1);
    EXPECT_TRUE(errs().empty());
}

TEST_F(Playback, PlayStopBeforeAnyNoticeDrainsAndCloses) {
    openSource(2, 44100, 16, 500000);
    ASSERT_EQ(control->PlayStart(), 0);
    EXPECT_EQ(control->PlayStop(), 0);
    EXPECT_TRUE(control->IsPlaying()); // until the device confirms its close
    std::int32_t again = 0;
    EXPECT_EQ(control->PlayStart(again), -201);
    playToEnd();
    EXPECT_TRUE(dev->written().empty());
    EXPECT_EQ(count("DonePlay"), 1);
    EXPECT_TRUE(errs().empty());
}

TEST_F(Playback, TheMapperAndAnIndexOpenTheirDevices) {
    openSource(1, 8000, 16, 100);
    std::int32_t mapper = -1;
    ASSERT_EQ(control->PlayStart(mapper), 0);
    playToEnd();
    ASSERT_EQ(control->OpenFile(QString::fromStdString(dir.file("s.wav"))), 0);
    std::int32_t first = 0;
    ASSERT_EQ(control->PlayStart(first), 0);
    playToEnd();
    std::vector<std::uint32_t> opened;
    for (const auto& c : dev->calls())
        if (c.call == Call::Open)
            opened.push_back(c.device);
    EXPECT_EQ(opened, (std::vector<std::uint32_t>{platform::WAVE_MAPPER, 0}));
}

TEST_F(Playback, PauseHoldsEveryBufferUntilUnPause) {
    const auto data = openSource(2, 44100, 16, 120000);
    ASSERT_EQ(control->PlayStart(), 0);
    platform::PumpMessages(); // the ring is primed
    ASSERT_EQ(control->PlayPause(), 0);
    EXPECT_TRUE(control->IsPausedOut());
    EXPECT_EQ(dev->complete(), 0u);
    platform::PumpMessages();
    EXPECT_EQ(dev->written().size(), 80000u); // ten buffers, no refill
    ASSERT_EQ(control->PlayUnPause(), 0);
    EXPECT_FALSE(control->IsPausedOut());
    playToEnd();
    EXPECT_EQ(dev->written(), data);
}

TEST_F(Playback, PlayStopWhilePausedStillDrainsAndCloses) {
    openSource(2, 44100, 16, 500000);
    ASSERT_EQ(control->PlayStart(), 0);
    platform::PumpMessages();
    ASSERT_EQ(control->PlayPause(), 0);
    EXPECT_EQ(control->PlayStop(), 0);
    playToEnd();
    EXPECT_EQ(count("DonePlay"), 1);
    EXPECT_EQ(dev->openDevices(), 0u);
}

TEST_F(Playback, PauseWithoutADeviceReturnsTheDeviceRefusal) {
    EXPECT_EQ(control->PlayPause(), 5);
    EXPECT_FALSE(control->IsPausedOut());
    EXPECT_EQ(control->PlayUnPause(), 5);
}

TEST_F(Playback, WithoutASourcePlayStartFailsAsACall) {
    const auto r = control->Invoke(0x60030022, 1, {});
    EXPECT_NE(r["error"].toInt(), 0);
    EXPECT_TRUE(control->DonePlayQuery());
    EXPECT_EQ(dev->openDevices(), 0u);
}

TEST_F(Playback, ASourceTheConverterCannotTakeIsReportedAndOpensNothing) {
    openSource(1, 8000, 8, 1000, 0x55); // no codec for this tag
    EXPECT_EQ(control->PlayStart(), 5);
    EXPECT_EQ(errs(),
              std::vector<std::string>{"Err \"InitConversion\" 5 \"Can't init conversion\""});
    EXPECT_EQ(dev->openDevices(), 0u);
    EXPECT_TRUE(control->DonePlayQuery());
}

TEST_F(Playback, DeviceFailuresWhileOpeningLeaveNoDeviceOpen) {
    openSource(1, 8000, 16, 1000);
    dev->script(Call::Open, 4);
    EXPECT_EQ(control->PlayStart(), 4);
    for (int i = 0; i < 3; ++i)
        dev->script(Call::Prepare, 0);
    dev->script(Call::Prepare, 7);
    EXPECT_EQ(control->PlayStart(), 7);
    EXPECT_EQ(dev->openDevices(), 0u);
    EXPECT_TRUE(control->DonePlayQuery());
    EXPECT_TRUE(errs().empty());
    platform::PumpMessages();
    EXPECT_EQ(count("DonePlay"), 0);
    EXPECT_EQ(control->PlayStart(), 0); // and the next start works
    playToEnd();
    EXPECT_EQ(count("DonePlay"), 1);
}

TEST_F(Playback, RefillFailuresAreReportedAndTheHandlerGoesOn) {
    struct Case {
        Call call;
        platform::MMRESULT result;
        std::vector<std::string> errs;
    };
    const Case cases[] = {
        {Call::Unprepare, 11, {"Err \"WindowProcOut:waveOutUnprepareHeader\" 11 \"\""}},
        // An unprepared buffer cannot be written either.
        {Call::Prepare,
         6,
         {"Err \"WindowProcOut:waveOutPrepareHeader\" 6 \"\"",
          "Err \"WindowProcOut:waveOutWrite\" 34 \"\""}},
        {Call::Write, 7, {"Err \"WindowProcOut:waveOutWrite\" 7 \"\""}},
    };
    for (const auto& c : cases) {
        log->clear();
        openSource(1, 8000, 16, 100); // one short buffer, queued by the first refill
        ASSERT_EQ(control->PlayStart(), 0);
        dev->script(c.call, c.result);
        platform::PumpMessages();
        EXPECT_EQ(errs(), c.errs);
        // Whatever was lost, shut-down closes the device and the next start works.
        control->DeInit();
        EXPECT_EQ(dev->openDevices(), 0u);
        ASSERT_EQ(control->Init(), 0);
    }
}

TEST_F(Playback, CloseFailuresNameTheRecordAndTheLastError) {
    openSource(1, 8000, 16, 100);
    ASSERT_EQ(control->PlayStart(), 0);
    platform::PumpMessages(); // one buffer queued, nine priming notices counted
    for (int i = 0; i < 3; ++i)
        dev->script(Call::Unprepare, 0);
    dev->script(Call::Unprepare, 34);
    dev->script(Call::Close, 33, 42);
    dev->complete(1);
    platform::PumpMessages();
    EXPECT_EQ(errs(), (std::vector<std::string>{
                          "Err \"StopPlayProc:waveOutUnprepareHeader :hdr(3)\" 34 \"\"",
                          "Err \"StopPlayProc:waveOutClose\" 33 \"42\""}));
    std::int32_t device = -1;
    EXPECT_EQ(control->PlayStart(device), 0); // DeviceOpen was cleared all the same
    EXPECT_EQ(dev->openDevices(), 1u);        // and the device left open is closed now
}

// Buffers the device gives back together have their notices waiting together: the first
// refills them all, the others find their buffer done. Each returned buffer is written
// once, in the ring's order, and the ring stays full.
TEST_F(Playback, BuffersReturnedTogetherAreEachRefilledOnceInTheRingsOrder) {
    const auto data = openSource(2, 44100, 16, 400000); // fifty buffers
    ASSERT_EQ(control->PlayStart(), 0);
    platform::PumpMessages();
    auto writes = [&] {
        std::vector<const platform::WAVEHDR*> out;
        for (const auto& c : dev->calls())
            if (c.call == Call::Write)
                out.push_back(c.hdr);
        return out;
    };
    ASSERT_EQ(writes().size(), 10u);
    for (const std::size_t back : {3u, 1u, 7u, 10u, 2u, 5u}) {
        SCOPED_TRACE(back);
        const std::size_t before = writes().size();
        ASSERT_EQ(dev->complete(back), back);
        platform::PumpMessages();
        EXPECT_EQ(writes().size(), before + back);
        EXPECT_EQ(dev->queued(), 10u);
    }
    const auto w = writes();
    for (std::size_t i = 10; i < w.size(); ++i)
        EXPECT_EQ(w[i], w[i - 10]) << "write " << i; // ring order
    playToEnd();
    EXPECT_EQ(dev->written(), data);
    EXPECT_EQ(count("DonePlay"), 1);
    EXPECT_TRUE(errs().empty()) << errs().front();
    EXPECT_EQ(dev->openDevices(), 0u);
}

// A host whose Err handler stops the playback while returned buffers are being refilled
// together: nothing more is written after the reset, and the drain still counts every
// notice, so the device closes and DonePlay comes once.
TEST_F(Playback, AStopInAnErrHandlerEndsARefillOfSeveralBuffers) {
    openSource(2, 44100, 16, 400000);
    ASSERT_EQ(control->PlayStart(), 0);
    platform::PumpMessages();
    const auto connection = QObject::connect(
        control.get(), &cAudioEditor::Err, [&](QString&, int&, QString&) { control->PlayStop(); });
    ASSERT_EQ(dev->complete(5), 5u);
    dev->script(Call::Write, 7);
    platform::PumpMessages();
    QObject::disconnect(connection);
    const auto calls = dev->calls();
    const auto reset = std::find_if(calls.begin(), calls.end(),
                                    [](const auto& c) { return c.call == Call::Reset; });
    ASSERT_NE(reset, calls.end());
    EXPECT_TRUE(
        std::none_of(reset, calls.end(), [](const auto& c) { return c.call == Call::Write; }));
    playToEnd();
    EXPECT_EQ(count("DonePlay"), 1);
    EXPECT_EQ(errs(), std::vector<std::string>{"Err \"WindowProcOut:waveOutWrite\" 7 \"\""});
    EXPECT_EQ(dev->openDevices(), 0u);
    expectTheNextPlaybackToEnd();
}

TEST_F(Playback, AFailedResetIsReportedAndReturned) {
    openSource(2, 44100, 16, 500000);
    ASSERT_EQ(control->PlayStart(), 0);
    platform::PumpMessages();
    dev->script(Call::Reset, 6, 99);
    EXPECT_EQ(control->PlayStop(), 6);
    EXPECT_EQ(errs(), std::vector<std::string>{"Err \"StopPlayAudio:waveOutReset\" 6 \"99\""});
    control->DeInit();
    EXPECT_EQ(dev->openDevices(), 0u);
}

TEST_F(Playback, InitTwiceFailsWithTheRoutingErrorAndChangesNothing) {
    EXPECT_TRUE(control->DonePlayQuery());
    EXPECT_FALSE(control->IsPlaying());
    log->clear();
    const std::int32_t r = control->Init();
    EXPECT_EQ(r, static_cast<std::int32_t>(0x80040000u + 13082));
    EXPECT_EQ(log->events, std::vector<std::string>{"Error " + std::to_string(r) +
                                                    " \"FunInit:Message already handled by "
                                                    "another class\""});
    openSource(1, 8000, 8, 100); // the first decoder still serves
    EXPECT_EQ(control->Info_Samplerate(), 8000);
}

TEST_F(Playback, DeInitWhilePlayingClosesTheDeviceAndDetaches) {
    openSource(2, 44100, 16, 500000);
    ASSERT_EQ(control->PlayStart(), 0);
    platform::PumpMessages();
    EXPECT_EQ(control->DeInit(), 0);
    EXPECT_EQ(dev->openDevices(), 0u);
    EXPECT_TRUE(control->DonePlayQuery());
    const auto hwnd = control->hWnd();
    EXPECT_EQ(platform::GetPropA(hwnd, MSubclass::WindowAttachCountName(hwnd)), 0);
    platform::PumpMessages(); // late notices reach no engine
    EXPECT_EQ(count("DonePlay"), 0);
    EXPECT_EQ(control->DeInit(), 0); // idle: nothing to do
    // After DeInit a new Init wires everything again.
    EXPECT_EQ(control->Init(), 0);
    openSource(1, 8000, 8, 100);
    ASSERT_EQ(control->PlayStart(), 0);
    playToEnd();
    EXPECT_EQ(count("DonePlay"), 1);
}

TEST_F(Playback, NoticesOfAPlaybackDeInitEndedNeverReachTheNextOne) {
    // Shut down before the priming notices ran, or with ten buffers queued: either way
    // ten notices of the old device are still in the window's queue.
    for (const bool primed : {false, true}) {
        SCOPED_TRACE(primed ? "primed" : "priming");
        const auto data = openSource(1, 8000, 8, 120000);
        ASSERT_EQ(control->PlayStart(), 0);
        if (primed)
            platform::PumpMessages();
        ASSERT_EQ(control->DeInit(), 0);
        ASSERT_EQ(control->Init(), 0);
        EXPECT_EQ(stateOf(*control).DrainCount, 0);
        log->clear();
        const std::size_t before = dev->written().size();
        ASSERT_EQ(control->OpenFile(QString::fromStdString(dir.file("s.wav"))), 0);
        ASSERT_EQ(control->PlayStart(), 0);
        playToEnd();
        const auto written = dev->written();
        EXPECT_TRUE(std::equal(written.begin() + static_cast<std::ptrdiff_t>(before), written.end(),
                               data.begin(), data.end()));
        EXPECT_EQ(count("DonePlay"), 1);
        EXPECT_TRUE(errs().empty()) << errs().front();
        EXPECT_EQ(dev->openDevices(), 0u);
    }
}

TEST_F(Playback, DeInitAndInitWithoutANewPlaybackRaiseNothing) {
    openSource(1, 8000, 8, 120000);
    ASSERT_EQ(control->PlayStart(), 0);
    ASSERT_EQ(control->DeInit(), 0);
    ASSERT_EQ(control->Init(), 0);
    log->clear();
    platform::PumpMessages();
    EXPECT_TRUE(log->events.empty()) << log->events.front();
    EXPECT_FALSE(control->IsPlaying());
}

TEST_F(Playback, TheCloseOfAStoppedPlaybackLeavesASaveOfItsSourceAlone) {
    // PlayStop, then at once OpenFile and SaveSelection: the device's drain and close
    // arrive during the save's yields.
    const auto data = openSource(2, 44100, 16, 176400 * 3);
    ASSERT_EQ(control->OpenGraph(QString::fromStdString(dir.file("s.wav"))), 0);
    ASSERT_EQ(control->PlayStart(), 0);
    platform::PumpMessages();
    ASSERT_EQ(control->PlayStop(), 0);
    ASSERT_EQ(control->OpenFile(QString::fromStdString(dir.file("s.wav"))), 0);
    control->setDestination(QString::fromStdString(dir.file("out.wav")));
    control->setSaveFrom(0);
    control->setSaveLength(0);
    log->clear();
    EXPECT_EQ(control->SaveSelection(), 0);
    EXPECT_EQ(log->events.back(), "Done");
    EXPECT_EQ(count("DonePlay"), 1);
    const auto saved = readFile(dir.file("out.wav"));
    ASSERT_GT(saved.size(), 46u);
    EXPECT_TRUE(std::equal(saved.begin() + 46, saved.end(), data.begin(), data.end()));
}

TEST_F(Playback, TheCloseOfAnEarlierPlaybackEndsOnlyThatOne) {
    const auto data = openSource(1, 8000, 8, 3000);
    ASSERT_EQ(control->PlayStart(), 0);
    platform::PumpMessages(); // one buffer queued, nine priming notices counted
    dev->complete(1);
    platform::PumpMessages(); // the tenth: the device is closed, its confirmation still queued
    ASSERT_EQ(dev->openDevices(), 0u);
    ASSERT_TRUE(control->IsPlaying());
    ASSERT_EQ(control->OpenFile(QString::fromStdString(dir.file("s.wav"))), 0);
    ASSERT_EQ(control->PlayStart(), 0); // accepted: no device is open
    platform::PumpMessages();
    EXPECT_EQ(count("DonePlay"), 1); // the first playback's end
    EXPECT_TRUE(control->IsPlaying());
    EXPECT_TRUE(errs().empty()) << errs().front();
    log->clear();
    playToEnd();
    EXPECT_EQ(count("DonePlay"), 1);
    const auto written = dev->written();
    ASSERT_EQ(written.size(), 2 * data.size()); // the second playback was not cut short
    EXPECT_TRUE(std::equal(data.begin(), data.end(), written.begin() + 3000));
    EXPECT_TRUE(errs().empty()) << errs().front();
}

TEST_F(Playback, AnErrHandlerThatShutsPlaybackDownEndsTheFailedStepThere) {
    // The host's Err handler calls DeInit while the engine is in the middle of a refill
    // or of closing: the engine must touch neither that device nor its buffers again.
    struct Case {
        const char* name;
        bool drain; // the failure comes while closing, after the source ended
        Call call;
        std::uint32_t skip; // calls of that kind that succeed first
    };
    const Case cases[] = {
        {"refill: unprepare", false, Call::Unprepare, 0},
        {"refill: prepare", false, Call::Prepare, 0},
        {"close: the first unprepare", true, Call::Unprepare, 0},
        {"close: a later unprepare", true, Call::Unprepare, 3},
        {"close: the close", true, Call::Close, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        openSource(1, 8000, 16, c.drain ? 100 : 200000);
        ASSERT_EQ(control->PlayStart(), 0);
        if (c.drain)
            platform::PumpMessages(); // the one short buffer queued: the rest is the drain
        for (std::uint32_t i = 0; i < c.skip; ++i)
            dev->script(c.call, 0);
        dev->script(c.call, 6);
        int handled = 0;
        const auto connection =
            QObject::connect(control.get(), &cAudioEditor::Err, [&](QString&, int&, QString&) {
                if (handled++ == 0)
                    control->DeInit();
            });
        dev->complete(c.drain ? 1 : 0);
        platform::PumpMessages();
        QObject::disconnect(connection);
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(dev->openDevices(), 0u);
        EXPECT_FALSE(control->IsPlaying());
        EXPECT_TRUE(control->DonePlayQuery());
        ASSERT_EQ(control->Init(), 0);
        expectTheNextPlaybackToEnd();
    }
}

TEST_F(Playback, APlaybackAnErrHandlerStartsDuringDeInitGoesWithIt) {
    // DeInit's close is refused. The Err handler lets the drain's notices in (whose close
    // is refused too, leaving no device open) and starts another playback: DeInit must not
    // leave that one's device open on the buffers it is about to give up.
    openSource(1, 8000, 16, 200000);
    ASSERT_EQ(control->PlayStart(), 0);
    platform::PumpMessages();
    dev->script(Call::Close, 6);
    dev->script(Call::Close, 6);
    int handled = 0;
    std::int32_t started = -1;
    const auto connection =
        QObject::connect(control.get(), &cAudioEditor::Err, [&](QString&, int&, QString&) {
            if (handled++ != 0)
                return;
            platform::PumpMessages();
            control->OpenFile(QString::fromStdString(dir.file("s.wav")));
            started = control->PlayStart();
        });
    EXPECT_EQ(control->DeInit(), 0);
    QObject::disconnect(connection);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(dev->openDevices(), 0u);
    EXPECT_FALSE(control->IsPlaying());
    platform::PumpMessages(); // the late notices of both devices end nothing
    EXPECT_EQ(count("DonePlay"), 0);
    ASSERT_EQ(control->Init(), 0);
    expectTheNextPlaybackToEnd();
}

TEST_F(Playback, AFailedStartLeavesTheStoppedPlaybackItsEnd) {
    openSource(1, 8000, 16, 200000);
    ASSERT_EQ(control->PlayStart(), 0);
    platform::PumpMessages();
    ASSERT_EQ(control->PlayStop(), 0);
    // The reset returned every buffer: the drain closes the device, and its close notice
    // is on its way when the next start fails.
    for (int i = 0; i < 3 && stateOf(*control).DeviceOpen; ++i)
        platform::PumpMessages();
    ASSERT_FALSE(stateOf(*control).DeviceOpen);
    ASSERT_EQ(count("DonePlay"), 0);
    ASSERT_EQ(control->OpenFile(QString::fromStdString(dir.file("s.wav"))), 0);
    dev->script(Call::Prepare, 6);
    EXPECT_EQ(control->PlayStart(), 6);
    platform::PumpMessages();
    EXPECT_EQ(count("DonePlay"), 1);
    EXPECT_FALSE(control->IsPlaying());
    EXPECT_EQ(dev->openDevices(), 0u);
    expectTheNextPlaybackToEnd();
}

TEST_F(Playback, ARefusedWriteLosesThatBufferNotThePlayback) {
    // Without the refused buffer's notice the ring would hold nine: the drain would never
    // end, and playback could neither finish nor start again short of DeInit.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "played to the end");
        log->clear();
        openSource(1, 8000, 16, 200000);
        ASSERT_EQ(control->PlayStart(), 0);
        platform::PumpMessages();
        dev->script(Call::Write, 7);
        dev->complete(1);
        platform::PumpMessages();
        EXPECT_EQ(errs(), std::vector<std::string>{"Err \"WindowProcOut:waveOutWrite\" 7 \"\""});
        if (stop) {
            EXPECT_EQ(control->PlayStop(), 0);
        }
        playToEnd();
        EXPECT_EQ(count("DonePlay"), 1);
        EXPECT_FALSE(control->IsPlaying());
        EXPECT_EQ(dev->openDevices(), 0u);
    }
}
