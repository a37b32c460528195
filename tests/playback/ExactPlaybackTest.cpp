// What is selected is what is heard: StartPlay sends the device exactly the selection's
// frames, on the scripted device and through the real ALSA backend into ALSA's file
// plugin, and the play cursor shows what the device has played.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Platform/waveout/WaveBackend.h"
#include "Platform/waveout/WaveOut.h"
#include "Platform/waveout/scripted/ScriptedWaveBackend.h"
#include "Platform/window/Window.h"
#include "tests/playback/AlsaFileDevice.h"
#include "tests/support/EventLog.h"
#include "tests/support/Mouse.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

using namespace sonkara;
using namespace sonkara::test;

namespace {

// A file of `frames` frames shown on a pane 10000 twips wide. Over a 10 s file one twip
// is one millisecond, so a drag from `fromMs` to `toMs` (twips) selects exactly that time.
struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint16_t channels;
    std::size_t frames;
    int fromMs, toMs; // -1: no selection, the whole file as OpenGraph leaves it
    std::size_t firstFrame, playedFrames;
};

// A drag selects from the frame at the press to the frame at the pointer, both included,
// and plays exactly those frames.
const Case kCases[] = {
    {"8000 Hz 8-bit mono, 3 s", 8000, 8, 1, 80000, 2000, 5000, 16000, 24001},
    {"44100 Hz 16-bit stereo, 0.5 s", 44100, 16, 2, 441000, 1000, 1500, 44100, 22051},
    {"44100 Hz 16-bit stereo, 5 s", 44100, 16, 2, 441000, 1000, 6000, 44100, 220501},
    {"11025 Hz 8-bit stereo, 4 s", 11025, 8, 2, 110250, 3000, 7000, 33075, 44101},
    // Right to left: from the pointer to the press, the same frames as the other way.
    {"a right-to-left drag", 8000, 16, 1, 80000, 5000, 2000, 16000, 24001},
    // Not whole milliseconds: 187240 is the frame at x 4246 of 44100 Hz over 10 s.
    // 7 s over 10000 twips: the press's time, 2972 ms, begins at frame 131065, but the
    // frame drawn there is 131074, and that is where playing starts.
    {"frames that are not whole milliseconds", 44100, 16, 1, 308700, 4246, 6001, 131074, 54177},
    // 2500.09 ms: the part of a millisecond after the rounded end plays too.
    {"a whole file", 22050, 16, 1, 55127, -1, -1, 0, 55127},
    {"a file of 0.3 s", 8000, 16, 1, 2400, -1, -1, 0, 2400},
};

struct Source {
    std::string path;
    std::vector<std::uint8_t> data;
    std::size_t frameBytes;
};

Source makeSource(const TempDir& dir, const Case& c) {
    Source s{dir.file("s.wav"), {}, std::size_t{c.bits} / 8 * c.channels};
    s.data = pattern(c.frames * s.frameBytes);
    writeFile(s.path, pcmWav(c.channels, c.rate, c.bits, s.data));
    return s;
}

std::vector<std::uint8_t> expectedBytes(const Source& s, const Case& c) {
    const auto from = s.data.begin() + static_cast<std::ptrdiff_t>(c.firstFrame * s.frameBytes);
    return {from, from + static_cast<std::ptrdiff_t>(c.playedFrames * s.frameBytes)};
}

// OpenGraph on a 10000-twip pane, the drag of the case, then StartPlay.
void startSelection(cAudioEditor& control, const Source& s, const Case& c) {
    control.setSizeTwips(10000, 2605);
    ASSERT_EQ(control.OpenGraph(QString::fromStdString(s.path)), 0);
    if (c.fromMs >= 0) {
        auto* pane = elementsOf(control).picLeft;
        Mouse::down(pane, Qt::LeftButton, c.fromMs);
        Mouse::move(pane, Qt::LeftButton, c.toMs);
        Mouse::up(pane, Qt::LeftButton, c.toMs);
        if (c.frames == 10 * c.rate) {
            ASSERT_EQ(stateOf(control).PlayFromMs, std::min(c.fromMs, c.toMs));
            ASSERT_EQ(stateOf(control).PlayToMs, std::max(c.fromMs, c.toMs));
        }
        ASSERT_EQ(stateOf(control).SelStartSample, static_cast<std::int32_t>(c.firstFrame));
        ASSERT_EQ(stateOf(control).SelSampleCount, static_cast<std::int32_t>(c.playedFrames));
    }
    control.StartPlay();
    ASSERT_TRUE(control.IsPlaying());
}

template <class F> bool runUntil(F done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

int count(const EventLog& log, const std::string& name) {
    return static_cast<int>(std::count(log.events.begin(), log.events.end(), name));
}

bool anyErr(const EventLog& log) {
    return std::any_of(log.events.begin(), log.events.end(),
                       [](const auto& e) { return e.starts_with("Err"); });
}

} // namespace

TEST(ExactPlayback, TheScriptedDeviceGetsExactlyTheSelectedFrames) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_unique<platform::ScriptedWaveBackend>();
        platform::ScriptedWaveBackend* dev = backend.get();
        ASSERT_TRUE(platform::InstallWaveBackend(std::move(backend)));
        TempDir dir;
        const Source s = makeSource(dir, c);
        {
            cAudioEditor control;
            EventLog log(&control);
            ASSERT_EQ(control.Init(), 0);
            startSelection(control, s, c);
            // The ticks follow the sound; they must not cut it short.
            for (int step = 0; step < 5000 && count(log, "DonePlay") == 0; ++step) {
                platform::PumpMessages();
                emit elementsOf(control).tmSlider->Tick();
                dev->complete(1);
            }
            EXPECT_EQ(count(log, "DonePlay"), 1);
            EXPECT_EQ(dev->written(), expectedBytes(s, c));
            EXPECT_FALSE(anyErr(log));
            for (const auto& call : dev->calls())
                EXPECT_NE(call.call, platform::ScriptedWaveBackend::Call::Reset);
            control.DeInit();
        }
        platform::InstallWaveBackend(nullptr);
    }
}

namespace {

// The ALSA file device, and how a case's selection plays on it.
class AlsaDefaultDevice : public AlsaFileDevice {
protected:
    // Plays the case's selection through a new control until DonePlay, with no Err on the
    // way, and expects the device to have recorded exactly the selected frames once the
    // control is gone. `atDonePlay(source, ms since the start)` runs before DeInit.
    template <class AtDonePlay> void play(const Case& c, AtDonePlay atDonePlay) {
        std::remove(played().c_str());
        TempDir files;
        const Source s = makeSource(files, c);
        {
            cAudioEditor control;
            EventLog log(&control);
            ASSERT_EQ(control.Init(), 0);
            QElapsedTimer t;
            t.start();
            startSelection(control, s, c);
            ASSERT_TRUE(runUntil([&] { return count(log, "DonePlay") == 1; }));
            atDonePlay(s, t.elapsed());
            EXPECT_FALSE(anyErr(log));
            control.DeInit();
        }
        EXPECT_EQ(readFile(played()), expectedBytes(s, c));
    }
};

// ALSA's own file plugin over its null device: takes everything at once.
class AlsaFilePlugin : public AlsaDefaultDevice {
protected:
    static void SetUpTestSuite() { useConfig(filePluginConfig); }
};

} // namespace

TEST_F(AlsaFilePlugin, TheDeviceRecordsExactlyTheSelectedFrames) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        play(c, [](const Source&, qint64) {});
    }
}

TEST_F(AlsaFilePlugin, FramesThatDoNotDivideTheBufferAreNotSplit) {
    // Three channels of 16 bits: 6-byte frames, and 8000 is no multiple of 6. A buffer
    // that ended inside a frame would lose that frame's bytes on the device.
    TempDir files;
    const auto data = pattern(8000 * 6 + 6 * 123);
    WavBuilder().fmt(1, 3, 8000, 16).data(data).write(files.file("three.wav"));
    cAudioEditor control;
    EventLog log(&control);
    ASSERT_EQ(control.Init(), 0);
    ASSERT_EQ(control.OpenFile(QString::fromStdString(files.file("three.wav"))), 0);
    ASSERT_EQ(control.PlayStart(), 0);
    ASSERT_TRUE(runUntil([&] { return count(log, "DonePlay") == 1; }));
    control.DeInit();
    EXPECT_EQ(readFile(played()), data);
}

namespace {

// The test PCM of tests/support/paced, without a pause of its own: plays in real time,
// fills up, paces the writes and records what it has played.
class AlsaPacedDevice : public AlsaDefaultDevice {
protected:
    static void SetUpTestSuite() {
        useConfig([](const std::string& played) {
            return std::string("pcm_type.sonkara_paced { lib \"") + SONKARA_PACED_PCM +
                   "\" }\npcm.!default {\n  type sonkara_paced\n  file \"" + played +
                   "\"\n  pause false\n}\n";
        });
    }
};

} // namespace

// On a device that plays in real time, DonePlay comes once the selection has been heard,
// all of it: also one shorter than what starts the device.
TEST_F(AlsaPacedDevice, TheSelectionIsHeardToItsLastFrameBeforeDonePlay) {
    const Case cases[] = {
        kCases[1],
        {"44100 Hz 16-bit stereo, 50 ms", 44100, 16, 2, 441000, 1000, 1050, 44100, 2206},
        kCases[7],
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play(c, [&](const Source& s, qint64 elapsedMs) {
            const double seconds = static_cast<double>(c.playedFrames) / c.rate;
            EXPECT_GE(elapsedMs, static_cast<qint64>(seconds * 1000) - 20);
            EXPECT_EQ(readFile(played()), expectedBytes(s, c)) << "by DonePlay";
        });
    }
}

namespace {

// The environment's null device, paced by the clock, with its ports kept in sight so
// that the test can ask them what they have played.
class WatchedBackend final : public platform::WaveBackend {
public:
    class Port final : public platform::WavePort {
    public:
        Port(std::unique_ptr<platform::WavePort> inner, WatchedBackend& owner)
            : inner_(std::move(inner)), owner_(owner) {
            owner_.current_ = this;
        }
        ~Port() override {
            if (owner_.current_ == this)
                owner_.current_ = nullptr;
        }
        platform::MMRESULT prepare(platform::WAVEHDR& h) override { return inner_->prepare(h); }
        platform::MMRESULT unprepare(platform::WAVEHDR& h) override { return inner_->unprepare(h); }
        platform::MMRESULT write(platform::WAVEHDR& h) override { return inner_->write(h); }
        platform::MMRESULT reset() override { return inner_->reset(); }
        platform::MMRESULT pause() override { return inner_->pause(); }
        platform::MMRESULT restart() override { return inner_->restart(); }
        platform::MMRESULT close() override { return inner_->close(); }
        std::uint64_t playedBytes() override { return inner_->playedBytes(); }

    private:
        std::unique_ptr<platform::WavePort> inner_;
        WatchedBackend& owner_;
    };

    explicit WatchedBackend(std::unique_ptr<platform::WaveBackend> inner)
        : inner_(std::move(inner)) {}
    std::uint32_t outputCount() override { return inner_->outputCount(); }
    std::uint32_t inputCount() override { return inner_->inputCount(); }
    platform::MMRESULT outputCaps(std::uint32_t i, platform::WAVEOUTCAPS& caps) override {
        return inner_->outputCaps(i, caps);
    }
    platform::MMRESULT inputCaps(std::uint32_t i, platform::WAVEINCAPS& caps) override {
        return inner_->inputCaps(i, caps);
    }
    platform::MMRESULT open(std::uint32_t index, const WAVEFORMATEX& format,
                            platform::WavePortSink& sink,
                            std::unique_ptr<platform::WavePort>& port) override {
        std::unique_ptr<platform::WavePort> inner;
        const platform::MMRESULT r = inner_->open(index, format, sink, inner);
        if (r == platform::MMSYSERR_NOERROR)
            port = std::make_unique<Port>(std::move(inner), *this);
        return r;
    }
    Port* current() const { return current_; }

private:
    std::unique_ptr<platform::WaveBackend> inner_;
    Port* current_ = nullptr;
};

} // namespace

TEST(PlayCursor, OnTheNullDeviceItStaysWithinATickOfWhatHasBeenPlayed) {
    ::setenv("SONKARA_AUDIO_DRIVER", "null", 1);
    auto backend = std::make_unique<WatchedBackend>(platform::MakeWaveBackendFromEnvironment());
    ::unsetenv("SONKARA_AUDIO_DRIVER");
    WatchedBackend* watched = backend.get();
    ASSERT_TRUE(platform::InstallWaveBackend(std::move(backend)));
    TempDir dir;
    {
        // 44.1 kHz 16-bit stereo, where the ring and the converter read 0.95 s ahead.
        const Case c{"", 44100, 16, 2, 441000, 1000, 3000, 44100, 88201};
        const Source s = makeSource(dir, c);
        cAudioEditor control;
        EventLog log(&control);
        ASSERT_EQ(control.Init(), 0);
        std::vector<std::pair<double, double>> ticks; // cursor ms, played ms
        QObject::connect(elementsOf(control).tmSlider, &fw::Timer::Tick, [&] {
            const auto& st = stateOf(control);
            auto* port = watched->current();
            if (!port)
                return;
            const double played = 1000.0 + port->playedBytes() / 4 * 1000.0 / 44100;
            if (played >= st.PlayToMs)
                return; // the end: the cursor is left where it was
            ticks.emplace_back(elementsOf(control).Line3->X1() / st.CursorScale + st.ViewStartMs,
                               played);
        });
        startSelection(control, s, c);
        ASSERT_TRUE(runUntil([&] { return count(log, "DonePlay") == 1; }));
        ASSERT_GE(ticks.size(), 10u);
        for (const auto& [cursor, played] : ticks)
            EXPECT_NEAR(cursor, played, 100.0);
        EXPECT_GT(ticks.back().first, 2000.0); // it moved along
        EXPECT_FALSE(anyErr(log));
        control.DeInit();
    }
    platform::InstallWaveBackend(nullptr);
}
