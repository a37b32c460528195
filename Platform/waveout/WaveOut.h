#pragma once

#include "Platform/base/WaveFormat.h"
#include "Platform/waveout/WaveTypes.h"
#include "Platform/window/Window.h"

#include <memory>

namespace sonkara::platform {

class WaveBackend;

// Wave output. Every call is safe from any thread; notices reach the callback window on
// the GUI thread, in this order per device: MM_WOM_OPEN once, MM_WOM_DONE once per
// buffer in the order the buffers were written, MM_WOM_CLOSE after a successful close.
// A failing call also sets platform::GetLastError (the backend's system error, or the result).
// Calls on a handle that is not open return MMSYSERR_INVALHANDLE and do nothing else.

// uDeviceID: an index below waveOutGetNumDevs(), or WAVE_MAPPER for the backend's
// default device. fdwOpen: CALLBACK_WINDOW (dwCallback is a platform::HWND) or CALLBACK_NULL,
// optionally with WAVE_MAPPED. The format must be PCM of 8, 16, 24 or 32 bits with a
// consistent block align and byte rate.
MMRESULT waveOutOpen(HWAVEOUT* phwo, std::uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                     std::uintptr_t dwCallback, std::uintptr_t dwInstance, std::uint32_t fdwOpen);
// cbwh must be sizeof(WAVEHDR). A queued header cannot be unprepared
// (WAVERR_STILLPLAYING); writing needs a prepared header (WAVERR_UNPREPARED).
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh);

// An open device looked up once, for the calls a playback makes on every buffer: they skip
// the table of handles and its lock. It keeps the front end's record of the device, not the
// device: once the handle is closed, its calls are refused as the handle's are. An empty
// one (a handle that was not open) refuses every call.
class OpenWaveOut;
class WaveOutRef {
public:
    WaveOutRef() = default;
    HWAVEOUT handle() const { return handle_; }

private:
    friend WaveOutRef waveOutFind(HWAVEOUT hwo);
    friend struct WaveOutRefAccess;
    std::shared_ptr<OpenWaveOut> device_;
    HWAVEOUT handle_ = 0;
};
WaveOutRef waveOutFind(HWAVEOUT hwo);
MMRESULT waveOutPrepareHeader(const WaveOutRef& device, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutUnprepareHeader(const WaveOutRef& device, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutWrite(const WaveOutRef& device, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutGetPosition(const WaveOutRef& device, MMTIME* pmmt, std::uint32_t cbmmt);
// Whether the device holds the buffer (written and not yet given back: WHDR_INQUEUE), its
// flags read under the device's own lock, since a device thread changes them. False for a
// device that is no longer open.
bool waveOutIsQueued(const WaveOutRef& device, const WAVEHDR* pwh);

// Every queued buffer comes back at once, in order, each with its own MM_WOM_DONE; the
// position goes back to 0. A paused device stays paused.
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
// WAVERR_STILLPLAYING while any buffer is queued; else the handle dies and
// MM_WOM_CLOSE is posted.
MMRESULT waveOutClose(HWAVEOUT hwo);
// What the device has actually played since open or the last reset.
MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, std::uint32_t cbmmt);

// Enumeration. cb bytes of the record are filled (at most its size).
std::uint32_t waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsA(std::uint32_t uDeviceID, WAVEOUTCAPS* pwoc, std::uint32_t cbwoc);
std::uint32_t waveInGetNumDevs();
MMRESULT waveInGetDevCapsA(std::uint32_t uDeviceID, WAVEINCAPS* pwic, std::uint32_t cbwic);

// The backend. Without an installed one, the first call picks it from
// SONKARA_AUDIO_DRIVER, a name in the backend table (WaveBackendTable.h): "alsa" and
// "null" as the build has them; unset or empty, the table's first (ALSA where built); any
// other value gives a backend without devices. Installing fails (returns false, `backend` is
// dropped) while a device is open; nullptr goes back to the environment's choice.
bool InstallWaveBackend(std::unique_ptr<WaveBackend> backend);
// The backend the environment names, newly made.
std::unique_ptr<WaveBackend> MakeWaveBackendFromEnvironment();
// Handles open now.
std::size_t OpenWaveOutCount();

} // namespace sonkara::platform
