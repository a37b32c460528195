/*
 * Runs the null wave backend through the public waveOut calls and checks its timing: written
 * buffers come back as MM_WOM_DONE notices once the time their bytes stand for has passed, and the
 * position grows with them. The fixture installs a backend, opens a device that reports to the
 * window of notices, and lets each test queue headers and compare notices with position. The
 * backend has to be in place before the open, and the device is closed before the backend is
 * replaced.
 */
#include "tests/waveout/Notices.h"

#include "Platform/waveout/null/NullWaveBackend.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace sonkara;
using namespace sonkara::platform;
using sonkara::test::Buffers;
using sonkara::test::Notices;
using sonkara::test::pcmFormat;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kHdr = sizeof(WAVEHDR);

class NullDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallWaveBackend(std::make_unique<NullWaveBackend>()));
        ASSERT_EQ(waveOutOpen(&handle, WAVE_MAPPER, &format, notices.hWnd, 0, CALLBACK_WINDOW), 0u);
    }
    void TearDown() override {
        // A test may end with buffers still queued, and the waveOut API refuses to close a device
        // that holds some, so the reset hands them back first.
        waveOutReset(handle);
        EXPECT_EQ(waveOutClose(handle), 0u);
        InstallWaveBackend(nullptr);
    }
    void queue(Buffers& b) {
        for (WAVEHDR& h : b.hdr) {
            ASSERT_EQ(waveOutPrepareHeader(handle, &h, kHdr), 0u);
            ASSERT_EQ(waveOutWrite(handle, &h, kHdr), 0u);
        }
    }
    std::uint32_t position() {
        MMTIME t;
        EXPECT_EQ(waveOutGetPosition(handle, &t, sizeof t), 0u);
        return t.u.cb;
    }
    // Multiplies before dividing, so only the final result is rounded down: at 176400 bytes a
    // second, 50 ms gives 8820 bytes.
    std::size_t bytesPerMs(std::size_t ms) const { return format.nAvgBytesPerSec * ms / 1000; }

    WAVEFORMATEX format = pcmFormat(2, 44100, 16);
    Notices notices;
    HWAVEOUT handle = 0;
};

TEST(NullBackendTest, TheDriverNameNullChoosesIt) {
    ::setenv("SONKARA_AUDIO_DRIVER", "null", 1);
    // With a null argument the environment variable decides, so it must be set before this call.
    ASSERT_TRUE(InstallWaveBackend(nullptr));
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    WAVEOUTCAPS caps;
    ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), 0u);
    EXPECT_STREQ(caps.szPname, "Null output");
    ::unsetenv("SONKARA_AUDIO_DRIVER");
    InstallWaveBackend(nullptr);
}

TEST(NullBackendTest, HasOneOutputAndNoInputs) {
    NullWaveBackend b;
    EXPECT_EQ(b.outputCount(), 1u);
    EXPECT_EQ(b.inputCount(), 0u);
    WAVEOUTCAPS caps;
    ASSERT_EQ(b.outputCaps(0, caps), 0u);
    EXPECT_STREQ(caps.szPname, "Null output");
}

TEST_F(NullDeviceTest, BuffersComeBackAtTheFormatsRealTimePace) {
    Buffers b(3, bytesPerMs(50));
    const auto start = Clock::now();
    queue(b);
    ASSERT_TRUE(notices.waitForCount(MM_WOM_DONE, 3));
    // Three buffers of 50 ms last 150 ms; the bound leaves 5 ms of slack.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(145));
    EXPECT_EQ(notices.done(), (std::vector<const WAVEHDR*>{&b.hdr[0], &b.hdr[1], &b.hdr[2]}));
    EXPECT_EQ(position(), 3 * bytesPerMs(50)) << "the clock stops when the queue runs dry";
}

TEST_F(NullDeviceTest, ResetReturnsEveryBufferAtOnce) {
    // Ten seconds of sound cannot run out during the test, so the notices can only come from the
    // reset.
    Buffers b(2, bytesPerMs(5000));
    queue(b);
    ASSERT_EQ(waveOutReset(handle), 0u);
    EXPECT_EQ(notices.done(), (std::vector<const WAVEHDR*>{&b.hdr[0], &b.hdr[1]}));
    EXPECT_EQ(position(), 0u);
}

TEST_F(NullDeviceTest, PauseStopsTheClock) {
    Buffers b(1, bytesPerMs(100));
    queue(b);
    ASSERT_EQ(waveOutPause(handle), 0u);
    const std::uint32_t held = position();
    // Longer than the 100 ms buffer: a clock that kept running would have returned it by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(notices.count(MM_WOM_DONE), 0u);
    EXPECT_EQ(position(), held);
    ASSERT_EQ(waveOutRestart(handle), 0u);
    ASSERT_TRUE(notices.waitForCount(MM_WOM_DONE, 1));
    EXPECT_EQ(position(), bytesPerMs(100));
}

// A pause keeps what the front buffer has played: the position holds through the pause
// and goes on from there after the restart.
TEST_F(NullDeviceTest, PauseCarriesThePlayedPositionOver) {
    Buffers b(1, bytesPerMs(300));
    const auto start = Clock::now();
    queue(b);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(waveOutPause(handle), 0u);
    const auto paused = Clock::now();
    const std::uint32_t held = position();
    // At least the 150 ms slept have played, and at most what had passed by the pause.
    EXPECT_GE(held, bytesPerMs(150));
    // The cast drops the fraction of a millisecond and the 1 makes up for it: 153.7 ms becomes
    // 153, then 154.
    EXPECT_LE(
        held,
        bytesPerMs(
            static_cast<std::size_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(paused - start).count()) +
            1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(position(), held);
    ASSERT_EQ(waveOutRestart(handle), 0u);
    EXPECT_GE(position(), held) << "the position goes on from where the pause held it";
    ASSERT_TRUE(notices.waitForCount(MM_WOM_DONE, 1));
    EXPECT_EQ(position(), bytesPerMs(300));
}

} // namespace
