/*
 * Checks the wave-out calls against a scripted backend that gives buffers back when the test says
 * so. A test opens a device, prepares and writes buffers, tells the backend how many to complete,
 * and then compares results, header flags, posted notices and the calls the backend saw. Since
 * completion comes on request, the states between a write and its return can be examined without
 * waiting. The fixture installs the backend before each test and removes it afterwards, which
 * needs every device closed first.
 */
#include "Notices.h"

#include "Platform/waveout/scripted/ScriptedWaveBackend.h"
#include "Platform/window/LastError.h"

#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::platform;
using sonkara::test::Buffers;
using sonkara::test::Notices;
using sonkara::test::pcmFormat;
using Call = ScriptedWaveBackend::Call;

namespace {

constexpr std::uint32_t kHdr = sizeof(WAVEHDR);

class ScriptedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With two outputs and one input, 2 is the first output index out of range and 1 the first
        // input index out of range.
        auto b = std::make_unique<ScriptedWaveBackend>(
            std::vector<ScriptedWaveBackend::Device>{{"First"}, {"Second"}},
            std::vector<ScriptedWaveBackend::Device>{{"Mic", 1}});
        // Taken before the move, which leaves b empty; the fixture only borrows the backend from
        // here on.
        backend = b.get();
        ASSERT_TRUE(InstallWaveBackend(std::move(b)));
    }
    void TearDown() override {
        if (handle && OpenWaveOutCount() > 0) {
            // The reset comes first because a close is refused while buffers are queued, and a
            // test may end with some still waiting.
            waveOutReset(handle);
            waveOutClose(handle);
        }
        // A device left open would block the change of backend and so spill into the next test.
        ASSERT_EQ(OpenWaveOutCount(), 0u);
        InstallWaveBackend(nullptr);
    }

    // A failed ASSERT in this helper or the two below ends only the helper, not the test that
    // called it.
    void open(std::uint32_t device = WAVE_MAPPER, std::uint32_t flags = CALLBACK_WINDOW) {
        ASSERT_EQ(waveOutOpen(&handle, device, &format, notices.hWnd, 0, flags), 0u);
    }
    void prepareAll(Buffers& b) {
        for (WAVEHDR& h : b.hdr)
            ASSERT_EQ(waveOutPrepareHeader(handle, &h, kHdr), 0u);
    }
    void writeAll(Buffers& b) {
        for (WAVEHDR& h : b.hdr)
            ASSERT_EQ(waveOutWrite(handle, &h, kHdr), 0u);
    }

    ScriptedWaveBackend* backend = nullptr;
    // Built anew with the fixture for each test, so the list starts empty before the first open.
    Notices notices;
    WAVEFORMATEX format = pcmFormat(2, 44100, 16);
    HWAVEOUT handle = 0;
};

TEST_F(ScriptedDeviceTest, OpenPostsOpenNoticeAndPassesTheDeviceIndex) {
    // Index 1 rather than 0, so that an index lost on the way to the backend would show.
    open(1, CALLBACK_WINDOW | WAVE_MAPPED);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(notices.all(), (std::vector<Notices::Notice>{{MM_WOM_OPEN, handle, 0}}));
    const auto calls = backend->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, Call::Open);
    EXPECT_EQ(calls[0].device, 1u);
    EXPECT_EQ(calls[0].format, format);
}

// A valid open with one thing spoilt: each case changes a single argument or format field, so the
// expected result can be traced to that change.
struct OpenRefusal {
    const char* name;
    std::function<void(std::uint32_t& device, WAVEFORMATEX& f, std::uint32_t& flags,
                       std::uintptr_t& callback)>
        spoil;
    MMRESULT result;
};
// Lets a failure name the case; the function member has no readable form of its own.
void PrintTo(const OpenRefusal& k, std::ostream* os) {
    *os << k.name;
}

class OpenRefusalTest : public ScriptedDeviceTest,
                        public ::testing::WithParamInterface<OpenRefusal> {};

TEST_P(OpenRefusalTest, OpensNothingAndPostsNothing) {
    std::uint32_t device = 0, flags = CALLBACK_WINDOW;
    WAVEFORMATEX f = format;
    std::uintptr_t callback = notices.hWnd;
    GetParam().spoil(device, f, flags, callback);
    // Starts at 0 so the check below shows that a refused open hands out no handle.
    HWAVEOUT h = 0;
    EXPECT_EQ(waveOutOpen(&h, device, &f, callback, 0, flags), GetParam().result);
    EXPECT_EQ(platform::GetLastError(), GetParam().result);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(OpenWaveOutCount(), 0u);
    EXPECT_TRUE(notices.all().empty());
}

// The fixture's format has 2 channels, 44100 Hz and 16 bits, hence a 4-byte block and 176400 bytes
// a second. A block of 3 or a rate of 176401 contradicts the other fields and is refused. Device 2
// is one past the last output.
INSTANTIATE_TEST_SUITE_P(
    WaveOut, OpenRefusalTest,
    ::testing::Values(
        OpenRefusal{"DeviceOutOfRange", [](auto& d, auto&, auto&, auto&) { d = 2; }, 2},
        OpenRefusal{"NotPcm", [](auto&, auto& f, auto&, auto&) { f.wFormatTag = 3; }, 32},
        OpenRefusal{"OddBits", [](auto&, auto& f, auto&, auto&) { f.wBitsPerSample = 12; }, 32},
        OpenRefusal{"NoChannels", [](auto&, auto& f, auto&, auto&) { f.nChannels = 0; }, 32},
        OpenRefusal{"WrongBlockAlign", [](auto&, auto& f, auto&, auto&) { f.nBlockAlign = 3; }, 32},
        OpenRefusal{"WrongByteRate", [](auto&, auto& f, auto&, auto&) { f.nAvgBytesPerSec++; }, 32},
        OpenRefusal{"UnknownFlag", [](auto&, auto&, auto& fl, auto&) { fl |= 0x100; }, 10},
        OpenRefusal{"FunctionCallback", [](auto&, auto&, auto& fl, auto&) { fl = 0x00030000; }, 10},
        OpenRefusal{"DeadWindow", [](auto&, auto&, auto&, auto& cb) { cb = 0x7FFFFFF0; }, 11}),

    [](const auto& info) { return info.param.name; });

TEST_F(ScriptedDeviceTest, ABackendRefusalIsReturnedWithItsSystemError) {
    // The third argument is the system error, kept apart from the result: the caller gets the
    // result, and GetLastError gives 16.
    backend->script(Call::Open, MMSYSERR_ALLOCATED, 16);
    HWAVEOUT h = 0;
    EXPECT_EQ(waveOutOpen(&h, 0, &format, notices.hWnd, 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
    EXPECT_EQ(platform::GetLastError(), 16u);
    EXPECT_EQ(OpenWaveOutCount(), 0u);
    EXPECT_TRUE(notices.all().empty());
}

TEST_F(ScriptedDeviceTest, BuffersComeBackOnceEachInQueueOrder) {
    open();
    Buffers b(4, 100);
    b.hdr[3].dwBufferLength = 0; // an empty last buffer comes back like the others
    prepareAll(b);
    writeAll(b);
    for (const WAVEHDR& h : b.hdr)
        EXPECT_EQ(h.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    // complete returns how many buffers it gave back: one here, then the three left, the empty one
    // among them.
    EXPECT_EQ(backend->complete(1), 1u);
    EXPECT_EQ(notices.done(), (std::vector<const WAVEHDR*>{&b.hdr[0]}));
    EXPECT_EQ(backend->complete(), 3u);
    // The list is cumulative, so the first buffer appears again, and appears once.
    EXPECT_EQ(notices.done(),
              (std::vector<const WAVEHDR*>{&b.hdr[0], &b.hdr[1], &b.hdr[2], &b.hdr[3]}));
    for (const WAVEHDR& h : b.hdr)
        EXPECT_EQ(h.dwFlags, WHDR_PREPARED | WHDR_DONE);
    for (const auto& n : notices.all())
        EXPECT_EQ(n.wParam, static_cast<std::intptr_t>(handle));
    // bytes() still counts 100 bytes for the buffer whose header was cut to 0, so 400 is trimmed
    // to the 3 * 100 handed over.
    auto expected = b.bytes();
    expected.resize(300);
    EXPECT_EQ(backend->written(), expected);
}

TEST_F(ScriptedDeviceTest, ResetReturnsEveryQueuedBufferAndClearsThePosition) {
    open();
    Buffers b(3, 40);
    prepareAll(b);
    writeAll(b);
    // One of the three buffers is played, so the position stands at 40 bytes before the reset;
    // from 0, the final check would prove nothing.
    backend->complete(1);
    MMTIME t;
    ASSERT_EQ(waveOutGetPosition(handle, &t, sizeof t), 0u);
    EXPECT_EQ(t.u.cb, 40u);
    ASSERT_EQ(waveOutReset(handle), 0u);
    // The completed buffer was reported before the reset, which adds the other two and does not
    // repeat the first.
    EXPECT_EQ(notices.done(), (std::vector<const WAVEHDR*>{&b.hdr[0], &b.hdr[1], &b.hdr[2]}));
    EXPECT_EQ(backend->queued(), 0u);
    ASSERT_EQ(waveOutGetPosition(handle, &t, sizeof t), 0u);
    EXPECT_EQ(t.u.cb, 0u);
}

TEST_F(ScriptedDeviceTest, CloseIsRefusedWhileBuffersAreQueued) {
    open();
    Buffers b(2, 8);
    prepareAll(b);
    writeAll(b);
    // A refused close posts no notice and leaves the handle usable, as the calls below rely on.
    EXPECT_EQ(waveOutClose(handle), WAVERR_STILLPLAYING);
    EXPECT_EQ(notices.count(MM_WOM_CLOSE), 0u);
    EXPECT_EQ(waveOutUnprepareHeader(handle, &b.hdr[0], kHdr), WAVERR_STILLPLAYING);
    backend->complete();
    for (WAVEHDR& h : b.hdr)
        EXPECT_EQ(waveOutUnprepareHeader(handle, &h, kHdr), 0u);
    EXPECT_EQ(waveOutClose(handle), 0u);
    const auto all = notices.all();
    // One open, two done and one close: the refused close and the refused unprepare added nothing.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.front().msg, MM_WOM_OPEN);
    EXPECT_EQ(all.back(), (Notices::Notice{MM_WOM_CLOSE, handle, 0}));
}

TEST_F(ScriptedDeviceTest, EveryCallOnAClosedHandleIsRefused) {
    open();
    ASSERT_EQ(waveOutClose(handle), 0u);
    // Both counts are taken after the close, so its own notice and backend call are included and
    // any growth must come from the refused calls.
    const std::size_t before = notices.all().size();
    const std::size_t callsBefore = backend->calls().size();
    Buffers b(1, 8);
    MMTIME t;
    // The list runs in order, so the last entry, a reset of handle 0, is the one whose error
    // GetLastError reports below.
    const std::vector<MMRESULT> results = {
        waveOutPrepareHeader(handle, &b.hdr[0], kHdr),
        waveOutUnprepareHeader(handle, &b.hdr[0], kHdr),
        waveOutWrite(handle, &b.hdr[0], kHdr),
        waveOutReset(handle),
        waveOutPause(handle),
        waveOutRestart(handle),
        waveOutClose(handle),
        waveOutGetPosition(handle, &t, sizeof t),
        waveOutReset(0),
    };
    for (MMRESULT r : results)
        EXPECT_EQ(r, MMSYSERR_INVALHANDLE);
    EXPECT_EQ(platform::GetLastError(), MMSYSERR_INVALHANDLE);
    // The refused prepare must not mark the header, or a later owner would take it for prepared.
    EXPECT_EQ(b.hdr[0].dwFlags, 0u);
    EXPECT_EQ(notices.all().size(), before);
    EXPECT_EQ(backend->calls().size(), callsBefore);
    handle = 0;
}

// A device looked up once takes the per-buffer calls as its handle does, and once the
// handle is closed refuses them as the handle does; a handle that is not open gives an
// empty one, which refuses everything.
TEST_F(ScriptedDeviceTest, ADeviceLookedUpOnceActsAsItsHandleUntilClosed) {
    open();
    const WaveOutRef device = waveOutFind(handle);
    EXPECT_EQ(device.handle(), handle);
    Buffers b(2, 40);
    for (WAVEHDR& h : b.hdr) {
        ASSERT_EQ(waveOutPrepareHeader(device, &h, kHdr), 0u);
        ASSERT_EQ(waveOutWrite(device, &h, kHdr), 0u);
    }
    // The buffer is still queued, and the looked-up device knows it just as the handle does.
    EXPECT_EQ(waveOutUnprepareHeader(device, &b.hdr[0], kHdr), WAVERR_STILLPLAYING);
    backend->complete(1);
    MMTIME t;
    ASSERT_EQ(waveOutGetPosition(device, &t, sizeof t), 0u);
    EXPECT_EQ(t.u.cb, 40u);
    EXPECT_EQ(notices.done(), (std::vector<const WAVEHDR*>{&b.hdr[0]}));
    // Brings back the second buffer, which was never completed, so that both can be unprepared.
    ASSERT_EQ(waveOutReset(handle), 0u);
    for (WAVEHDR& h : b.hdr)
        ASSERT_EQ(waveOutUnprepareHeader(device, &h, kHdr), 0u);
    // Both buffers count as written though only one was completed: the backend records what it is
    // handed, not what it has played.
    EXPECT_EQ(backend->written(), b.bytes());
    ASSERT_EQ(waveOutClose(handle), 0u);

    const std::size_t callsBefore = backend->calls().size();
    EXPECT_EQ(waveOutPrepareHeader(device, &b.hdr[0], kHdr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutWrite(device, &b.hdr[0], kHdr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutGetPosition(device, &t, sizeof t), MMSYSERR_INVALHANDLE);
    // The unprepare before the close took WHDR_PREPARED away and left WHDR_DONE; the refused
    // prepare did not put it back.
    EXPECT_EQ(b.hdr[0].dwFlags, WHDR_DONE);
    const WaveOutRef none = waveOutFind(handle);
    EXPECT_EQ(none.handle(), 0u);
    EXPECT_EQ(waveOutUnprepareHeader(none, &b.hdr[0], kHdr), MMSYSERR_INVALHANDLE);
    // The refusals happen before the backend is reached, so its call list does not grow.
    EXPECT_EQ(backend->calls().size(), callsBefore);
    handle = 0;
}

TEST_F(ScriptedDeviceTest, HeaderMisuseIsRefused) {
    open();
    Buffers b(1, 8);
    EXPECT_EQ(waveOutWrite(handle, &b.hdr[0], kHdr), WAVERR_UNPREPARED);
    // The header itself is good here; only the stated size of 32 falls short of the structure.
    EXPECT_EQ(waveOutPrepareHeader(handle, &b.hdr[0], 32), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutPrepareHeader(handle, nullptr, kHdr), MMSYSERR_INVALPARAM);
    // A length of 10 with no data behind it is refused at prepare, before any write could read
    // from it.
    WAVEHDR noData;
    noData.dwBufferLength = 10;
    EXPECT_EQ(waveOutPrepareHeader(handle, &noData, kHdr), MMSYSERR_INVALPARAM);
    prepareAll(b);
    writeAll(b);
    EXPECT_EQ(waveOutWrite(handle, &b.hdr[0], kHdr), WAVERR_STILLPLAYING) << "already queued";
    backend->complete();
    // A single notice shows that the refused second write did not queue the buffer twice.
    EXPECT_EQ(notices.done().size(), 1u);
}

TEST_F(ScriptedDeviceTest, AFailedWriteLeavesTheBufferOutOfTheQueue) {
    open();
    Buffers b(1, 8);
    prepareAll(b);
    backend->script(Call::Write, MMSYSERR_NOMEM, 12);
    EXPECT_EQ(waveOutWrite(handle, &b.hdr[0], kHdr), MMSYSERR_NOMEM);
    EXPECT_EQ(platform::GetLastError(), 12u);
    // Still prepared but not marked as queued, so the close below is not held up by it.
    EXPECT_EQ(b.hdr[0].dwFlags, WHDR_PREPARED);
    EXPECT_EQ(waveOutClose(handle), 0u) << "nothing counts as queued";
    EXPECT_TRUE(backend->written().empty());
}

TEST_F(ScriptedDeviceTest, ScriptedResultsAreReturnedInOrder) {
    open();
    // Each entry serves one call of its own kind: the reset does not use up the entry for pause,
    // and the second pause finds none left and succeeds.
    backend->script(Call::Pause, 1);
    backend->script(Call::Reset, 7);
    EXPECT_EQ(waveOutPause(handle), 1u);
    EXPECT_EQ(platform::GetLastError(), 1u) << "no system error given: the result stands in";
    // A refused pause must leave the device running.
    EXPECT_FALSE(backend->paused());
    EXPECT_EQ(waveOutReset(handle), 7u);
    EXPECT_EQ(waveOutPause(handle), 0u) << "the script is used up";
    // Used up by the close below, so the one in TearDown goes through.
    backend->script(Call::Close, 1);
    EXPECT_EQ(waveOutClose(handle), 1u);
    EXPECT_EQ(OpenWaveOutCount(), 1u) << "a refused close keeps the handle";
}

TEST_F(ScriptedDeviceTest, APausedDeviceReturnsNothingUntilRestart) {
    open();
    Buffers b(2, 8);
    prepareAll(b);
    ASSERT_EQ(waveOutPause(handle), 0u);
    writeAll(b);
    // Both buffers are queued, yet a paused device gives none back even when asked to complete
    // them.
    EXPECT_EQ(backend->complete(), 0u);
    EXPECT_TRUE(notices.done().empty());
    ASSERT_EQ(waveOutRestart(handle), 0u);
    EXPECT_EQ(backend->complete(), 2u);
    EXPECT_EQ(notices.done().size(), 2u);
}

TEST_F(ScriptedDeviceTest, PositionIsGivenInTheUnitAsked) {
    open();
    // 441 frames of 4 bytes are 1764 bytes, and at 44100 Hz they last 10 ms, which gives each unit
    // a whole and different number.
    Buffers b(1, 4 * 441);
    prepareAll(b);
    writeAll(b);
    backend->complete();
    struct Row {
        std::uint32_t asked, type, value;
    };
    for (Row r : {Row{TIME_BYTES, TIME_BYTES, 1764}, Row{TIME_SAMPLES, TIME_SAMPLES, 441},
                  Row{TIME_MS, TIME_MS, 10}, Row{0x0010 /* SMPTE */, TIME_BYTES, 1764}}) {
        MMTIME t;
        t.wType = r.asked;
        ASSERT_EQ(waveOutGetPosition(handle, &t, sizeof t), 0u);
        // A unit that is not supported is answered in bytes, and wType is changed to say so;
        // callers must read it before using the value.
        EXPECT_EQ(t.wType, r.type);
        EXPECT_EQ(t.u.cb, r.value);
    }
    EXPECT_EQ(waveOutGetPosition(handle, nullptr, sizeof(MMTIME)), MMSYSERR_INVALPARAM);
}

TEST_F(ScriptedDeviceTest, BackendCannotBeSwappedWhileADeviceIsOpen) {
    open();
    // The replacement has no devices set, so the count of 2 below can only come from the backend
    // installed by SetUp.
    EXPECT_FALSE(InstallWaveBackend(std::make_unique<ScriptedWaveBackend>()));
    EXPECT_EQ(waveOutGetNumDevs(), 2u) << "the old backend stays";
}

TEST_F(ScriptedDeviceTest, CapsComeFromTheBackendAndStopAtTheSizeAsked) {
    EXPECT_EQ(waveOutGetNumDevs(), 2u);
    EXPECT_EQ(waveInGetNumDevs(), 1u);
    WAVEOUTCAPS oc;
    ASSERT_EQ(waveOutGetDevCapsA(1, &oc, sizeof oc), 0u);
    EXPECT_STREQ(oc.szPname, "Second");
    EXPECT_EQ(waveOutGetDevCapsA(2, &oc, sizeof oc), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutGetDevCapsA(0, nullptr, sizeof oc), MMSYSERR_INVALPARAM);
    WAVEINCAPS ic;
    // A marker in the first field past the size asked: the copy stops at offsetof(wChannels), so
    // the 9 must survive.
    ic.wChannels = 9;
    ASSERT_EQ(waveInGetDevCapsA(0, &ic, offsetof(WAVEINCAPS, wChannels)), 0u);
    EXPECT_STREQ(ic.szPname, "Mic");
    EXPECT_EQ(ic.wChannels, 9) << "bytes past the size asked are left alone";
    EXPECT_EQ(waveInGetDevCapsA(1, &ic, sizeof ic), MMSYSERR_BADDEVICEID);
}

} // namespace
