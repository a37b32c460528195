/*
 * Implements the waveOut and waveIn calls over one process-wide table that holds the backend and
 * the open devices by handle. A call finds its device under the table lock, lets that lock go,
 * then takes the device's own call lock, checks that it is still open and runs the operation.
 * Failures of the MMRESULT calls are also recorded as the last error. Closing takes the table lock
 * while holding the call lock, so no code may wait for a call lock with the table locked.
 */
#include "Platform/waveout/WaveOut.h"

#include "Platform/waveout/OpenWaveOut.h"
#include "Platform/waveout/WaveBackendTable.h"
#include "Platform/window/LastError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace sonkara::platform {

namespace {

// A backend without devices, for an unknown driver name.
class NoWaveBackend final : public WaveBackend {
public:
    std::uint32_t outputCount() override { return 0; }
    std::uint32_t inputCount() override { return 0; }
    MMRESULT outputCaps(std::uint32_t, WAVEOUTCAPS&) override { return MMSYSERR_NODRIVER; }
    MMRESULT inputCaps(std::uint32_t, WAVEINCAPS&) override { return MMSYSERR_NODRIVER; }
    MMRESULT open(std::uint32_t, const WAVEFORMATEX&, WavePortSink&,
                  std::unique_ptr<WavePort>&) override {
        return MMSYSERR_NODRIVER;
    }
};

struct Table {
    std::mutex mutex;
    std::unique_ptr<WaveBackend> backend;
    std::map<HWAVEOUT, std::shared_ptr<OpenWaveOut>> open;
    // Counts up and is not reused after a close, so a stale handle finds nothing. It starts above
    // 0, which waveOutFind returns for an unknown device.
    HWAVEOUT next = 0x00A00001;
};

Table& table() {
    static Table* t = new Table; // device threads may outlive static destruction order
    return *t;
}

// Called with the table locked.
WaveBackend& backendLocked(Table& t) {
    // The backend is made on first use, so the environment is read then and not at program start.
    if (!t.backend)
        t.backend = MakeWaveBackendFromEnvironment();
    return *t.backend;
}

MMRESULT refuse(MMRESULT r) {
    if (r != MMSYSERR_NOERROR)
        platform::SetLastError(r);
    return r;
}

// Runs a backend call; a failure that left no system error records the result.
template <class F> MMRESULT backendCall(F&& f) {
    // Cleared first, so an error left by an earlier call can't be taken for this one's.
    platform::SetLastError(0);
    MMRESULT r = f();
    if (r != MMSYSERR_NOERROR && platform::GetLastError() == 0)
        platform::SetLastError(r);
    return r;
}

// Returns a shared owner, so the record outlives a close on another thread while this caller still
// waits for or holds its call lock.
std::shared_ptr<OpenWaveOut> find(HWAVEOUT h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.open.find(h);
    return it == t.open.end() ? nullptr : it->second;
}

bool validFormat(const WAVEFORMATEX& f) {
    if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels < 1 || f.nChannels > 8)
        return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24 &&
        f.wBitsPerSample != 32)
        return false;
    if (f.nSamplesPerSec < 1 || f.nSamplesPerSec > 768000)
        return false;
    // Stereo 16-bit gives 2 * 16 / 8 = 4 bytes a frame, so at 44100 Hz nAvgBytesPerSec must be
    // 176400.
    const std::uint32_t align = f.nChannels * f.wBitsPerSample / 8u;
    return f.nBlockAlign == align && static_cast<std::uint64_t>(f.nAvgBytesPerSec) ==
                                         static_cast<std::uint64_t>(align) * f.nSamplesPerSec;
}

// Runs `op` on the device `d` while it is open, with its calls serialised.
template <class F> MMRESULT onOpen(OpenWaveOut* d, F&& op) {
    if (!d)
        return refuse(MMSYSERR_INVALHANDLE);
    std::lock_guard lock(d->callMutex());
    if (d->closed()) // closed before, or while we waited
        return refuse(MMSYSERR_INVALHANDLE);
    return op(*d);
}

// Runs `op` on the open device `h` with its calls serialised.
template <class F> MMRESULT onDevice(HWAVEOUT h, F&& op) {
    // The temporary from find lives until onOpen has returned, so the mutex locked there can't be
    // destroyed under its guard, even when `op` removes the device from the table.
    return onOpen(find(h).get(), std::forward<F>(op));
}

// Header checks run after the handle check, so a closed device reports MMSYSERR_INVALHANDLE even
// with a bad header. Null data is accepted when the length is 0.
MMRESULT headerOp(OpenWaveOut* device, WAVEHDR* pwh, std::uint32_t cbwh,
                  MMRESULT (OpenWaveOut::*op)(WAVEHDR&)) {
    return onOpen(device, [&](OpenWaveOut& d) {
        if (!pwh || cbwh != sizeof(WAVEHDR))
            return refuse(MMSYSERR_INVALPARAM);
        if (!pwh->lpData && pwh->dwBufferLength > 0)
            return refuse(MMSYSERR_INVALPARAM);
        return backendCall([&] { return (d.*op)(*pwh); });
    });
}

MMRESULT headerCall(HWAVEOUT h, WAVEHDR* pwh, std::uint32_t cbwh,
                    MMRESULT (OpenWaveOut::*op)(WAVEHDR&)) {
    return headerOp(find(h).get(), pwh, cbwh, op);
}

// A trailing part of a frame is rounded away for samples and milliseconds. For 44100 Hz stereo
// 16-bit, 88200 bytes are 22050 frames, or 500 ms.
MMRESULT positionOf(OpenWaveOut& d, MMTIME* pmmt, std::uint32_t cbmmt) {
    if (!pmmt || cbmmt < sizeof(MMTIME))
        return refuse(MMSYSERR_INVALPARAM);
    const std::uint64_t bytes = d.playedBytes();
    const WAVEFORMATEX& f = d.format();
    const std::uint64_t frames = bytes / f.nBlockAlign;
    // Positions stop at UINT32_MAX and don't wrap; at 176400 bytes a second the byte count gets
    // there after about 6 hours 45 minutes.
    auto clamp = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
    };
    switch (pmmt->wType) {
    case TIME_SAMPLES:
        pmmt->u.sample = clamp(frames);
        break;
    case TIME_MS:
        // Multiplying first keeps the part below a second: 22050 / 44100 alone would be 0.
        pmmt->u.ms = clamp(frames * 1000 / f.nSamplesPerSec);
        break;
    default:
        // Any other requested unit is answered in bytes, and wType is rewritten to say so; callers
        // must read it back before using the union.
        pmmt->wType = TIME_BYTES;
        pmmt->u.cb = clamp(bytes);
        break;
    }
    return MMSYSERR_NOERROR;
}

} // namespace

// Does not return null, so backendLocked can dereference the result. An unknown driver name gives
// a backend with no devices and does not fall back to the default.
std::unique_ptr<WaveBackend> MakeWaveBackendFromEnvironment() {
    const char* env = std::getenv("SONKARA_AUDIO_DRIVER");
    std::unique_ptr<WaveBackend> b;
    if (env == nullptr || *env == '\0') {
        const std::vector<WaveBackendEntry> all = WaveBackends();
        if (!all.empty())
            b = all.front().make();
    } else {
        b = MakeWaveBackend(env);
    }
    return b ? std::move(b) : std::make_unique<NoWaveBackend>();
}

// Refused while a device is open, since its port came from the current backend. Installing null
// makes the next use choose from the environment again.
bool InstallWaveBackend(std::unique_ptr<WaveBackend> backend) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (!t.open.empty())
        return false;
    t.backend = std::move(backend);
    return true;
}

std::size_t OpenWaveOutCount() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.open.size();
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, std::uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                     std::uintptr_t dwCallback, std::uintptr_t, std::uint32_t fdwOpen) {
    if (!phwo || !pwfx)
        return refuse(MMSYSERR_INVALPARAM);
    const std::uint32_t kind = fdwOpen & CALLBACK_TYPEMASK;
    if ((fdwOpen & ~(CALLBACK_TYPEMASK | WAVE_MAPPED)) != 0 ||
        (kind != CALLBACK_WINDOW && kind != CALLBACK_NULL))
        return refuse(MMSYSERR_INVALFLAG);
    const auto callback = static_cast<platform::HWND>(dwCallback);
    // The range is checked on the uncast value, so an oversized one can't pass as some other
    // window. A zero window is accepted and simply gets no notices.
    if (kind == CALLBACK_WINDOW &&
        (dwCallback > UINT32_MAX || (callback != 0 && platform::IsWindow(callback) == 0)))
        return refuse(MMSYSERR_INVALPARAM);
    if (!validFormat(*pwfx))
        return refuse(WAVERR_BADFORMAT);

    Table& t = table();
    // Held to the end, so the backend can't be replaced during the open; lookups on other devices
    // wait meanwhile.
    std::unique_lock lock(t.mutex);
    WaveBackend& backend = backendLocked(t);
    if (uDeviceID != WAVE_MAPPER && uDeviceID >= backend.outputCount())
        return refuse(MMSYSERR_BADDEVICEID);
    const HWAVEOUT h = t.next++;
    auto device = std::make_shared<OpenWaveOut>(h, kind == CALLBACK_WINDOW ? callback : 0, *pwfx);
    // Declared after `device`, so on an early return the port is destroyed before the sink it was
    // given.
    std::unique_ptr<WavePort> port;
    MMRESULT r = backendCall([&] { return backend.open(uDeviceID, *pwfx, *device, port); });
    if (r != MMSYSERR_NOERROR)
        return r;
    if (!port)
        return refuse(MMSYSERR_ERROR);
    device->attach(std::move(port));
    t.open[h] = device;
    *phwo = h;
    // Posted with the table still locked: no other thread can look up the handle and write to it
    // yet, so MM_WOM_OPEN precedes any MM_WOM_DONE.
    device->notify(MM_WOM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh) {
    return headerCall(hwo, pwh, cbwh, &OpenWaveOut::prepare);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh) {
    return headerCall(hwo, pwh, cbwh, &OpenWaveOut::unprepare);
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh) {
    return headerCall(hwo, pwh, cbwh, &OpenWaveOut::write);
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    return onDevice(hwo, [](OpenWaveOut& d) { return backendCall([&] { return d.reset(); }); });
}

MMRESULT waveOutPause(HWAVEOUT hwo) {
    return onDevice(hwo, [](OpenWaveOut& d) { return backendCall([&] { return d.pause(); }); });
}

MMRESULT waveOutRestart(HWAVEOUT hwo) {
    return onDevice(hwo, [](OpenWaveOut& d) { return backendCall([&] { return d.restart(); }); });
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
    return onDevice(hwo, [hwo](OpenWaveOut& d) {
        // A refusal, such as WAVERR_STILLPLAYING while buffers are queued, leaves the device open
        // and usable.
        MMRESULT r = backendCall([&] { return d.close(); });
        if (r != MMSYSERR_NOERROR)
            return r;
        {
            Table& t = table();
            std::lock_guard lock(t.mutex);
            t.open.erase(hwo);
        }
        // Threads that found the record earlier and wait on the call lock see this flag next and
        // are refused. The record itself is still owned by the caller of this lambda, so notify
        // below is valid after the erase.
        d.markClosed();
        d.notify(MM_WOM_CLOSE, 0);
        return MMSYSERR_NOERROR;
    });
}

MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, std::uint32_t cbmmt) {
    return onDevice(hwo, [&](OpenWaveOut& d) { return positionOf(d, pmmt, cbmmt); });
}

struct WaveOutRefAccess {
    // The pointer is borrowed: it is good only as long as the ref keeps its share of the record.
    static OpenWaveOut* of(const WaveOutRef& r) { return r.device_.get(); }
};

// Takes only the lock on the flags, not the call lock, so it needn't wait for a slow write or
// reset. It also works on a closed device, whose record the ref keeps.
bool waveOutIsQueued(const WaveOutRef& device, const WAVEHDR* pwh) {
    OpenWaveOut* d = WaveOutRefAccess::of(device);
    return d != nullptr && pwh != nullptr && d->queued(*pwh);
}

WaveOutRef waveOutFind(HWAVEOUT hwo) {
    WaveOutRef r;
    r.device_ = find(hwo);
    r.handle_ = r.device_ ? hwo : 0;
    return r;
}

// The overloads taking a ref skip the handle lookup and so the table lock; a device closed since
// waveOutFind is caught by the closed check in onOpen.
MMRESULT waveOutPrepareHeader(const WaveOutRef& device, WAVEHDR* pwh, std::uint32_t cbwh) {
    return headerOp(WaveOutRefAccess::of(device), pwh, cbwh, &OpenWaveOut::prepare);
}

MMRESULT waveOutUnprepareHeader(const WaveOutRef& device, WAVEHDR* pwh, std::uint32_t cbwh) {
    return headerOp(WaveOutRefAccess::of(device), pwh, cbwh, &OpenWaveOut::unprepare);
}

MMRESULT waveOutWrite(const WaveOutRef& device, WAVEHDR* pwh, std::uint32_t cbwh) {
    return headerOp(WaveOutRefAccess::of(device), pwh, cbwh, &OpenWaveOut::write);
}

MMRESULT waveOutGetPosition(const WaveOutRef& device, MMTIME* pmmt, std::uint32_t cbmmt) {
    return onOpen(WaveOutRefAccess::of(device),
                  [&](OpenWaveOut& d) { return positionOf(d, pmmt, cbmmt); });
}

std::uint32_t waveOutGetNumDevs() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return backendLocked(t).outputCount();
}

std::uint32_t waveInGetNumDevs() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return backendLocked(t).inputCount();
}

MMRESULT waveOutGetDevCapsA(std::uint32_t uDeviceID, WAVEOUTCAPS* pwoc, std::uint32_t cbwoc) {
    if (!pwoc)
        return refuse(MMSYSERR_INVALPARAM);
    Table& t = table();
    std::lock_guard lock(t.mutex);
    WaveBackend& b = backendLocked(t);
    if (uDeviceID != WAVE_MAPPER && uDeviceID >= b.outputCount())
        return refuse(MMSYSERR_BADDEVICEID);
    // The backend fills a whole local record and the caller gets the first cbwoc bytes at most, so
    // a shorter structure isn't overrun. On failure the caller's memory is left as it was.
    WAVEOUTCAPS caps;
    MMRESULT r = backendCall([&] { return b.outputCaps(uDeviceID, caps); });
    if (r == MMSYSERR_NOERROR)
        std::memcpy(pwoc, &caps, std::min<std::size_t>(cbwoc, sizeof caps));
    return r;
}

MMRESULT waveInGetDevCapsA(std::uint32_t uDeviceID, WAVEINCAPS* pwic, std::uint32_t cbwic) {
    if (!pwic)
        return refuse(MMSYSERR_INVALPARAM);
    Table& t = table();
    std::lock_guard lock(t.mutex);
    WaveBackend& b = backendLocked(t);
    // WAVE_MAPPER skips the count check, so it reaches the backend even when there are no inputs,
    // and the backend decides the result.
    if (uDeviceID != WAVE_MAPPER && uDeviceID >= b.inputCount())
        return refuse(MMSYSERR_BADDEVICEID);
    WAVEINCAPS caps;
    MMRESULT r = backendCall([&] { return b.inputCaps(uDeviceID, caps); });
    if (r == MMSYSERR_NOERROR)
        std::memcpy(pwic, &caps, std::min<std::size_t>(cbwic, sizeof caps));
    return r;
}

} // namespace sonkara::platform
