#pragma once

#include "Platform/waveout/WaveBackend.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace sonkara::mm {

// One open ALSA playback PCM. A worker thread owns the PCM: it writes the queued
// buffers in order without blocking (snd_pcm_writei on a non-blocking PCM, then poll
// on the PCM and a wake-up descriptor), returns each buffer once all its bytes are in
// the PCM, and runs reset, pause, restart and close on request while the caller waits.
// Pause uses the PCM's own pause where the hardware has one; elsewhere it drops the
// PCM and writes the unplayed tail again on restart.
class AlsaWavePort final : public WavePort {
public:
    static MMRESULT open(const std::string& pcmName, const WAVEFORMATEX& format, WavePortSink& sink,
                         std::unique_ptr<WavePort>& port);

    AlsaWavePort(const AlsaWavePort&) = delete;
    AlsaWavePort& operator=(const AlsaWavePort&) = delete;
    ~AlsaWavePort() override;

    MMRESULT write(WAVEHDR& hdr) override;
    MMRESULT reset() override;
    MMRESULT pause() override;
    MMRESULT restart() override;
    MMRESULT close() override;
    std::uint64_t playedBytes() override;

private:
    enum class Command { None, Reset, Pause, Restart, Stop };

    AlsaWavePort(snd_pcm_t* pcm, int wakeFd, const WAVEFORMATEX& format, WavePortSink& sink,
                 bool canPause, std::size_t bufferFrames);

    MMRESULT request(Command c);
    void wake();
    void run();
    MMRESULT perform(Command c);
    // Waits for the PCM to take frames (or only for a wake-up), with the lock released.
    void waitIdle(std::unique_lock<std::mutex>& lock, bool forPcm);
    void remember(const char* data, std::size_t bytes);
    void fail(int err);
    void returnAll();
    void drainBounded();

    snd_pcm_t* pcm_;
    const int wakeFd_;
    const std::size_t frameBytes_;
    const std::uint32_t rate_;
    const bool canPause_;
    WavePortSink& sink_;

    std::mutex m_;
    std::condition_variable done_;
    Command command_ = Command::None;
    MMRESULT commandResult_ = MMSYSERR_NOERROR;
    int commandError_ = 0;
    std::deque<WAVEHDR*> queue_;
    std::size_t offset_ = 0; // bytes of the front buffer already in the PCM
    bool paused_ = false;
    bool hwPaused_ = false;
    bool failed_ = false;
    bool closed_ = false;
    std::uint64_t writtenFrames_ = 0; // since open or reset, minus frames dropped by a pause
    // The last bufferFrames written, to refill after a pause without hardware support.
    std::vector<char> history_;
    std::size_t historyEnd_ = 0;
    std::size_t historyFill_ = 0;
    std::vector<char> refill_;
    std::size_t refillPos_ = 0;
    std::thread worker_;
};

} // namespace sonkara::mm
