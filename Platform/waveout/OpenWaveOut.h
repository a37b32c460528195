#pragma once

#include "Platform/waveout/WaveBackend.h"
#include "Platform/window/Window.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace sonkara::platform {

// The front end's record of one open device: the header flags, the queued count and
// the notices. Calls are serialised by callMutex(); the sink side takes its own lock.
class OpenWaveOut final : public WavePortSink {
public:
    OpenWaveOut(HWAVEOUT handle, platform::HWND callback, const WAVEFORMATEX& format);
    OpenWaveOut(const OpenWaveOut&) = delete;
    OpenWaveOut& operator=(const OpenWaveOut&) = delete;
    ~OpenWaveOut();

    void attach(std::unique_ptr<WavePort> port) { port_ = std::move(port); }
    std::mutex& callMutex() { return call_; }
    // Set under callMutex() once the handle is closed: a holder of the record looked up
    // before is refused from then on.
    // The port goes with it: nothing calls it again.
    void markClosed() {
        closed_.store(true, std::memory_order_relaxed);
        port_.reset();
    }
    bool closed() const { return closed_.load(std::memory_order_relaxed); }
    const WAVEFORMATEX& format() const { return format_; }

    // Each runs under callMutex().
    MMRESULT prepare(WAVEHDR& hdr);
    MMRESULT unprepare(WAVEHDR& hdr);
    MMRESULT write(WAVEHDR& hdr);
    MMRESULT reset();
    MMRESULT pause();
    MMRESULT restart();
    // Closes the port when nothing is queued; the caller posts MM_WOM_CLOSE.
    MMRESULT close();
    std::uint64_t playedBytes();
    // The header's WHDR_INQUEUE, under the lock that guards the flags. Any thread.
    bool queued(const WAVEHDR& hdr);

    void notify(std::uint32_t msg, std::intptr_t lParam);
    void bufferDone(WAVEHDR* hdr) override;

private:
    const HWAVEOUT handle_;
    const platform::HWND callback_;
    const WAVEFORMATEX format_;
    std::unique_ptr<WavePort> port_;
    std::mutex call_;
    std::mutex state_;
    std::size_t queued_ = 0;
    std::atomic<bool> closed_{false};
};

} // namespace sonkara::platform
