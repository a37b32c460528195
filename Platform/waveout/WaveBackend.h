#pragma once

#include "Platform/base/WaveFormat.h"
#include "Platform/waveout/WaveTypes.h"

#include <cstdint>
#include <cstring>
#include <memory>

// The contract between the wave-output front end (WaveOut.cpp) and its backends.
//
// The front end has already checked, before any backend call:
//  - handles: the call names an open device; calls on one device never overlap
//    (the front end serialises them), though they may come from any thread;
//  - open: the device index is below outputCount() or is WAVE_MAPPER; the format is
//    PCM, 1 to 8 channels, 8/16/24/32 bits, 1 Hz to 768 kHz, nBlockAlign ==
//    channels * bits / 8 and nAvgBytesPerSec == nBlockAlign * rate;
//  - caps: the index is below the count or is WAVE_MAPPER; the record is the backend's
//    to fill in full (the front end copies what the caller asked for);
//  - write: the header is prepared and not queued; lpData is readable for
//    dwBufferLength bytes (which may be 0, or not a whole number of frames);
//  - close: no buffer is queued.
// The front end keeps the WAVEHDR flags, counts queued buffers and posts every notice.
//
// Each backend must:
//  - call WavePortSink::bufferDone exactly once per written buffer, in write order,
//    from any thread, never with a lock held that its own calls from the front end
//    take after a sink call (lock order: port, then sink);
//  - after reset() returns: have called bufferDone for every buffer written before it
//    and touch none of them again; the position is 0;
//  - pause(): return no buffer until restart(); buffers written meanwhile wait;
//  - close(): stop every thread of the port; call no sink afterwards;
//  - never block a call for longer than a bounded time (a vanished device gives an
//    error result, and its queued buffers come back as done);
//  - on failure return a non-zero MMRESULT and set platform::SetLastError on the calling
//    thread to its system error (errno-style) when there is one.
// See null/NullWaveBackend.cpp for the smallest complete backend, and WaveBackendTable.h
// for how a backend joins the table.
namespace sonkara::platform {

// Where a port returns its buffers.
class WavePortSink {
public:
    virtual void bufferDone(WAVEHDR* hdr) = 0;

protected:
    ~WavePortSink() = default;
};

// One open device.
class WavePort {
public:
    virtual ~WavePort() = default;

    virtual MMRESULT prepare(WAVEHDR&) { return MMSYSERR_NOERROR; }
    virtual MMRESULT unprepare(WAVEHDR&) { return MMSYSERR_NOERROR; }
    virtual MMRESULT write(WAVEHDR& hdr) = 0;
    virtual MMRESULT reset() = 0;
    virtual MMRESULT pause() = 0;
    virtual MMRESULT restart() = 0;
    virtual MMRESULT close() = 0;
    // Bytes played since open or the last reset.
    virtual std::uint64_t playedBytes() = 0;
};

class WaveBackend {
public:
    virtual ~WaveBackend() = default;

    virtual std::uint32_t outputCount() = 0;
    virtual std::uint32_t inputCount() = 0;
    virtual MMRESULT outputCaps(std::uint32_t index, WAVEOUTCAPS& caps) = 0;
    virtual MMRESULT inputCaps(std::uint32_t index, WAVEINCAPS& caps) = 0;
    // On success `port` holds the open device and nothing has been played yet.
    virtual MMRESULT open(std::uint32_t index, const WAVEFORMATEX& format, WavePortSink& sink,
                          std::unique_ptr<WavePort>& port) = 0;
};

// Fills a record's name from `text`: at most MAXPNAMELEN - 1 bytes, NUL-terminated.
inline void copyDeviceName(char (&dest)[MAXPNAMELEN], const char* text) {
    std::memset(dest, 0, MAXPNAMELEN);
    if (text)
        std::strncpy(dest, text, MAXPNAMELEN - 1);
}

} // namespace sonkara::platform
