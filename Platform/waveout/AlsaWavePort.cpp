/*
 * Plays queued WAVEHDR buffers on an ALSA PCM from one worker thread, which does the writing and
 * carries out the commands. Callers either append a buffer or post a command and block until the
 * worker answers; both write to an eventfd that wakes it from poll. The queue, command slot,
 * counters and flags are shared under m_, which is released around the PCM write and the poll.
 * Written bytes are also kept in a ring, so a pause on hardware that cannot pause can drop the
 * device's buffer and play the unheard part again later. A device error that cannot be recovered
 * is permanent for the port.
 */
#include "Platform/waveout/AlsaWavePort.h"

#include "Platform/window/LastError.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sonkara::mm {

namespace {

// Requested device latency in microseconds: 100 ms, about 4410 frames at 44100 Hz.
constexpr unsigned kLatencyUs = 100000;

// 24-bit samples are packed in three bytes (S24_3LE), not padded to four, so the device's frame
// size agrees with a packed nBlockAlign. Any width not listed is opened as 32-bit.
snd_pcm_format_t alsaFormat(std::uint16_t bits) {
    switch (bits) {
    case 8:
        return SND_PCM_FORMAT_U8;
    case 16:
        return SND_PCM_FORMAT_S16_LE;
    case 24:
        return SND_PCM_FORMAT_S24_3LE;
    default:
        return SND_PCM_FORMAT_S32_LE;
    }
}

// `err` is a negative errno as ALSA returns it; the last error gets it as a positive number.
MMRESULT openFailure(int err) {
    win::SetLastError(static_cast<std::uint32_t>(-err));
    switch (-err) {
    case EBUSY:
    case EAGAIN:
        return MMSYSERR_ALLOCATED;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return MMSYSERR_NODRIVER;
    case ENOMEM:
        return MMSYSERR_NOMEM;
    default:
        return MMSYSERR_ERROR;
    }
}

} // namespace

MMRESULT AlsaWavePort::open(const std::string& pcmName, const WAVEFORMATEX& format,
                            WavePortSink& sink, std::unique_ptr<WavePort>& port) {
    snd_pcm_t* pcm = nullptr;
    // Non-blocking mode makes a busy device fail here instead of waiting, and makes a write to a
    // full buffer return -EAGAIN, which lets the worker keep answering commands.
    int err = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0)
        return openFailure(err);
    // The 1 allows ALSA to resample in software, so a rate the hardware lacks need not fail.
    err = snd_pcm_set_params(pcm, alsaFormat(format.wBitsPerSample), SND_PCM_ACCESS_RW_INTERLEAVED,
                             format.nChannels, format.nSamplesPerSec, 1, kLatencyUs);
    if (err < 0) {
        snd_pcm_close(pcm);
        win::SetLastError(static_cast<std::uint32_t>(-err));
        return WAVERR_BADFORMAT;
    }

    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    snd_pcm_get_params(pcm, &bufferFrames, &periodFrames);
    // Stays false when the parameters cannot be read; pausing then takes the drop-and-replay path.
    bool canPause = false;
    {
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_malloc(&hw);
        if (hw && snd_pcm_hw_params_current(pcm, hw) == 0)
            canPause = snd_pcm_hw_params_can_pause(hw) == 1;
        snd_pcm_hw_params_free(hw);
    }
    // Start as soon as one period is in, so short sounds play without a drain.
    {
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_malloc(&sw);
        if (sw && snd_pcm_sw_params_current(pcm, sw) == 0) {
            snd_pcm_sw_params_set_start_threshold(pcm, sw,
                                                  std::max<snd_pcm_uframes_t>(periodFrames, 1));
            snd_pcm_sw_params(pcm, sw);
        }
        snd_pcm_sw_params_free(sw);
    }

    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        // errno is saved first because closing the PCM may overwrite it.
        const int e = errno;
        snd_pcm_close(pcm);
        win::SetLastError(static_cast<std::uint32_t>(e));
        return MMSYSERR_NOMEM;
    }
    port.reset(new AlsaWavePort(pcm, wakeFd, format, sink, canPause,
                                std::max<snd_pcm_uframes_t>(bufferFrames, 1)));
    return MMSYSERR_NOERROR;
}

// The ring holds one full device buffer, as the frames to be replayed after a pause come from
// there. nBlockAlign and nSamplesPerSec must not be zero, since both are divisors later. The
// thread starts in the body, once the initializer list has run.
AlsaWavePort::AlsaWavePort(snd_pcm_t* pcm, int wakeFd, const WAVEFORMATEX& format,
                           WavePortSink& sink, bool canPause, std::size_t bufferFrames)
    : pcm_(pcm), wakeFd_(wakeFd), frameBytes_(format.nBlockAlign), rate_(format.nSamplesPerSec),
      canPause_(canPause), sink_(sink), history_(bufferFrames * format.nBlockAlign) {
    worker_ = std::thread([this] { run(); });
}

// The eventfd is closed last, after close() has joined the worker that polls it.
AlsaWavePort::~AlsaWavePort() {
    if (!closed_)
        close();
    ::close(wakeFd_);
}

void AlsaWavePort::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Only the pointer is queued, so the header and its data must stay valid until the sink's
// bufferDone.
MMRESULT AlsaWavePort::write(WAVEHDR& hdr) {
    std::lock_guard lock(m_);
    if (failed_) {
        win::SetLastError(ENODEV);
        return MMSYSERR_NODRIVER;
    }
    queue_.push_back(&hdr);
    wake();
    return MMSYSERR_NOERROR;
}

// The worker sets command_ back to None once the result is stored, which ends the wait. After
// close there is no worker to do that, hence the early return. An error number found on the worker
// is passed through commandError_ and set as the last error on the calling thread.
MMRESULT AlsaWavePort::request(Command c) {
    std::unique_lock lock(m_);
    if (closed_)
        return MMSYSERR_INVALHANDLE;
    command_ = c;
    wake();
    done_.wait(lock, [this] { return command_ == Command::None; });
    if (commandResult_ != MMSYSERR_NOERROR && commandError_ != 0)
        win::SetLastError(static_cast<std::uint32_t>(commandError_));
    return commandResult_;
}

MMRESULT AlsaWavePort::reset() {
    return request(Command::Reset);
}
MMRESULT AlsaWavePort::pause() {
    return request(Command::Pause);
}
MMRESULT AlsaWavePort::restart() {
    return request(Command::Restart);
}

// The join is done without m_, which the worker needs in order to finish. The PCM is closed only
// after it, as the worker uses it until it returns.
MMRESULT AlsaWavePort::close() {
    MMRESULT r = request(Command::Stop);
    if (worker_.joinable())
        worker_.join();
    {
        std::lock_guard lock(m_);
        closed_ = true;
    }
    if (pcm_) {
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    return r;
}

// Frames written minus those still waiting in the device: 4410 written with a delay of 1000 at 4
// bytes a frame gives 13640.
std::uint64_t AlsaWavePort::playedBytes() {
    std::lock_guard lock(m_);
    if (!pcm_)
        return 0;
    snd_pcm_sframes_t delay = 0;
    // After a pause by drop the device holds nothing and writtenFrames_ is already reduced, so
    // there is no delay to subtract. After a failure, everything written counts as played.
    if (failed_ || (paused_ && !hwPaused_) || snd_pcm_delay(pcm_, &delay) < 0 || delay < 0)
        delay = 0;
    const auto d = static_cast<std::uint64_t>(delay);
    // The delay can exceed the count for a moment, because a write reaches the device before
    // writtenFrames_ is updated; the result is then 0 instead of wrapping.
    return (writtenFrames_ > d ? writtenFrames_ - d : 0) * frameBytes_;
}

// Appends to the ring, overwriting the oldest bytes; historyEnd_ is the next place to write. With
// a capacity of 8 and historyEnd_ at 6, 5 bytes go to 6 and 7, then to 0 to 2, leaving historyEnd_
// at 3.
void AlsaWavePort::remember(const char* data, std::size_t bytes) {
    const std::size_t cap = history_.size();
    // Only the last `cap` bytes can survive, so they fill the ring from its start.
    if (bytes >= cap) {
        std::copy(data + bytes - cap, data + bytes, history_.begin());
        historyEnd_ = 0;
        historyFill_ = cap;
        return;
    }
    for (std::size_t i = 0; i < bytes;) {
        const std::size_t n = std::min(bytes - i, cap - historyEnd_);
        std::copy(data + i, data + i + n, history_.begin() + historyEnd_);
        historyEnd_ = (historyEnd_ + n) % cap;
        i += n;
    }
    historyFill_ = std::min(cap, historyFill_ + bytes);
}

// Runs with m_ held, so the sink must not call back into a method of this port that locks it. Each
// header leaves the queue before the sink is told, as its owner may then reuse it.
void AlsaWavePort::returnAll() {
    while (!queue_.empty()) {
        WAVEHDR* h = queue_.front();
        queue_.pop_front();
        sink_.bufferDone(h);
    }
    offset_ = 0;
}

// `err` is negative. The worker stays alive afterwards, so that later commands still get an
// answer.
void AlsaWavePort::fail(int err) {
    failed_ = true;
    commandError_ = -err;
    returnAll(); // the device is gone: nothing will play, so nothing stays queued
}

// Runs on the worker with m_ held, so other callers wait as well. For 4410 frames at 44100 Hz the
// limit is 100 ms plus 500 ms.
void AlsaWavePort::drainBounded() {
    // Let what is in the PCM play out, but never wait past the buffer's length plus a
    // margin: a stalled or vanished device must not hold up close.
    const auto limit =
        std::chrono::steady_clock::now() +
        std::chrono::microseconds(
            static_cast<std::uint64_t>(history_.size()) / frameBytes_ * 1000000u / rate_ + 500000u);
    while (std::chrono::steady_clock::now() < limit) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || snd_pcm_delay(pcm_, &delay) < 0 ||
            delay <= 0)
            break;
        // Sleeps for the remaining play time, at most 20 ms plus 1 ms, then looks again, so a
        // device that stops running is noticed soon.
        const auto us =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(delay) * 1000000u / rate_, 20000u);
        std::this_thread::sleep_for(std::chrono::microseconds(us + 1000));
    }
}

// Called by the worker with m_ held, between writes, so no PCM write is under way while the state
// changes.
MMRESULT AlsaWavePort::perform(Command c) {
    commandError_ = 0;
    switch (c) {
    case Command::Reset:
        // Drop discards what has not been heard; prepare makes the PCM writable again.
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
        hwPaused_ = false;
        returnAll();
        refill_.clear();
        refillPos_ = 0;
        historyFill_ = historyEnd_ = 0;
        writtenFrames_ = 0;
        if (failed_) {
            commandError_ = ENODEV;
            return MMSYSERR_NODRIVER;
        }
        return MMSYSERR_NOERROR;
    case Command::Pause: {
        if (failed_) {
            commandError_ = ENODEV;
            return MMSYSERR_NODRIVER;
        }
        if (paused_)
            return MMSYSERR_NOERROR;
        if (canPause_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING &&
            snd_pcm_pause(pcm_, 1) == 0) {
            hwPaused_ = true;
        } else {
            // Drop, and keep the frames not yet played for the restart.
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0)
                delay = 0;
            // The delay is limited to what the ring really holds, since after a reset or an
            // earlier pause that may be less than the device's buffer.
            std::size_t keep =
                std::min<std::size_t>(static_cast<std::size_t>(delay) * frameBytes_, historyFill_);
            std::vector<char> tail(keep);
            const std::size_t cap = history_.size();
            // The unheard bytes are the newest `keep` in the ring. With a capacity of 8,
            // historyEnd_ at 3 and 5 to keep, start is 6 and the copy takes 6, 7, 0, 1, 2.
            const std::size_t start = (historyEnd_ + cap - keep) % cap;
            for (std::size_t i = 0; i < keep; ++i)
                tail[i] = history_[(start + i) % cap];
            // Unwritten refill bytes still go after the tail.
            tail.insert(tail.end(), refill_.begin() + static_cast<std::ptrdiff_t>(refillPos_),
                        refill_.end());
            refill_ = std::move(tail);
            refillPos_ = 0;
            // The kept frames will be written and counted a second time, so they are taken off
            // here; otherwise playedBytes() would run ahead.
            writtenFrames_ -= std::min<std::uint64_t>(writtenFrames_, keep / frameBytes_);
            historyFill_ = historyEnd_ = 0;
            snd_pcm_drop(pcm_);
            snd_pcm_prepare(pcm_);
        }
        paused_ = true;
        return MMSYSERR_NOERROR;
    }
    case Command::Restart:
        if (failed_) {
            commandError_ = ENODEV;
            return MMSYSERR_NODRIVER;
        }
        // Only a hardware pause has to be undone. After a drop, clearing paused_ is enough: the
        // worker then writes refill_ to the prepared PCM.
        if (hwPaused_) {
            if (snd_pcm_pause(pcm_, 0) < 0)
                snd_pcm_prepare(pcm_);
            hwPaused_ = false;
        }
        paused_ = false;
        return MMSYSERR_NOERROR;
    // The drain is skipped while paused, because nothing would play out.
    case Command::Stop:
        if (!failed_ && !paused_)
            drainBounded();
        snd_pcm_drop(pcm_);
        return MMSYSERR_NOERROR;
    case Command::None:
        break;
    }
    return MMSYSERR_NOERROR;
}

// Returns with m_ held again, but state may have changed meanwhile, so the caller must check it
// afresh. A wake() between the unlock and the poll is not lost: the eventfd stays readable until
// it is read.
void AlsaWavePort::waitIdle(std::unique_lock<std::mutex>& lock, bool forPcm) {
    pollfd fds[8];
    fds[0] = {wakeFd_, POLLIN, 0};
    nfds_t n = 1;
    if (forPcm) {
        const int c = snd_pcm_poll_descriptors(pcm_, fds + 1, 7);
        if (c > 0)
            n += static_cast<nfds_t>(c);
    }
    lock.unlock();
    // The timeout only bounds a wait on a device that stopped answering.
    ::poll(fds, n, forPcm ? 200 : -1);
    // Reading resets the counter, however many wakes it gathered. If the PCM or the timeout ended
    // the poll, the non-blocking read simply finds nothing.
    std::uint64_t v;
    [[maybe_unused]] ssize_t r = ::read(wakeFd_, &v, sizeof v);
    lock.lock();
}

void AlsaWavePort::run() {
    std::unique_lock lock(m_);
    for (;;) {
        // Commands come before audio, so a long queue cannot delay them by more than one write.
        if (command_ != Command::None) {
            const Command c = command_;
            commandResult_ = perform(c);
            command_ = Command::None;
            done_.notify_all();
            if (c == Command::Stop)
                return;
            continue;
        }
        // Bytes saved by a pause are older than anything in the queue, so they go first.
        const bool fromRefill = refillPos_ < refill_.size();
        if (failed_ || paused_ || (!fromRefill && queue_.empty())) {
            waitIdle(lock, false);
            continue;
        }
        const char* data = nullptr;
        std::size_t bytes = 0;
        WAVEHDR* h = nullptr;
        if (fromRefill) {
            data = refill_.data() + refillPos_;
            bytes = refill_.size() - refillPos_;
        } else {
            h = queue_.front();
            data = h->lpData + offset_;
            bytes = h->dwBufferLength - offset_;
        }
        const std::size_t frames = bytes / frameBytes_;
        // With 4-byte frames, a 10-byte buffer plays 2 frames and is returned with 2 bytes left;
        // an empty buffer is returned at once. A buffer is done when its last whole frame has been
        // handed to the device, not when it has been heard.
        if (frames == 0) { // done; a trailing part-frame cannot be played
            if (fromRefill) {
                refill_.clear();
                refillPos_ = 0;
            } else {
                queue_.pop_front();
                offset_ = 0;
                sink_.bufferDone(h);
            }
            continue;
        }
        // The front buffer cannot leave the queue while we write: only this thread
        // removes buffers.
        lock.unlock();
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, frames);
        lock.lock();
        // A short write is normal when the device has little room; the position moves by what was
        // taken and the next pass sends the rest.
        if (n > 0) {
            const std::size_t wrote = static_cast<std::size_t>(n) * frameBytes_;
            remember(data, wrote);
            writtenFrames_ += static_cast<std::uint64_t>(n);
            if (fromRefill)
                refillPos_ += wrote;
            else
                offset_ += wrote;
            continue;
        }
        if (n == -EAGAIN || n == 0) {
            waitIdle(lock, true);
            continue;
        }
        // Handles an underrun or a suspend, silently because of the 1. The position has not moved,
        // so after a recovery the same frames are written again.
        const int err = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
        if (err < 0)
            fail(err);
    }
}

} // namespace sonkara::mm
