#include "tests/waveout/Notices.h"

#include "Platform/waveout/alsa/AlsaWaveBackend.h"
#include "Platform/waveout/alsa/AlsaWavePort.h"
#include "Platform/window/LastError.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

using namespace sonkara;
using namespace sonkara::platform;
using sonkara::test::Buffers;
using sonkara::test::Notices;
using sonkara::test::pcmFormat;

namespace {

constexpr std::uint32_t kHdr = sizeof(WAVEHDR);

// The real ALSA backend over ALSA's own file and null plugins: no sound card needed, and
// the file plugin records exactly what the backend played.
class AlsaDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        std::ofstream rc(dir->file("asoundrc"));
        auto filePcm = [&](const char* name, const char* file, const char* desc) {
            rc << "pcm." << name << " {\n  type file\n  slave.pcm \"sonkara_null\"\n  file \""
               << dir->file(file) << "\"\n  format \"raw\"\n  hint { show on description \"" << desc
               << "\" }\n}\n";
        };
        filePcm("!default", "default.raw", "Sonkara test default");
        filePcm("sonkara_file", "played.raw", "Sonkara test file");
        rc << "pcm.sonkara_null {\n  type null\n  hint { show on description \"Sonkara test "
              "null\" }\n}\n";
        rc << "pcm_type.sonkara_paced { lib \"" << SONKARA_PACED_PCM << "\" }\n";
        for (const char* pause : {"true", "false"})
            rc << "pcm.sonkara_paced_pause_" << pause << " {\n  type sonkara_paced\n  file \""
               << dir->file("paced.raw") << "\"\n  stats \"" << dir->file("paced.stats")
               << "\"\n  pause " << pause << "\n  hint { show on description \"Sonkara paced "
               << pause << "\" }\n}\n";
        rc.close();
        ::setenv("ALSA_CONFIG_PATH", dir->file("asoundrc").c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("ALSA_CONFIG_PATH");
        delete dir;
        dir = nullptr;
    }

    void SetUp() override {
        auto b = std::make_unique<AlsaWaveBackend>();
        backend = b.get();
        ASSERT_TRUE(InstallWaveBackend(std::move(b)));
        std::remove(dir->file("played.raw").c_str());
        std::remove(dir->file("default.raw").c_str());
        std::remove(dir->file("paced.raw").c_str());
        std::remove(dir->file("paced.stats").c_str());
    }
    void TearDown() override { InstallWaveBackend(nullptr); }

    std::uint32_t indexOf(const std::string& name) {
        const auto& outs = backend->outputs();
        auto it = std::find_if(outs.begin(), outs.end(),
                               [&](const AlsaWaveBackend::Pcm& p) { return p.name == name; });
        EXPECT_NE(it, outs.end()) << name << " not enumerated";
        return static_cast<std::uint32_t>(it - outs.begin());
    }

    // Plays `b` to the end and closes the device.
    void play(std::uint32_t device, const WAVEFORMATEX& f, Buffers& b,
              const std::function<void(HWAVEOUT)>& meanwhile = {}) {
        HWAVEOUT h = 0;
        ASSERT_EQ(waveOutOpen(&h, device, &f, notices.hWnd, 0, CALLBACK_WINDOW), 0u);
        for (WAVEHDR& hdr : b.hdr) {
            ASSERT_EQ(waveOutPrepareHeader(h, &hdr, kHdr), 0u);
            ASSERT_EQ(waveOutWrite(h, &hdr, kHdr), 0u);
        }
        if (meanwhile)
            meanwhile(h);
        ASSERT_TRUE(notices.waitForCount(MM_WOM_DONE, b.hdr.size()));
        EXPECT_EQ(notices.done(), b.headers());
        for (WAVEHDR& hdr : b.hdr)
            EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, kHdr), 0u);
        ASSERT_EQ(waveOutClose(h), 0u);
        ASSERT_TRUE(notices.waitForCount(MM_WOM_CLOSE, 1));
        EXPECT_EQ(notices.all().back().msg, MM_WOM_CLOSE);
    }

    // Opens `device` and prepares every buffer of `b`.
    void openWith(std::uint32_t device, const WAVEFORMATEX& f, Buffers& b, HWAVEOUT& h) {
        ASSERT_EQ(waveOutOpen(&h, device, &f, notices.hWnd, 0, CALLBACK_WINDOW), 0u);
        for (WAVEHDR& hdr : b.hdr)
            ASSERT_EQ(waveOutPrepareHeader(h, &hdr, kHdr), 0u);
    }
    static void write(HWAVEOUT h, Buffers& b, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            ASSERT_EQ(waveOutWrite(h, &b.hdr[i], kHdr), 0u);
    }
    // Unprepares every buffer of `b` and closes the device.
    static void closeWith(HWAVEOUT h, Buffers& b) {
        for (WAVEHDR& hdr : b.hdr)
            EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, kHdr), 0u);
        ASSERT_EQ(waveOutClose(h), 0u);
    }

    static std::vector<std::uint8_t> readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // How much a file holds, at a cost that does not grow with it: reading the whole
    // recording to learn its size takes longer than the sound itself under ThreadSanitizer.
    static std::size_t fileSize(const std::string& path) {
        std::error_code error;
        const auto n = std::filesystem::file_size(path, error);
        return error ? 0 : static_cast<std::size_t>(n);
    }

    static test::TempDir* dir;
    AlsaWaveBackend* backend = nullptr;
    Notices notices;
};

test::TempDir* AlsaDeviceTest::dir = nullptr;

TEST_F(AlsaDeviceTest, EnumeratesPlaybackPcmsWithTheirDescriptions) {
    const auto& outs = backend->outputs();
    const std::uint32_t i = indexOf("sonkara_file");
    ASSERT_LT(i, outs.size());
    EXPECT_EQ(outs[i].description, "Sonkara test file");
    EXPECT_EQ(waveOutGetNumDevs(), outs.size());
    WAVEOUTCAPS caps;
    ASSERT_EQ(waveOutGetDevCapsA(i, &caps, sizeof caps), 0u);
    EXPECT_STREQ(caps.szPname, "Sonkara test file");
    EXPECT_GT(waveInGetNumDevs(), 0u) << "PCMs without a direction count as capture too";
}

TEST_F(AlsaDeviceTest, DeviceZeroIsTheDefaultPcmWhateverTheHintOrder) {
    // The null PCM is hinted before the default one; index 0 must still be the default.
    ASSERT_FALSE(backend->outputs().empty());
    EXPECT_EQ(backend->outputs()[0].name, "default");
    EXPECT_EQ(std::count_if(backend->outputs().begin(), backend->outputs().end(),
                            [](const auto& p) { return p.name == "default"; }),
              1);
    EXPECT_EQ(backend->inputs()[0].name, "default");
    Buffers b(3, 400);
    play(0, pcmFormat(1, 8000, 16), b);
    EXPECT_EQ(readFile(dir->file("default.raw")), b.bytes());
}

struct FormatCase {
    const char* name;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
};
void PrintTo(const FormatCase& k, std::ostream* os) {
    *os << k.name;
}

class AlsaFormatTest : public AlsaDeviceTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(AlsaFormatTest, PlaysTheBytesWrittenInOrder) {
    const FormatCase& k = GetParam();
    const WAVEFORMATEX f = pcmFormat(k.channels, k.rate, k.bits);
    Buffers b(12, 8000 - 8000 % f.nBlockAlign);
    b.hdr[11].dwBufferLength = 5 * f.nBlockAlign; // a short last buffer plays only its bytes
    play(indexOf("sonkara_file"), f, b);
    auto expected = b.bytes();
    expected.resize(11 * b.data[0].size() + 5 * f.nBlockAlign);
    EXPECT_EQ(readFile(dir->file("played.raw")), expected);
}

INSTANTIATE_TEST_SUITE_P(WaveOut, AlsaFormatTest,
                         ::testing::Values(FormatCase{"Stereo16", 2, 44100, 16},
                                           FormatCase{"Mono8", 1, 8000, 8},
                                           FormatCase{"Stereo24", 2, 48000, 24}),
                         [](const auto& info) { return info.param.name; });

TEST_F(AlsaDeviceTest, TheMapperPlaysToDefault) {
    Buffers b(3, 4000);
    play(WAVE_MAPPER, pcmFormat(2, 44100, 16), b);
    EXPECT_EQ(readFile(dir->file("default.raw")), b.bytes());
}

TEST_F(AlsaDeviceTest, PauseAndRestartLoseNothing) {
    Buffers b(6, 8000);
    play(indexOf("sonkara_file"), pcmFormat(2, 44100, 16), b, [](HWAVEOUT h) {
        EXPECT_EQ(waveOutPause(h), 0u);
        EXPECT_EQ(waveOutRestart(h), 0u);
    });
    EXPECT_EQ(readFile(dir->file("played.raw")), b.bytes());
}

// A buffer goes straight into the PCM only when nothing waits ahead of it: those written
// while earlier ones are still held (by a pause, here) must follow them, and an empty one
// must come back in its place too.
TEST_F(AlsaDeviceTest, BuffersWrittenBehindHeldOnesKeepTheirOrder) {
    const WAVEFORMATEX f = pcmFormat(2, 44100, 16);
    Buffers b(8, 8000);
    b.hdr[6].dwBufferLength = 0;
    HWAVEOUT h = 0;
    ASSERT_NO_FATAL_FAILURE(openWith(indexOf("sonkara_file"), f, b, h));
    ASSERT_NO_FATAL_FAILURE(write(h, b, 0, 2)); // nothing ahead: played at once
    ASSERT_TRUE(notices.waitForCount(MM_WOM_DONE, 2));
    ASSERT_EQ(waveOutPause(h), 0u);
    ASSERT_NO_FATAL_FAILURE(write(h, b, 2, 4));
    EXPECT_EQ(notices.count(MM_WOM_DONE), 2u) << "a paused device returned a buffer";
    ASSERT_EQ(waveOutRestart(h), 0u);
    // Right behind the held ones, which the worker may not have taken yet.
    ASSERT_NO_FATAL_FAILURE(write(h, b, 4, 8));
    ASSERT_TRUE(notices.waitForCount(MM_WOM_DONE, 8));
    EXPECT_EQ(notices.done(), b.headers());
    MMTIME t;
    t.wType = TIME_BYTES;
    ASSERT_EQ(waveOutGetPosition(h, &t, sizeof t), 0u);
    EXPECT_EQ(t.u.cb, 7u * 8000);
    ASSERT_NO_FATAL_FAILURE(closeWith(h, b));
    auto expected = b.bytes();
    expected.erase(expected.begin() + 6 * 8000, expected.begin() + 7 * 8000);
    EXPECT_EQ(readFile(dir->file("played.raw")), expected);
}

// Buffers that lie one after another in memory are written as they lie, and the others
// are gathered: either way the PCM gets each buffer's whole frames in order, and never
// the part frame a buffer ends in, even where the next buffer starts right behind it.
TEST_F(AlsaDeviceTest, BuffersSideBySideInMemoryPlayAsWrittenWithoutPartFrames) {
    const WAVEFORMATEX f = pcmFormat(2, 44100, 16);
    std::vector<char> block(120000), apart(8000);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    for (std::size_t i = 0; i < apart.size(); ++i)
        apart[i] = static_cast<char>((i * 13 + 5) & 0xFF);
    struct Piece {
        char* at;
        std::uint32_t bytes;
    };
    const Piece pieces[] = {
        {block.data(), 8000},          {block.data() + 8000, 8000},  {block.data() + 16000, 8000},
        {block.data() + 24000, 4000},  {block.data() + 28000, 8001}, // ends inside a frame
        {block.data() + 36001, 8000}, // starts right behind that byte
        {apart.data(), 8000},          {block.data() + 44001, 7999}, // back in the block
        {block.data() + 52000, 12000}, {block.data() + 64000, 8000},
    };
    Buffers b(std::size(pieces), 0);
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < std::size(pieces); ++i) {
        b.hdr[i].lpData = pieces[i].at;
        b.hdr[i].dwBufferLength = pieces[i].bytes;
        const std::uint32_t whole = pieces[i].bytes - pieces[i].bytes % f.nBlockAlign;
        expected.insert(expected.end(), pieces[i].at, pieces[i].at + whole);
    }
    play(indexOf("sonkara_file"), f, b);
    EXPECT_EQ(readFile(dir->file("played.raw")), expected);
}

TEST_F(AlsaDeviceTest, ResetReturnsEveryQueuedBufferInOrder) {
    const WAVEFORMATEX f = pcmFormat(2, 44100, 16);
    HWAVEOUT h = 0;
    ASSERT_EQ(waveOutOpen(&h, indexOf("sonkara_file"), &f, notices.hWnd, 0, CALLBACK_WINDOW), 0u);
    ASSERT_EQ(waveOutPause(h), 0u); // hold the buffers so the reset finds them queued
    Buffers b(4, 8000);
    for (WAVEHDR& hdr : b.hdr) {
        ASSERT_EQ(waveOutPrepareHeader(h, &hdr, kHdr), 0u);
        ASSERT_EQ(waveOutWrite(h, &hdr, kHdr), 0u);
    }
    EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveOutReset(h), 0u);
    EXPECT_EQ(notices.done(),
              (std::vector<const WAVEHDR*>{&b.hdr[0], &b.hdr[1], &b.hdr[2], &b.hdr[3]}));
    MMTIME t;
    ASSERT_EQ(waveOutGetPosition(h, &t, sizeof t), 0u);
    EXPECT_EQ(t.u.cb, 0u);
    EXPECT_EQ(waveOutClose(h), 0u);
    EXPECT_TRUE(readFile(dir->file("played.raw")).empty());
}

TEST_F(AlsaDeviceTest, APcmThatCannotBeOpenedGivesAnErrorAndItsSystemError) {
    struct : WavePortSink {
        void bufferDone(WAVEHDR*) override {}
    } sink;
    std::unique_ptr<WavePort> port;
    platform::SetLastError(0);
    EXPECT_NE(AlsaWavePort::open("sonkara_no_such_pcm", pcmFormat(2, 44100, 16), sink, port), 0u);
    EXPECT_NE(platform::GetLastError(), 0u);
    EXPECT_EQ(port, nullptr);
}

// A device that plays in real time and fills up (the external plugin in tests/support/paced), with
// and without a pause of its own: buffers come back only as it plays them, what it plays is exactly
// what was written, and the worker sleeps between periods instead of spinning on a poll descriptor
// that stays ready until its events are read.
class AlsaPacedTest : public AlsaDeviceTest, public ::testing::WithParamInterface<bool> {
protected:
    std::uint32_t device() {
        return indexOf(GetParam() ? "sonkara_paced_pause_true" : "sonkara_paced_pause_false");
    }
    std::uint64_t pointerCalls() {
        std::ifstream in(dir->file("paced.stats"));
        std::string word;
        unsigned long long n = 0;
        in >> word >> n;
        EXPECT_EQ(word, "pointer") << "no statistics from the paced PCM";
        return n;
    }
};

TEST_P(AlsaPacedTest, PlaysInRealTimeAndSleepsBetweenPeriods) {
    const WAVEFORMATEX f = pcmFormat(2, 44100, 16);
    Buffers b(16, 8000); // 0.73 s, four times what the PCM holds
    const auto began = std::chrono::steady_clock::now();
    play(device(), f, b);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(readFile(dir->file("paced.raw")), b.bytes());
    EXPECT_GT(took, 0.6) << "the device did not pace the buffers";
    // About ten wakes a second with a few position reads each; a worker that spins on the
    // poll descriptor reads it hundreds of thousands of times.
    EXPECT_LT(pointerCalls(), 1000u);
}

TEST_P(AlsaPacedTest, APauseMidPlayHoldsTheSoundAndLosesNothing) {
    const WAVEFORMATEX f = pcmFormat(2, 44100, 16);
    Buffers b(16, 8000);
    play(device(), f, b, [&](HWAVEOUT h) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_EQ(waveOutPause(h), 0u);
        const auto held = fileSize(dir->file("paced.raw"));
        EXPECT_GT(held, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(fileSize(dir->file("paced.raw")), held) << "played while paused";
        const std::size_t back = notices.count(MM_WOM_DONE);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(notices.count(MM_WOM_DONE), back) << "returned a buffer while paused";
        ASSERT_EQ(waveOutRestart(h), 0u);
    });
    // A device with a pause of its own holds every frame. Elsewhere the PCM is dropped
    // and the frames it had not played are written again, so what plays between reading
    // the position and the drop (microseconds) is heard twice; nothing may be missing.
    const auto played = readFile(dir->file("paced.raw"));
    const auto written = b.bytes();
    ASSERT_GE(played.size(), written.size());
    const std::size_t twice = played.size() - written.size();
    EXPECT_EQ(twice % f.nBlockAlign, 0u);
    EXPECT_LE(twice, GetParam() ? 0u : 64u * f.nBlockAlign) << "frames heard twice";
    const auto at =
        std::mismatch(played.begin(), played.end(), written.begin(), written.end()).first;
    ASSERT_GE(static_cast<std::size_t>(at - played.begin()), twice);
    EXPECT_TRUE(
        std::equal(at, played.end(),
                   written.begin() + (at - played.begin()) - static_cast<std::ptrdiff_t>(twice)))
        << "the sound after the pause is not the sound from where it paused";
}

// Shorter than what starts the device, or than a period: still played to the last frame
// before the close returns.
TEST_P(AlsaPacedTest, ShortSoundsPlayToTheEnd) {
    struct Case {
        WAVEFORMATEX format;
        std::size_t buffers, bytes;
    };
    for (const Case& k :
         {Case{pcmFormat(2, 44100, 16), 1, 400}, Case{pcmFormat(1, 8000, 16), 3, 400},
          Case{pcmFormat(2, 44100, 16), 3, 8000}}) {
        SCOPED_TRACE(testing::Message() << k.buffers << " x " << k.bytes << " bytes");
        std::remove(dir->file("paced.raw").c_str());
        Buffers b(k.buffers, k.bytes);
        notices.clear();
        play(device(), k.format, b);
        EXPECT_EQ(readFile(dir->file("paced.raw")), b.bytes());
    }
}

// A stop mid-play: every buffer comes back at once, in order, and nothing more is heard.
// Until then the position is what has been heard.
TEST_P(AlsaPacedTest, AResetMidPlayStopsTheSoundAndTheHeardPositionLeadsUpToIt) {
    const WAVEFORMATEX f = pcmFormat(2, 44100, 16);
    // 2.9 s, so that the reset after a quarter of a second of position reads still comes
    // mid-play on a loaded machine under ThreadSanitizer.
    Buffers b(64, 8000);
    HWAVEOUT h = 0;
    ASSERT_NO_FATAL_FAILURE(openWith(device(), f, b, h));
    ASSERT_NO_FATAL_FAILURE(write(h, b, 0, b.hdr.size()));
    std::vector<std::uint32_t> positions;
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // The device records what it has played whenever its position is read.
        const std::size_t before = fileSize(dir->file("paced.raw"));
        MMTIME t;
        t.wType = TIME_BYTES;
        ASSERT_EQ(waveOutGetPosition(h, &t, sizeof t), 0u);
        const std::size_t after = fileSize(dir->file("paced.raw"));
        EXPECT_LE(before, t.u.cb) << "the position lags the sound";
        EXPECT_LE(t.u.cb, after) << "the position is ahead of the sound";
        positions.push_back(t.u.cb);
    }
    EXPECT_LT(positions.front(), positions.back()) << "the position did not move";
    ASSERT_EQ(waveOutReset(h), 0u);
    EXPECT_EQ(notices.done(), b.headers());
    const std::size_t heard = fileSize(dir->file("paced.raw"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(fileSize(dir->file("paced.raw")), heard) << "played after the reset";
    EXPECT_LT(heard, b.bytes().size());
    const auto written = b.bytes();
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(heard),
                           readFile(dir->file("paced.raw")).begin()));
    closeWith(h, b);
}

// The writer stalls (a busy GUI thread) until the device has run dry: the buffers written
// after the stall still play, after the earlier ones, and none is lost.
TEST_P(AlsaPacedTest, BuffersWrittenAfterTheDeviceRanDryStillPlay) {
    const WAVEFORMATEX f = pcmFormat(2, 44100, 16);
    Buffers b(8, 8000);
    HWAVEOUT h = 0;
    ASSERT_NO_FATAL_FAILURE(openWith(device(), f, b, h));
    ASSERT_NO_FATAL_FAILURE(write(h, b, 0, 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // 0.18 s of sound
    ASSERT_NO_FATAL_FAILURE(write(h, b, 4, 8));
    ASSERT_TRUE(notices.waitForCount(MM_WOM_DONE, 8));
    ASSERT_NO_FATAL_FAILURE(closeWith(h, b));
    EXPECT_EQ(readFile(dir->file("paced.raw")), b.bytes());
}

// Buffers of the ring's size go to the device in whole periods of its own, gathered across
// buffers: only the first buffer, which goes in on its own so that the sound starts at once,
// and the tail, last, are shorter, and nothing is lost or out of order.
TEST_P(AlsaPacedTest, BuffersReachTheDeviceInWholePeriodsWithTheTailLast) {
    const WAVEFORMATEX f = pcmFormat(2, 44100, 16);
    Buffers b(20, 8000);
    b.hdr[19].dwBufferLength = 4 * 777; // the last buffer ends inside a period
    play(device(), f, b);
    auto expected = b.bytes();
    expected.resize(19 * 8000 + 4 * 777);
    EXPECT_EQ(readFile(dir->file("paced.raw")), expected);
    std::ifstream in(dir->file("paced.stats"));
    std::string word;
    unsigned long long n = 0, transfers = 0, shortBeforeLast = 0;
    in >> word >> n >> word >> n >> word >> transfers >> word >> shortBeforeLast;
    ASSERT_EQ(word, "short-before-last") << "no statistics from the paced PCM";
    // 157 540 bytes, 8.9 periods of 4410 frames: the first buffer, then a transfer a period.
    // A writer starved of the processor for a period writes what it has rather than let the
    // device run dry, so a loaded machine may add a short transfer or two; buffer-sized
    // writes made 14, 8 short.
    EXPECT_LE(shortBeforeLast, 3u);
    EXPECT_LE(transfers, 12u);
    EXPECT_GE(transfers, 2u);
}

// The port itself, with a sink that notes the buffers it gets back and from which thread.
class PortSink : public WavePortSink {
public:
    void bufferDone(WAVEHDR* h) override {
        std::lock_guard lock(m);
        done.push_back(h);
        onCaller.push_back(std::this_thread::get_id() == caller);
    }
    std::vector<const WAVEHDR*> returned() {
        std::lock_guard lock(m);
        return {done.begin(), done.end()};
    }
    std::vector<bool> returnedOnCaller() {
        std::lock_guard lock(m);
        return onCaller;
    }
    const std::thread::id caller = std::this_thread::get_id();

private:
    std::mutex m;
    std::vector<WAVEHDR*> done;
    std::vector<bool> onCaller;
};

// The start of a sound goes into the PCM on the writer's own thread, whole period or not, before
// the worker even runs: the first buffer is back when its write returns, nothing is heard before
// the device starts, and a sound shorter than a period, which the device holds unstarted, still
// plays to its last frame, every buffer back once and in order.
TEST_P(AlsaPacedTest, TheFirstBufferGoesInOnTheWritersThreadAndTheRestFollowsInOrder) {
    const WAVEFORMATEX f = pcmFormat(2, 44100, 16); // periods of 4410 frames, 17 640 bytes
    struct Case {
        std::size_t buffers, bytes;
    };
    for (const Case& k :
         {Case{1, 400}, Case{1, 8000}, Case{1, 17640}, Case{3, 8000}, Case{12, 8000}}) {
        SCOPED_TRACE(testing::Message() << k.buffers << " x " << k.bytes << " bytes");
        std::remove(dir->file("paced.raw").c_str());
        PortSink sink;
        std::unique_ptr<WavePort> port;
        ASSERT_EQ(AlsaWavePort::open(GetParam() ? "sonkara_paced_pause_true"
                                                : "sonkara_paced_pause_false",
                                     f, sink, port),
                  0u);
        Buffers b(k.buffers, k.bytes);
        ASSERT_EQ(port->write(b.hdr[0]), 0u);
        ASSERT_EQ(sink.returned().size(), 1u) << "the first buffer was left to the worker";
        EXPECT_EQ(sink.returned()[0], &b.hdr[0]);
        EXPECT_TRUE(sink.returnedOnCaller()[0]);
        // The position never leads what the device has played.
        std::uint64_t heard = port->playedBytes();
        EXPECT_LE(heard, fileSize(dir->file("paced.raw")));
        for (std::size_t i = 1; i < k.buffers; ++i)
            ASSERT_EQ(port->write(b.hdr[i]), 0u);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sink.returned().size() < k.buffers && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(sink.returned(), b.headers());
        heard = port->playedBytes();
        EXPECT_LE(heard, fileSize(dir->file("paced.raw")));
        ASSERT_EQ(port->close(), 0u);
        EXPECT_EQ(readFile(dir->file("paced.raw")), b.bytes());
    }
}

// Before anything is written the worker has not started: the commands still answer, return
// nothing, and a close after them stops cleanly.
TEST_P(AlsaPacedTest, CommandsBeforeAnyWriteAnswer) {
    using Command = MMRESULT (WavePort::*)();
    struct Case {
        const char* name;
        std::vector<Command> commands;
    };
    for (const Case& k : {Case{"close", {}}, Case{"reset", {&WavePort::reset}},
                          Case{"pause, restart", {&WavePort::pause, &WavePort::restart}},
                          Case{"pause", {&WavePort::pause}}}) {
        SCOPED_TRACE(k.name);
        PortSink sink;
        std::unique_ptr<WavePort> port;
        ASSERT_EQ(AlsaWavePort::open(GetParam() ? "sonkara_paced_pause_true"
                                                : "sonkara_paced_pause_false",
                                     pcmFormat(2, 44100, 16), sink, port),
                  0u);
        for (Command c : k.commands)
            EXPECT_EQ(((*port).*c)(), 0u);
        EXPECT_EQ(port->playedBytes(), 0u);
        EXPECT_EQ(port->close(), 0u);
        EXPECT_TRUE(sink.returned().empty());
        EXPECT_EQ(port->close(), MMSYSERR_INVALHANDLE);
    }
}

INSTANTIATE_TEST_SUITE_P(WaveOut, AlsaPacedTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OwnPause" : "NoPause"; });

} // namespace
