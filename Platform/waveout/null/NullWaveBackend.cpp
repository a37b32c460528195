/*
 * Times queued buffers against a steady clock instead of sounding them. Callers put headers in a
 * NullWavePort, whose worker thread sleeps until the computed end of the front one, then hands it
 * back through the sink. Queue, position and pause flag are shared under one mutex, and callers
 * that change them wake the worker so that it works out its deadline anew. That mutex is not
 * recursive and is held during bufferDone, so a sink must not call the port from there.
 */
#include "Platform/waveout/null/NullWaveBackend.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace sonkara::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The clock runs only while the device is not paused and has a buffer to play; it
// consumes the front buffer's bytes at nAvgBytesPerSec.
class NullWavePort final : public WavePort {
public:
    NullWavePort(const WAVEFORMATEX& format, WavePortSink& sink)
        : rate_(format.nAvgBytesPerSec), sink_(sink), worker_([this] { run(); }) {}

    ~NullWavePort() override { stop(); }

    MMRESULT write(WAVEHDR& hdr) override {
        std::lock_guard lock(m_);
        queue_.push_back(&hdr);
        // The clock does not run for an empty queue, so the first buffer starts now; a later one
        // leaves segmentStart_ alone because the front buffer is still being timed.
        if (queue_.size() == 1)
            segmentStart_ = Clock::now();
        cv_.notify_all();
        return MMSYSERR_NOERROR;
    }

    MMRESULT reset() override {
        std::lock_guard lock(m_);
        for (WAVEHDR* h : queue_)
            sink_.bufferDone(h);
        queue_.clear();
        frontPlayed_ = 0;
        played_ = 0;
        segmentStart_ = Clock::now();
        cv_.notify_all();
        return MMSYSERR_NOERROR;
    }

    MMRESULT pause() override {
        std::lock_guard lock(m_);
        if (!paused_) {
            // Progress is taken before paused_ is set, since frontProgressLocked leaves out the
            // running time once paused.
            frontPlayed_ = frontProgressLocked(Clock::now());
            paused_ = true;
            cv_.notify_all();
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT restart() override {
        std::lock_guard lock(m_);
        if (paused_) {
            paused_ = false;
            segmentStart_ = Clock::now();
            cv_.notify_all();
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT close() override {
        stop();
        return MMSYSERR_NOERROR;
    }

    std::uint64_t playedBytes() override {
        std::lock_guard lock(m_);
        return played_ + frontProgressLocked(Clock::now());
    }

private:
    // Bytes of the front buffer played by `now`.
    std::uint64_t frontProgressLocked(Clock::time_point now) const {
        if (queue_.empty())
            return 0;
        std::uint64_t p = frontPlayed_;
        if (!paused_) {
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - segmentStart_);
            p += static_cast<std::uint64_t>(us.count()) * rate_ / 1000000u;
        }
        // The worker may wake late, so elapsed time can exceed the buffer. The cap also keeps the
        // subtraction in frontEndLocked from wrapping below zero after a pause.
        return std::min<std::uint64_t>(p, queue_.front()->dwBufferLength);
    }

    // Needs a non-empty queue and a nonzero rate_. At 176400 bytes per second a 17640-byte buffer
    // lasts 100 ms; paused at 40 ms, frontPlayed_ is 7056, and after restart the other 10584 bytes
    // put the end 60 ms past the new segmentStart_.
    Clock::time_point frontEndLocked() const {
        const std::uint64_t left = queue_.front()->dwBufferLength - frontPlayed_;
        return segmentStart_ + std::chrono::microseconds(left * 1000000u / rate_);
    }

    void run() {
        std::unique_lock lock(m_);
        while (!stop_) {
            if (paused_ || queue_.empty()) {
                cv_.wait(lock);
                continue;
            }
            const Clock::time_point end = frontEndLocked();
            // A reset, a pause or a new buffer can end the wait before the deadline, so the loop
            // starts over and looks at the state afresh.
            if (Clock::now() < end) {
                cv_.wait_until(lock, end);
                continue;
            }
            WAVEHDR* h = queue_.front();
            queue_.pop_front();
            played_ += h->dwBufferLength;
            frontPlayed_ = 0;
            segmentStart_ = end; // the next buffer starts where this one ended
            sink_.bufferDone(h);
        }
    }

    void stop() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
            cv_.notify_all();
        }
        // The destructor gets here again after close, when the thread is no longer joinable.
        if (worker_.joinable())
            worker_.join();
    }

    const std::uint64_t rate_;
    WavePortSink& sink_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<WAVEHDR*> queue_;
    Clock::time_point segmentStart_ = Clock::now();
    std::uint64_t frontPlayed_ = 0;
    std::uint64_t played_ = 0;
    bool paused_ = false;
    bool stop_ = false;
    std::thread worker_; // last: starts after every member above is ready
};

} // namespace

std::unique_ptr<WaveBackend> MakeNullWaveBackend() {
    return std::make_unique<NullWaveBackend>();
}

MMRESULT NullWaveBackend::outputCaps(std::uint32_t, WAVEOUTCAPS& caps) {
    caps = WAVEOUTCAPS{};
    copyDeviceName(caps.szPname, "Null output");
    caps.vDriverVersion = 0x0100;
    caps.dwFormats = WAVE_ALL_STANDARD_FORMATS;
    caps.wChannels = 2;
    caps.dwSupport = WAVECAPS_SAMPLEACCURATE;
    return MMSYSERR_NOERROR;
}

MMRESULT NullWaveBackend::inputCaps(std::uint32_t, WAVEINCAPS&) {
    return MMSYSERR_BADDEVICEID;
}

MMRESULT NullWaveBackend::open(std::uint32_t, const WAVEFORMATEX& format, WavePortSink& sink,
                               std::unique_ptr<WavePort>& port) {
    port = std::make_unique<NullWavePort>(format, sink);
    return MMSYSERR_NOERROR;
}

} // namespace sonkara::platform
