/*
 * Runs two commands as whole processes in turn, measures them and prints how they compare.
 * runPair() calls runSide() for each run, which starts the side's steps through runStep() and adds
 * their figures up into a Sample; printRow() then reduces the samples to medians and a ratio. A
 * failed run stays in the result and makes the whole pair count as failed. The rest prepares a
 * bench: scratch folders that are also removed on a signal, test tones, and a file read ahead of
 * time.
 */
#include "bench/PairBench.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonkara::bench {

namespace {

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// A status of -1 with zero usage means that the fork failed and nothing ran.
struct StepRun {
    int status = -1;
    rusage usage{};
};

StepRun runStep(const std::vector<std::string>& argv, const Side& side) {
    StepRun run;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        // Set in the child alone, so one side's variables reach neither the bench nor the other
        // side. It comes before execvp, so a PATH given here also decides which program is found.
        for (const auto& [name, value] : side.env)
            ::setenv(name.c_str(), value.c_str(), 1);
        const int in = ::open(side.input.empty() ? "/dev/null" : side.input.c_str(), O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        // _exit leaves without running the exit handlers and stdio buffers inherited from the
        // bench. 126 stands for a redirection that could not be opened, 127 below for a program
        // that could not be started.
        if (in < 0 || out < 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execvp finds the end of the list by this null. The other pointers borrow from argv,
        // which outlives the call.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so EINTR waits again. The usage
    // covers the child and those of its own children it has waited for.
    while (::wait4(pid, &status, 0, &run.usage) < 0 && errno == EINTR) {
    }
    // A death by signal becomes a non-zero status in the shell's manner: signal 9 gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::mutex scratchMutex;
std::vector<std::string>& scratchFolders() {
    static std::vector<std::string> folders;
    return folders;
}

void removeScratchAndExit(int sig) {
    for (const std::string& f : scratchFolders()) {
        std::error_code ec;
        std::filesystem::remove_all(f, ec);
    }
    // With the default action back, raising the signal again ends the process by that signal,
    // which its parent can then see.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

const char* metricName(Metric m) {
    switch (m) {
    case Metric::Wall:
        return "wall s";
    case Metric::Cpu:
        return "CPU s";
    case Metric::PeakMemory:
        return "peak KiB";
    }
    return "";
}

} // namespace

// CPU times add up, but the peak is the largest of the steps, as they run one after another: peaks
// of 100 and 80 KiB give 100. Later steps still run after a failure, and `why` keeps the first
// one.
Sample runSide(const Side& side) {
    Sample s;
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& step : side.steps) {
        const StepRun r = runStep(step, side);
        s.cpu += seconds(r.usage.ru_utime) + seconds(r.usage.ru_stime);
        s.peakKiB = std::max(s.peakKiB, r.usage.ru_maxrss);
        if (r.status != 0 && s.ok) {
            s.ok = false;
            s.why = step.front() + " exited with " + std::to_string(r.status);
        }
    }
    s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return s;
}

PairResult runPair(const Side& ours, const Side& peer, const PairOptions& options) {
    PairResult result{ours, peer, {}, {}};
    // `before` and `check` stay outside runSide(), which holds the clock. `check` is asked only
    // about a run that exited well, so it does not replace the reason of a failed step.
    auto one = [&](const Side& side, std::vector<Sample>* into) {
        if (options.before)
            options.before();
        Sample s = runSide(side);
        std::string why;
        if (s.ok && options.check && !options.check(side, why)) {
            s.ok = false;
            s.why = why;
        }
        if (!s.ok)
            std::fprintf(stderr, "  %s: run failed: %s\n", side.name.c_str(), s.why.c_str());
        if (into)
            into->push_back(s);
    };
    // A null list drops the sample, though a failure is still printed. The default options make (1
    // + 7) * 2 = 16 runs in all.
    for (int i = 0; i < options.warmups; ++i) {
        one(ours, nullptr);
        one(peer, nullptr);
    }
    // In turn, so that a change in the machine's speed reaches both alike.
    for (int i = 0; i < options.runs; ++i) {
        one(ours, &result.oursRuns);
        one(peer, &result.peerRuns);
    }
    return result;
}

// A side without samples is not ok, so a pair with 0 counted runs cannot meet a goal.
bool PairResult::ok() const {
    auto all = [](const std::vector<Sample>& v) {
        return !v.empty() && std::all_of(v.begin(), v.end(), [](const Sample& s) { return s.ok; });
    };
    return all(oursRuns) && all(peerRuns);
}

// Sorts its own copy. 3, 1, 2 gives 2; 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5; an empty list gives
// NaN.
double median(std::vector<double> values) {
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double medianOf(const std::vector<Sample>& runs, Metric metric) {
    std::vector<double> v;
    for (const Sample& s : runs)
        v.push_back(metric == Metric::Wall  ? s.wall
                    : metric == Metric::Cpu ? s.cpu
                                            : static_cast<double>(s.peakKiB));
    return median(std::move(v));
}

bool printRow(const std::string& measure, const PairResult& result, Metric metric, double goal,
              double scale, const char* unit) {
    const double ours = medianOf(result.oursRuns, metric);
    const double peer = medianOf(result.peerRuns, metric);
    // Taken from the unscaled medians, as `scale` would cancel out: 2 s for ours and 3 s for the
    // peer give 1.5.
    const double ratio = peer / ours;
    // Without a goal this is true whenever the runs were ok, though the row shows "-".
    const bool met = result.ok() && (goal <= 0 || ratio >= goal);
    auto range = [&](const std::vector<Sample>& runs) {
        std::vector<double> v;
        for (const Sample& s : runs)
            v.push_back(metric == Metric::Wall  ? s.wall
                        : metric == Metric::Cpu ? s.cpu
                                                : static_cast<double>(s.peakKiB));
        std::sort(v.begin(), v.end());
        char text[64];
        std::snprintf(text, sizeof text, "%.4g..%.4g", v.front() / scale, v.back() / scale);
        return std::string(v.empty() ? "-" : text);
    };
    const std::string units = unit != nullptr ? unit : metricName(metric);
    char goalText[48] = "no goal set";
    if (goal > 0)
        std::snprintf(goalText, sizeof goalText, "goal >= %.2f", goal);
    std::printf("%s\n  %-24s median %10.4g %s  (runs %s)\n  %-24s median %10.4g %s  (runs %s)\n"
                "  ratio %s / %s = %.2f, %s: %s\n",
                measure.c_str(), result.ours.name.c_str(), ours / scale, units.c_str(),
                range(result.oursRuns).c_str(), result.peer.name.c_str(), peer / scale,
                units.c_str(), range(result.peerRuns).c_str(), result.peer.name.c_str(),
                result.ours.name.c_str(), ratio, goalText,
                !result.ok() ? "FAILED RUNS"
                             : (goal <= 0 ? "-"
                                : met     ? "met"
                                          : "not met"));
    std::fflush(stdout);
    return met;
}

ScratchFolder::ScratchFolder(const std::string& base) {
    std::string root = base;
    if (root.empty()) {
        const char* env = std::getenv("SONKARA_BENCH_DIR");
        root = env != nullptr && *env != '\0' ? env : "/tmp";
    }
    std::string pattern = root + "/sonkara-bench-XXXXXX";
    // mkdtemp creates the folder and writes its real name over the X's in place, so `pattern` is
    // the path from here on. The root must already exist.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(pattern.c_str());
        std::exit(1);
    }
    path_ = pattern;
    std::lock_guard lock(scratchMutex);
    if (scratchFolders().empty())
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            std::signal(sig, removeScratchAndExit);
    scratchFolders().push_back(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // The error code keeps a failed removal from throwing out of the destructor. The folder leaves
    // the list only afterwards, so a signal during the removal still finds it there.
    std::filesystem::remove_all(path_, ec);
    std::lock_guard lock(scratchMutex);
    auto& f = scratchFolders();
    f.erase(std::remove(f.begin(), f.end(), path_), f.end());
}

std::string programFolder() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    // readlink adds no terminating zero, so the length it returned marks the end.
    return std::filesystem::path(std::string(self, static_cast<std::size_t>(n)))
        .parent_path()
        .string();
}

bool onPath(const std::string& command) {
    // The shell's own lookup does the search; its output is dropped and only the exit status
    // counts.
    const std::string probe = "command -v '" + command + "' >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

bool writeToneWav(const std::string& path, std::uint32_t seconds, std::uint32_t rate,
                  std::uint16_t channels) {
    const std::uint32_t blockAlign = 2u * channels;
    const std::uint64_t bytes = std::uint64_t{rate} * seconds * blockAlign;
    // The RIFF size field has 32 bits. At 44100 Hz in stereo, 176400 bytes a second, 24347 seconds
    // is the longest that fits. Tested before the open, so a refused length leaves an existing
    // file untouched.
    if (bytes + 36 > UINT32_MAX)
        return false;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // Writes the low n bytes, lowest first, as WAV wants them: 44100 in four bytes is 44 AC 00 00.
    auto le = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    f.write("RIFF", 4);
    // The size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data chunk's header, then the samples.
    le(static_cast<std::uint32_t>(36 + bytes), 4);
    f.write("WAVEfmt ", 8);
    le(16, 4);
    le(1, 2);
    le(channels, 2);
    le(rate, 4);
    le(rate * blockAlign, 4);
    le(blockAlign, 2);
    le(16, 2);
    f.write("data", 4);
    le(static_cast<std::uint32_t>(bytes), 4);
    // One second at a time, a tone whose pitch moves from second to second and comes
    // round again every kPitches seconds.
    constexpr std::uint32_t kPitches = 90;
    std::vector<std::vector<std::int16_t>> made(kPitches);
    for (std::uint32_t s = 0; s < seconds; ++s) {
        // Each pitch is computed once and kept, so a long file costs at most 90 seconds' worth of
        // sines.
        std::vector<std::int16_t>& second = made[s % kPitches];
        if (second.empty()) {
            second.resize(static_cast<std::size_t>(rate) * channels);
            // Second 0 has 200 Hz, second 1 has 237, second 89 has 3493. Whole numbers of hertz
            // fit whole cycles into a second, so the seconds join without a jump.
            const double step = 2 * M_PI * (200.0 + 37.0 * (s % kPitches)) / rate;
            for (std::uint32_t i = 0; i < rate; ++i) {
                const auto v = static_cast<std::int16_t>(12000 * std::sin(step * i));
                for (std::uint16_t c = 0; c < channels; ++c)
                    second[static_cast<std::size_t>(i) * channels + c] =
                        static_cast<std::int16_t>(c % 2 == 0 ? v : -v);
            }
        }
        f.write(reinterpret_cast<const char*>(second.data()),
                static_cast<std::streamsize>(second.size() * 2));
    }
    // Stream errors stick, so a failed open or an earlier failed write still shows here.
    return static_cast<bool>(f);
}

void warm(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    // A short read ends the loop but has still fetched its bytes: 2.5 MiB takes two full reads and
    // one of half a MiB. A file that cannot be opened is passed over silently.
    while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())))
        ;
}

} // namespace sonkara::bench
