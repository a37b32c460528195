/*
 * Keeps each WAVEHDR's flags and the queued count in step with the port that plays it. A write
 * marks the header before the port gets it, and bufferDone, which may run on a device thread,
 * undoes the mark and posts the notice. Both sides meet only through state_, which is released
 * before each port call, because a port may hold its own lock when it calls the sink.
 */
#include "Platform/waveout/OpenWaveOut.h"

#include "Platform/window/LastError.h"

namespace sonkara::platform {

OpenWaveOut::OpenWaveOut(HWAVEOUT handle, platform::HWND callback, const WAVEFORMATEX& format)
    : handle_(handle), callback_(callback), format_(format) {}

OpenWaveOut::~OpenWaveOut() = default;

void OpenWaveOut::notify(std::uint32_t msg, std::intptr_t lParam) {
    // Without a callback window the notice is dropped, and callers need no check of their own.
    if (callback_ != 0)
        platform::PostMessageA(callback_, msg, static_cast<std::intptr_t>(handle_), lParam);
}

void OpenWaveOut::bufferDone(WAVEHDR* hdr) {
    std::lock_guard lock(state_);
    hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    if (queued_ > 0)
        --queued_;
    // Posting under the lock keeps the notices in the order the buffers came back.
    notify(MM_WOM_DONE, reinterpret_cast<std::intptr_t>(hdr));
}

MMRESULT OpenWaveOut::prepare(WAVEHDR& hdr) {
    {
        std::lock_guard lock(state_);
        if (hdr.dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        if (hdr.dwFlags & WHDR_PREPARED)
            return MMSYSERR_NOERROR;
    }
    // Called with state_ free; the prepared flag is set only after the port agrees, so a failed
    // prepare can simply be tried again.
    MMRESULT r = port_->prepare(hdr);
    if (r == MMSYSERR_NOERROR) {
        std::lock_guard lock(state_);
        hdr.dwFlags |= WHDR_PREPARED;
    }
    return r;
}

MMRESULT OpenWaveOut::unprepare(WAVEHDR& hdr) {
    {
        std::lock_guard lock(state_);
        if (hdr.dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        if (!(hdr.dwFlags & WHDR_PREPARED))
            return MMSYSERR_NOERROR;
    }
    MMRESULT r = port_->unprepare(hdr);
    if (r == MMSYSERR_NOERROR) {
        std::lock_guard lock(state_);
        hdr.dwFlags &= ~WHDR_PREPARED;
    }
    return r;
}

MMRESULT OpenWaveOut::write(WAVEHDR& hdr) {
    {
        std::lock_guard lock(state_);
        if (!(hdr.dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        if (hdr.dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        // Flag and count change before the port sees the header, since bufferDone can arrive
        // before port_->write returns. Counting afterwards would leave queued_ at 1 for a buffer
        // already back, and close would keep refusing.
        hdr.dwFlags = (hdr.dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        ++queued_;
    }
    MMRESULT r = port_->write(hdr);
    if (r != MMSYSERR_NOERROR) {
        std::lock_guard lock(state_);
        // The header stays prepared, so the caller may write it again.
        hdr.dwFlags &= ~WHDR_INQUEUE;
        --queued_;
    }
    return r;
}

MMRESULT OpenWaveOut::reset() {
    return port_->reset();
}
MMRESULT OpenWaveOut::pause() {
    return port_->pause();
}
MMRESULT OpenWaveOut::restart() {
    return port_->restart();
}

MMRESULT OpenWaveOut::close() {
    {
        std::lock_guard lock(state_);
        if (queued_ > 0)
            return WAVERR_STILLPLAYING;
    }
    return port_->close();
}

bool OpenWaveOut::queued(const WAVEHDR& hdr) {
    std::lock_guard lock(state_);
    return (hdr.dwFlags & WHDR_INQUEUE) != 0;
}

std::uint64_t OpenWaveOut::playedBytes() {
    return port_->playedBytes();
}

} // namespace sonkara::platform
