#pragma once

#include "Platform/waveout/WaveBackend.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace sonkara::platform {

// One open ALSA playback PCM. Buffers are written to the PCM in whole periods of its own
// size, gathered from as many buffers as they span, and each buffer is returned once all
// its bytes are in the PCM. Once a period is queued and the PCM has room, the caller's own
// thread writes it (snd_pcm_writei on a non-blocking PCM), as many whole periods as fit;
// the first buffer since the open or a reset goes in at once, period or not. The rest is
// left to a worker thread, started after that first write so that its start does not hold
// up the sound, which writes the queued buffers in order when the
// PCM has room (one call for as many periods as it takes). Every PCM call is made under the
// port's lock except the worker's own writes, which only take queued bytes: the caller
// writes nothing while the worker does. The worker wakes at most once a period: for room
// in the PCM (avail_min is a period), or when enough data has been queued to fill that
// room; less than a period is written once no buffer has come for a moment (2 ms), or at
// once when a device that plays in real time is about to run dry. Reset, pause, restart
// and close run on the worker on request while the caller waits. Pause uses the PCM's own
// pause where the hardware has one; elsewhere it drops the PCM and writes the unplayed tail
// again on restart.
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

    // Frames in one period and in the whole PCM buffer, as the device granted them.
    std::size_t periodFrames() const { return periodFrames_; }
    std::size_t bufferFrames() const { return bufferFrames_; }

private:
    enum class Command { None, Reset, Pause, Restart, Stop };
    using Clock = std::chrono::steady_clock;

    // One stretch of whole frames to write, from a buffer or from the refill of a pause.
    struct Piece {
        const char* data;
        std::size_t frames;
    };

    AlsaWavePort(snd_pcm_t* pcm, int wakeFd, const WAVEFORMATEX& format, WavePortSink& sink,
                 bool canPause, std::size_t bufferFrames, std::size_t periodFrames);

    // Starts the worker unless it runs already; with the lock held.
    void startWorker();
    MMRESULT request(Command c);
    void wake();
    void run();
    MMRESULT perform(Command c);
    // Waits for room in the PCM (forPcm), else only for a wake-up or `deadline`, with the
    // lock released.
    void wait(std::unique_lock<std::mutex>& lock, bool forPcm, Clock::time_point deadline);
    // Frames that can be written now: the refill, then the queued buffers.
    std::size_t pendingFrames() const;
    void returnSpent();
    // Up to `frames` from the refill and the queue, in order.
    struct Gathered {
        Piece pieces[16];
        std::size_t count = 0;
        std::size_t frames = 0;
    };
    Gathered gather(std::size_t frames) const;
    // The gathered frames in one run: the pieces themselves where they lie one after
    // another, or copied into staging_.
    const char* stage(const Gathered& g);
    // Writes up to `frames` from the pieces in order, with the lock released; the count
    // written, or an ALSA error.
    long writeFrames(std::unique_lock<std::mutex>& lock, std::size_t frames);
    void consume(std::size_t frames);
    void remember(const char* data, std::size_t bytes);
    void fail(int err);
    void returnAll();
    void drainBounded();

    snd_pcm_t* pcm_;
    const int wakeFd_;
    const std::size_t frameBytes_;
    const std::uint32_t rate_;
    const bool canPause_;
    const std::size_t bufferFrames_;
    const std::size_t periodFrames_;
    WavePortSink& sink_;

    std::mutex m_;
    std::condition_variable done_;
    std::condition_variable written_; // the worker's write is over and counted
    Command command_ = Command::None;
    MMRESULT commandResult_ = MMSYSERR_NOERROR;
    int commandError_ = 0;
    std::deque<WAVEHDR*> queue_;
    std::size_t offset_ = 0;       // bytes of the front buffer already in the PCM
    std::size_t queuedFrames_ = 0; // whole frames in the queue not yet in the PCM
    // The worker sleeps until this many frames are pending (0: until any buffer comes).
    bool wantsData_ = false;
    bool writing_ = false;          // the worker writes with the lock released
    Clock::time_point lastArrival_; // of the latest buffer written
    std::size_t wakeAt_ = 0;
    bool paused_ = false;
    bool hwPaused_ = false;
    bool failed_ = false;
    bool closed_ = false;
    std::uint64_t writtenFrames_ = 0; // since open or reset, minus frames dropped by a pause
    std::vector<char> staging_;       // a period gathered from several buffers
    // Without a hardware pause: the last bufferFrames written, to refill after a pause.
    std::vector<char> history_;
    std::size_t historyEnd_ = 0;
    std::size_t historyFill_ = 0;
    std::vector<char> refill_;
    std::size_t refillPos_ = 0;
    std::thread worker_;
};

} // namespace sonkara::platform
