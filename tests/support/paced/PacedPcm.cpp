// An ALSA PCM that plays in real time, for tests on machines without a sound card: an
// external (ioplug) plugin whose position follows the clock, that records in `file` the
// bytes as they are played (so a dropped tail that is never played is not recorded), and
// that signals room the way the direct-mixing plugins do: its poll descriptor is a timer
// that ticks once a period and stays readable until snd_pcm_poll_descriptors_revents reads
// it. `pause` says whether it has a pause of its own. On close it writes its call counts to
// `stats`: position reads, poll answers, transfers, and transfers of less than whole periods
// followed by another. With `timing`, it notes there when it was opened and when the first
// frame reached it (CLOCK_MONOTONIC nanoseconds: "opened N first M").
//   pcm.name { type sonkara_paced file "played.raw" timing "timing.txt" }
//
//   pcm_type.sonkara_paced { lib "/path/libasound_module_pcm_sonkara_paced.so" }
//   pcm.name { type sonkara_paced file "played.raw" stats "stats.txt" pause true }
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Paced {
    snd_pcm_ioplug_t io{};
    int timer = -1;
    std::FILE* out = nullptr;
    std::string stats;
    std::size_t frameBytes = 0;
    std::uint64_t transferred = 0; // frames since prepare
    std::uint64_t recorded = 0;    // frames of those in `out`
    std::vector<char> unplayed;    // transferred frames not yet played, oldest first
    bool running = false;
    Clock::time_point since;
    std::uint64_t playedBefore = 0; // frames played up to `since`
    std::uint64_t pointerCalls = 0;
    std::uint64_t reventsCalls = 0;
    std::uint64_t transfers = 0;
    // Transfers of less than whole periods that another transfer followed: a writer that
    // writes in periods leaves only its tail short.
    std::uint64_t shortBeforeLast = 0;
    bool lastShort = false;
    // Where to note when the PCM was opened and when its first frame arrived, and those
    // times (CLOCK_MONOTONIC, ns).
    std::string timing;
    std::int64_t openedNs = 0;
    bool firstSeen = false;

    std::uint64_t played() const {
        std::uint64_t p = playedBefore;
        if (running)
            p += static_cast<std::uint64_t>(
                std::chrono::duration<double>(Clock::now() - since).count() * io.rate);
        return std::min(p, transferred);
    }
    // Moves what has been played since the last look from `unplayed` to the file.
    void record(std::uint64_t upTo) {
        if (upTo <= recorded)
            return;
        const std::size_t bytes = static_cast<std::size_t>(upTo - recorded) * frameBytes;
        std::fwrite(unplayed.data(), 1, bytes, out);
        std::fflush(out);
        unplayed.erase(unplayed.begin(), unplayed.begin() + static_cast<std::ptrdiff_t>(bytes));
        recorded = upTo;
    }
    void arm(bool on) {
        const long ns = static_cast<long>(io.period_size * 1000000000ull / io.rate);
        itimerspec t{};
        if (on)
            t.it_value = t.it_interval = {ns / 1000000000, ns % 1000000000};
        timerfd_settime(timer, 0, &t, nullptr);
    }
};

Paced* of(snd_pcm_ioplug_t* io) {
    return static_cast<Paced*>(io->private_data);
}

int start(snd_pcm_ioplug_t* io) {
    Paced* p = of(io);
    p->since = Clock::now();
    p->running = true;
    p->arm(true);
    return 0;
}

int stop(snd_pcm_ioplug_t* io) {
    Paced* p = of(io);
    p->playedBefore = p->played();
    p->record(p->playedBefore);
    p->running = false;
    p->arm(false);
    return 0;
}

snd_pcm_sframes_t pointer(snd_pcm_ioplug_t* io) {
    Paced* p = of(io);
    ++p->pointerCalls;
    const std::uint64_t played = p->played();
    p->record(played);
    if (p->running && played >= p->transferred)
        return -EPIPE; // ran dry, as a sound card does
    return static_cast<snd_pcm_sframes_t>(played % io->buffer_size);
}

std::int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

snd_pcm_sframes_t transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    Paced* p = of(io);
    if (!p->firstSeen && size > 0) {
        p->firstSeen = true;
        const std::int64_t now = monotonicNs();
        if (std::FILE* t = p->timing.empty() ? nullptr : std::fopen(p->timing.c_str(), "a")) {
            std::fprintf(t, "opened %lld first %lld\n", static_cast<long long>(p->openedNs),
                         static_cast<long long>(now));
            std::fclose(t);
        }
    }
    const char* base =
        static_cast<const char*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
    p->unplayed.insert(p->unplayed.end(), base, base + size * p->frameBytes);
    p->transferred += size;
    ++p->transfers;
    if (p->lastShort)
        ++p->shortBeforeLast;
    p->lastShort = size % io->period_size != 0;
    return static_cast<snd_pcm_sframes_t>(size);
}

int prepare(snd_pcm_ioplug_t* io) {
    Paced* p = of(io);
    p->frameBytes =
        static_cast<std::size_t>(snd_pcm_format_physical_width(io->format) / 8) * io->channels;
    p->transferred = p->recorded = p->playedBefore = 0;
    p->unplayed.clear(); // dropped: never played
    p->running = false;
    p->arm(false);
    return 0;
}

int pause(snd_pcm_ioplug_t* io, int enable) {
    Paced* p = of(io);
    if (enable) {
        p->playedBefore = p->played();
        p->record(p->playedBefore);
        p->running = false;
        p->arm(false);
    } else {
        p->since = Clock::now();
        p->running = true;
        p->arm(true);
    }
    return 0;
}

int pollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                unsigned short* revents) {
    Paced* p = of(io);
    ++p->reventsCalls;
    std::uint64_t ticks = 0;
    [[maybe_unused]] ssize_t n = ::read(p->timer, &ticks, sizeof ticks);
    *revents = nfds > 0 && (pfd[0].revents & POLLIN) ? POLLOUT : 0;
    return 0;
}

int closePcm(snd_pcm_ioplug_t* io) {
    Paced* p = of(io);
    if (std::FILE* s = p->stats.empty() ? nullptr : std::fopen(p->stats.c_str(), "a")) {
        std::fprintf(s, "pointer %llu revents %llu transfers %llu short-before-last %llu\n",
                     static_cast<unsigned long long>(p->pointerCalls),
                     static_cast<unsigned long long>(p->reventsCalls),
                     static_cast<unsigned long long>(p->transfers),
                     static_cast<unsigned long long>(p->shortBeforeLast));
        std::fclose(s);
    }
    if (p->out)
        std::fclose(p->out);
    ::close(p->timer);
    delete p;
    return 0;
}

snd_pcm_ioplug_callback_t callbacks(bool canPause) {
    snd_pcm_ioplug_callback_t c{};
    c.start = start;
    c.stop = stop;
    c.pointer = pointer;
    c.transfer = transfer;
    c.close = closePcm;
    c.prepare = prepare;
    c.pause = canPause ? pause : nullptr;
    c.poll_revents = pollRevents;
    return c;
}
const snd_pcm_ioplug_callback_t kWithPause = callbacks(true);
const snd_pcm_ioplug_callback_t kWithoutPause = callbacks(false);

int constrain(snd_pcm_ioplug_t* io) {
    static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned formats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE,
                                       SND_PCM_FORMAT_S24_3LE, SND_PCM_FORMAT_S32_LE};
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 4, formats);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 1000, 768000);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    return err;
}

} // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(sonkara_paced) {
    (void)root;
    const char* file = nullptr;
    const char* stats = nullptr;
    const char* timing = nullptr;
    bool canPause = true;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (!std::strcmp(id, "comment") || !std::strcmp(id, "type") || !std::strcmp(id, "hint"))
            continue;
        if (!std::strcmp(id, "file") && snd_config_get_string(n, &file) >= 0)
            continue;
        if (!std::strcmp(id, "stats") && snd_config_get_string(n, &stats) >= 0)
            continue;
        if (!std::strcmp(id, "timing") && snd_config_get_string(n, &timing) >= 0)
            continue;
        if (!std::strcmp(id, "pause")) {
            const int b = snd_config_get_bool(n);
            if (b >= 0) {
                canPause = b != 0;
                continue;
            }
        }
        SNDERR("sonkara_paced: bad field %s", id);
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_PLAYBACK || file == nullptr)
        return -EINVAL;

    auto* p = new Paced;
    p->openedNs = monotonicNs();
    p->out = std::fopen(file, "wb");
    p->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (p->out == nullptr || p->timer < 0) {
        if (p->out)
            std::fclose(p->out);
        if (p->timer >= 0)
            ::close(p->timer);
        delete p;
        return -errno;
    }
    if (stats)
        p->stats = stats;
    if (timing)
        p->timing = timing;
    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "Sonkara paced test PCM";
    p->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
    p->io.poll_fd = p->timer;
    p->io.poll_events = POLLIN;
    p->io.callback = canPause ? &kWithPause : &kWithoutPause;
    p->io.private_data = p;
    int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (err < 0) {
        std::fclose(p->out);
        ::close(p->timer);
        delete p;
        return err;
    }
    err = constrain(&p->io);
    if (err < 0) {
        snd_pcm_ioplug_delete(&p->io);
        return err;
    }
    *pcmp = p->io.pcm;
    return 0;
}

extern "C" {
SND_PCM_PLUGIN_SYMBOL(sonkara_paced)
}
