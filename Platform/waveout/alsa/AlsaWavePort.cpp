#include "Platform/waveout/alsa/AlsaWavePort.h"

#include "Platform/window/LastError.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sonkara::platform {

namespace {

// A period is a tenth of a second, at most 32 KiB, and the PCM holds four of them.
constexpr std::uint32_t kPeriodsPerSecond = 10;
constexpr std::size_t kMaxPeriodBytes = 32768;
constexpr unsigned kPeriods = 4;
// Where the device cannot take that layout: ALSA's own choice for this latency.
constexpr unsigned kFallbackLatencyUs = 100000;
// How long less than a period waits for the rest before it is written as it is.
constexpr auto kLinger = std::chrono::milliseconds(2);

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

MMRESULT openFailure(int err) {
    platform::SetLastError(static_cast<std::uint32_t>(-err));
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

// Asks for periods of a tenth of a second and four of them in the PCM; false when the
// device refuses that layout.
bool setLayout(snd_pcm_t* pcm, const WAVEFORMATEX& format) {
    snd_pcm_hw_params_t* hw = nullptr;
    if (snd_pcm_hw_params_malloc(&hw) < 0)
        return false;
    unsigned rate = format.nSamplesPerSec;
    snd_pcm_uframes_t period = std::max<snd_pcm_uframes_t>(
        1, std::min<snd_pcm_uframes_t>(format.nSamplesPerSec / kPeriodsPerSecond,
                                       kMaxPeriodBytes / format.nBlockAlign));
    snd_pcm_uframes_t buffer = period * kPeriods;
    const bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
                    snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) >= 0 &&
                    snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
                    snd_pcm_hw_params_set_format(pcm, hw, alsaFormat(format.wBitsPerSample)) >= 0 &&
                    snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels) >= 0 &&
                    snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) >= 0 &&
                    rate == format.nSamplesPerSec &&
                    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr) >= 0 &&
                    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) >= 0 &&
                    snd_pcm_hw_params(pcm, hw) >= 0;
    snd_pcm_hw_params_free(hw);
    return ok;
}

} // namespace

MMRESULT AlsaWavePort::open(const std::string& pcmName, const WAVEFORMATEX& format,
                            WavePortSink& sink, std::unique_ptr<WavePort>& port) {
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0)
        return openFailure(err);
    if (!setLayout(pcm, format)) {
        err = snd_pcm_set_params(pcm, alsaFormat(format.wBitsPerSample),
                                 SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                                 format.nSamplesPerSec, 1, kFallbackLatencyUs);
        if (err < 0) {
            snd_pcm_close(pcm);
            platform::SetLastError(static_cast<std::uint32_t>(-err));
            return WAVERR_BADFORMAT;
        }
    }

    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    snd_pcm_get_params(pcm, &bufferFrames, &periodFrames);
    bufferFrames = std::max<snd_pcm_uframes_t>(bufferFrames, 1);
    periodFrames = std::clamp<snd_pcm_uframes_t>(periodFrames, 1, bufferFrames);
    bool canPause = false;
    {
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_malloc(&hw);
        if (hw && snd_pcm_hw_params_current(pcm, hw) == 0)
            canPause = snd_pcm_hw_params_can_pause(hw) == 1;
        snd_pcm_hw_params_free(hw);
    }
    // Start as soon as one period is in, so short sounds play without a drain (and while
    // a period of room is left, so a buffer of one period starts too); wake for room once
    // a period.
    {
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_malloc(&sw);
        if (sw && snd_pcm_sw_params_current(pcm, sw) == 0) {
            const snd_pcm_uframes_t start =
                std::max<snd_pcm_uframes_t>(1, std::min(periodFrames, bufferFrames - periodFrames));
            snd_pcm_sw_params_set_start_threshold(pcm, sw, start);
            snd_pcm_sw_params_set_avail_min(pcm, sw, periodFrames);
            snd_pcm_sw_params(pcm, sw);
        }
        snd_pcm_sw_params_free(sw);
    }

    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        const int e = errno;
        snd_pcm_close(pcm);
        platform::SetLastError(static_cast<std::uint32_t>(e));
        return MMSYSERR_NOMEM;
    }
    port.reset(new AlsaWavePort(pcm, wakeFd, format, sink, canPause, bufferFrames, periodFrames));
    return MMSYSERR_NOERROR;
}

AlsaWavePort::AlsaWavePort(snd_pcm_t* pcm, int wakeFd, const WAVEFORMATEX& format,
                           WavePortSink& sink, bool canPause, std::size_t bufferFrames,
                           std::size_t periodFrames)
    : pcm_(pcm), wakeFd_(wakeFd), frameBytes_(format.nBlockAlign), rate_(format.nSamplesPerSec),
      canPause_(canPause), bufferFrames_(bufferFrames), periodFrames_(periodFrames), sink_(sink),
      history_(canPause ? 0 : bufferFrames * format.nBlockAlign) {
    staging_.reserve(bufferFrames_ * frameBytes_);
}

void AlsaWavePort::startWorker() {
    // Under the lock: the worker takes it first thing, and so finds the queue as this
    // call left it, however much of it the caller has written already.
    if (!worker_.joinable())
        worker_ = std::thread([this] { run(); });
}

AlsaWavePort::~AlsaWavePort() {
    if (!closed_)
        close();
    ::close(wakeFd_);
}

void AlsaWavePort::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

std::size_t AlsaWavePort::pendingFrames() const {
    return (refill_.size() - refillPos_) / frameBytes_ + queuedFrames_;
}

MMRESULT AlsaWavePort::write(WAVEHDR& hdr) {
    std::lock_guard lock(m_);
    if (failed_) {
        platform::SetLastError(ENODEV);
        return MMSYSERR_NODRIVER;
    }
    const std::size_t frames = hdr.dwBufferLength / frameBytes_;
    queue_.push_back(&hdr);
    queuedFrames_ += frames;
    lastArrival_ = Clock::now();
    // Whole periods go straight into the PCM, here on the caller's thread, as far as it has
    // room and while the worker is not writing: a device that keeps up (the file and null
    // plugins, a sound card with room) then costs no thread hand-off, and the PCM gets a
    // period a call, the size it was opened with. Less than a period waits for the next
    // buffer; the worker writes it once no more comes. The worker also recovers from what
    // the PCM refused.
    // The first buffer since the open or a reset goes in at once, whole periods or not:
    // the device hears the start of the sound without waiting for a period to gather.
    const bool first = writtenFrames_ == 0;
    if (!writing_ && refillPos_ >= refill_.size() && !paused_ &&
        (queuedFrames_ >= periodFrames_ || (first && queuedFrames_ > 0))) {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail >= static_cast<snd_pcm_sframes_t>(std::min(periodFrames_, queuedFrames_))) {
            std::size_t n = std::min(queuedFrames_, static_cast<std::size_t>(avail));
            if (n >= periodFrames_)
                n -= n % periodFrames_;
            const Gathered g = gather(n);
            const char* data = stage(g);
            const snd_pcm_sframes_t w = snd_pcm_writei(pcm_, data, g.frames);
            if (w > 0) {
                remember(data, static_cast<std::size_t>(w) * frameBytes_);
                consume(static_cast<std::size_t>(w));
            }
        }
        returnSpent();
    }
    // Started once the first frames are in: its start then does not hold them up.
    startWorker();
    // The worker is woken only when it waits for data and there is enough of it.
    if (wantsData_ && (wakeAt_ == 0 || pendingFrames() >= wakeAt_)) {
        wantsData_ = false;
        wake();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaWavePort::request(Command c) {
    std::unique_lock lock(m_);
    if (closed_)
        return MMSYSERR_INVALHANDLE;
    startWorker();
    command_ = c;
    wake();
    done_.wait(lock, [this] { return command_ == Command::None; });
    if (commandResult_ != MMSYSERR_NOERROR && commandError_ != 0)
        platform::SetLastError(static_cast<std::uint32_t>(commandError_));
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

std::uint64_t AlsaWavePort::playedBytes() {
    std::unique_lock lock(m_);
    // Mid-write the PCM's delay may already hold frames that writtenFrames_ does not yet
    // count, which would put the position behind what has been heard.
    written_.wait(lock, [this] { return !writing_; });
    if (!pcm_)
        return 0;
    snd_pcm_sframes_t delay = 0;
    if (failed_ || (paused_ && !hwPaused_) || snd_pcm_delay(pcm_, &delay) < 0 || delay < 0)
        delay = 0;
    const auto d = static_cast<std::uint64_t>(delay);
    return (writtenFrames_ > d ? writtenFrames_ - d : 0) * frameBytes_;
}

void AlsaWavePort::remember(const char* data, std::size_t bytes) {
    const std::size_t cap = history_.size();
    if (cap == 0) // the device pauses by itself
        return;
    if (data == history_.data() + historyEnd_ && historyEnd_ + bytes < cap) {
        // stage() gathered them in place: only the end moves.
        historyEnd_ += bytes;
        historyFill_ = std::min(cap, historyFill_ + bytes);
        return;
    }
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

void AlsaWavePort::returnAll() {
    while (!queue_.empty()) {
        WAVEHDR* h = queue_.front();
        queue_.pop_front();
        sink_.bufferDone(h);
    }
    offset_ = 0;
    queuedFrames_ = 0;
}

// Buffers whose every whole frame is in the PCM go back; a trailing part-frame cannot be
// played.
void AlsaWavePort::returnSpent() {
    while (!queue_.empty() && queue_.front()->dwBufferLength - offset_ < frameBytes_) {
        WAVEHDR* h = queue_.front();
        queue_.pop_front();
        offset_ = 0;
        sink_.bufferDone(h);
    }
}

void AlsaWavePort::fail(int err) {
    failed_ = true;
    commandError_ = -err;
    returnAll(); // the device is gone: nothing will play, so nothing stays queued
}

void AlsaWavePort::drainBounded() {
    // A sound shorter than the start threshold never started the device: start it, or it
    // is never heard.
    snd_pcm_sframes_t held = 0;
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && snd_pcm_delay(pcm_, &held) == 0 &&
        held > 0)
        snd_pcm_start(pcm_);
    // Let what is in the PCM play out, but never wait past the buffer's length plus a
    // margin: a stalled or vanished device must not hold up close.
    const auto limit = Clock::now() + std::chrono::microseconds(static_cast<std::uint64_t>(
                                          bufferFrames_ * 1000000u / rate_ + 500000u));
    while (Clock::now() < limit) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || snd_pcm_delay(pcm_, &delay) < 0 ||
            delay <= 0)
            break;
        const auto us =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(delay) * 1000000u / rate_, 20000u);
        std::this_thread::sleep_for(std::chrono::microseconds(us + 1000));
    }
}

MMRESULT AlsaWavePort::perform(Command c) {
    commandError_ = 0;
    switch (c) {
    case Command::Reset:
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
            // Drop, and keep the frames not yet played for the restart. The drop follows
            // the position at once: what plays in between is heard twice.
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0)
                delay = 0;
            snd_pcm_drop(pcm_);
            std::size_t keep =
                std::min<std::size_t>(static_cast<std::size_t>(delay) * frameBytes_, historyFill_);
            std::vector<char> tail(keep);
            const std::size_t cap = history_.size();
            const std::size_t start = cap == 0 ? 0 : (historyEnd_ + cap - keep) % cap;
            for (std::size_t i = 0; i < keep; ++i)
                tail[i] = history_[(start + i) % cap];
            // Unwritten refill bytes still go after the tail.
            tail.insert(tail.end(), refill_.begin() + static_cast<std::ptrdiff_t>(refillPos_),
                        refill_.end());
            refill_ = std::move(tail);
            refillPos_ = 0;
            writtenFrames_ -= std::min<std::uint64_t>(writtenFrames_, keep / frameBytes_);
            historyFill_ = historyEnd_ = 0;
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
        if (hwPaused_) {
            if (snd_pcm_pause(pcm_, 0) < 0)
                snd_pcm_prepare(pcm_);
            hwPaused_ = false;
        }
        paused_ = false;
        return MMSYSERR_NOERROR;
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

void AlsaWavePort::wait(std::unique_lock<std::mutex>& lock, bool forPcm,
                        Clock::time_point deadline) {
    pollfd fds[8];
    fds[0] = {wakeFd_, POLLIN, 0};
    nfds_t n = 1;
    if (forPcm) {
        const int c = snd_pcm_poll_descriptors(pcm_, fds + 1, 7);
        if (c > 0)
            n += static_cast<nfds_t>(c);
    }
    int timeout = -1;
    if (forPcm) {
        timeout = 200; // only bounds a wait on a device that stopped answering
    } else if (deadline != Clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    lock.unlock();
    const int ready = ::poll(fds, n, timeout);
    std::uint64_t v;
    [[maybe_unused]] ssize_t r = ::read(wakeFd_, &v, sizeof v);
    lock.lock();
    // The PCM's descriptors mean what the PCM says they mean: a direct-mixing or
    // user-space plugin signals room with a timer or event that stays ready until its
    // events are read here, and the next wait would not sleep at all.
    if (forPcm && ready > 0 && n > 1) {
        unsigned short events = 0;
        snd_pcm_poll_descriptors_revents(pcm_, fds + 1, static_cast<unsigned>(n - 1), &events);
    }
}

AlsaWavePort::Gathered AlsaWavePort::gather(std::size_t frames) const {
    Gathered g;
    auto add = [&](const char* data, std::size_t n) {
        n = std::min(n, frames - g.frames);
        if (n > 0 && g.count < std::size(g.pieces)) {
            g.pieces[g.count++] = {data, n};
            g.frames += n;
        }
    };
    if (refillPos_ < refill_.size())
        add(refill_.data() + refillPos_, (refill_.size() - refillPos_) / frameBytes_);
    for (std::size_t i = 0; i < queue_.size() && g.frames < frames && g.count < std::size(g.pieces);
         ++i) {
        const WAVEHDR* h = queue_[i];
        const std::size_t skip = i == 0 ? offset_ : 0;
        add(h->lpData + skip, (h->dwBufferLength - skip) / frameBytes_);
    }
    return g;
}

const char* AlsaWavePort::stage(const Gathered& g) {
    if (g.count <= 1)
        return g.count == 1 ? g.pieces[0].data : nullptr;
    // Buffers that lie one after another in memory are written from where they are.
    bool adjacent = true;
    for (std::size_t i = 1; i < g.count && adjacent; ++i)
        adjacent = g.pieces[i - 1].data + g.pieces[i - 1].frames * frameBytes_ == g.pieces[i].data;
    if (adjacent)
        return g.pieces[0].data;
    // A device without a pause of its own keeps what it was sent anyway: the pieces are
    // gathered there, where they fit without wrapping, so that remember() has nothing
    // left to copy.
    const std::size_t bytes = g.frames * frameBytes_;
    const bool inHistory = historyEnd_ + bytes < history_.size();
    char* const first = inHistory ? history_.data() + historyEnd_ : nullptr;
    if (!inHistory)
        staging_.resize(bytes);
    char* out = inHistory ? first : staging_.data();
    for (std::size_t i = 0; i < g.count; ++i) {
        std::memcpy(out, g.pieces[i].data, g.pieces[i].frames * frameBytes_);
        out += g.pieces[i].frames * frameBytes_;
    }
    return inHistory ? first : staging_.data();
}

long AlsaWavePort::writeFrames(std::unique_lock<std::mutex>& lock, std::size_t frames) {
    // The pieces stay put while the lock is released: only the writer takes buffers off
    // the queue, and a queued buffer's bytes are the caller's to leave alone. The caller
    // writes none itself meanwhile.
    const Gathered g = gather(frames);
    writing_ = true;
    lock.unlock();
    const char* data = stage(g);
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, g.frames);
    if (n > 0)
        remember(data, static_cast<std::size_t>(n) * frameBytes_);
    lock.lock();
    writing_ = false;
    // The lock is held until the caller has counted what was written.
    written_.notify_all();
    return static_cast<long>(n);
}

// Takes `frames` written frames off the refill and the queue, returning the buffers that
// are spent.
void AlsaWavePort::consume(std::size_t frames) {
    writtenFrames_ += frames;
    if (refillPos_ < refill_.size()) {
        const std::size_t take = std::min(frames, (refill_.size() - refillPos_) / frameBytes_);
        refillPos_ += take * frameBytes_;
        frames -= take;
        if ((refill_.size() - refillPos_) < frameBytes_) {
            refill_.clear();
            refillPos_ = 0;
        }
    }
    while (frames > 0 && !queue_.empty()) {
        const WAVEHDR* h = queue_.front();
        const std::size_t take = std::min(frames, (h->dwBufferLength - offset_) / frameBytes_);
        offset_ += take * frameBytes_;
        queuedFrames_ -= take;
        frames -= take;
        returnSpent();
    }
    returnSpent();
}

void AlsaWavePort::run() {
    std::unique_lock lock(m_);
    // While less than a period is pending: when it is written as it is (max: not set).
    constexpr Clock::time_point kUnset = Clock::time_point::max();
    Clock::time_point lingerEnd = kUnset;
    Clock::time_point lingerFrom; // the arrival the linger counts from
    for (;;) {
        if (command_ != Command::None) {
            const Command c = command_;
            commandResult_ = perform(c);
            command_ = Command::None;
            done_.notify_all();
            if (c == Command::Stop)
                return;
            lingerEnd = kUnset;
            continue;
        }
        returnSpent();
        if (failed_ || paused_) {
            wait(lock, false, Clock::time_point::max());
            continue;
        }
        const std::size_t pending = pendingFrames();
        if (pending == 0) {
            lingerEnd = kUnset;
            wantsData_ = true;
            wakeAt_ = 0;
            wait(lock, false, Clock::time_point::max());
            wantsData_ = false;
            continue;
        }
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail < 0) {
            const int err = snd_pcm_recover(pcm_, static_cast<int>(avail), 1);
            if (err < 0)
                fail(err);
            continue;
        }
        const auto room = static_cast<std::size_t>(avail);
        if (room < std::min(periodFrames_, pending)) {
            wait(lock, true, Clock::time_point::max());
            continue;
        }
        // As many whole periods as the PCM has room for: fewer, larger writes, and one
        // wake-up of each thread for all of them.
        const std::size_t target = std::max(periodFrames_, room - room % periodFrames_);
        if (pending < target) {
            // Less than that: more usually follows at once (the buffers just returned come
            // back refilled), so wait a moment for it, but not while the device is about
            // to run out of sound.
            const auto now = Clock::now();
            if (lingerEnd == kUnset || lingerFrom != lastArrival_) {
                // From the latest buffer: while they keep coming, a period fills up.
                lingerFrom = lastArrival_;
                auto linger = std::chrono::duration_cast<Clock::duration>(kLinger);
                // A running device that holds nothing takes everything at once (the null
                // and file plugins): it never runs dry, so the wait costs it nothing and
                // spares a write and a wake-up per returned buffer. One that plays in real
                // time is not there: with nothing left it has stopped and said so.
                snd_pcm_sframes_t delay = 0;
                if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING &&
                    snd_pcm_delay(pcm_, &delay) == 0 && delay != 0) {
                    const auto left =
                        std::chrono::microseconds((std::max<snd_pcm_sframes_t>(delay, 0) -
                                                   static_cast<snd_pcm_sframes_t>(periodFrames_)) *
                                                  1000000 / rate_);
                    linger = std::clamp<Clock::duration>(left, Clock::duration::zero(), linger);
                }
                lingerEnd = std::min(lastArrival_ + linger, now + linger);
            }
            if (now < lingerEnd) {
                wantsData_ = true;
                wakeAt_ = target;
                wait(lock, false, lingerEnd);
                wantsData_ = false;
                continue;
            }
        }
        lingerEnd = kUnset;
        std::size_t frames = std::min(pending, room);
        if (frames >= periodFrames_)
            frames -= frames % periodFrames_; // whole periods
        const long n = writeFrames(lock, frames);
        if (n > 0) {
            consume(static_cast<std::size_t>(n));
            continue;
        }
        if (n == -EAGAIN || n == 0) {
            wait(lock, true, Clock::time_point::max());
            continue;
        }
        const int err = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
        if (err < 0)
            fail(err);
    }
}

} // namespace sonkara::platform
