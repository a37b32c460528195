// How soon playback is heard: PlayStart to the first frame at the device, in a running
// process, side by side with aplay's own open to its first write. Both play through the
// tests' real-time PCM (tests/support/paced), which notes when it was opened and when the
// first frame reached it; runs alternate, ours then aplay's. aplay's open is timed from its
// own call to snd_pcm_open (a preloaded note, tools/OpenNote.cpp), as the PCM hears of it
// only once ALSA has read its configuration; the PCM's open to the first frame is shown for
// both sides too, the stretch both share.
//
//   build-bench/bin/bench_start [--runs N]      (taskset -c 0,1 for two cores)
#include "Control/core/cAudioEditor.h"
#include "bench/PairBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace sonkara::bench;

namespace {

std::int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

struct Timing {
    std::int64_t opened = 0, first = 0;
};

// What the PCM noted for its last open, once its first frame has arrived.
std::optional<Timing> readTiming(const std::string& path) {
    std::ifstream in(path);
    std::string a, b;
    long long opened = 0, first = 0;
    std::optional<Timing> last;
    while (in >> a >> opened >> b >> first)
        if (a == "opened" && b == "first")
            last = Timing{opened, first};
    return last;
}

// When the preloaded note saw aplay call snd_pcm_open.
std::optional<std::int64_t> readCall(const std::string& path) {
    std::ifstream in(path);
    std::string a;
    long long called = 0;
    if (in >> a >> called && a == "call")
        return called;
    return std::nullopt;
}

double ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 15;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
#if defined(SONKARA_PACED_PCM) && defined(SONKARA_OPEN_NOTE)
    const std::string pacedPcm = SONKARA_PACED_PCM;
    const std::string openNote = SONKARA_OPEN_NOTE;
#else
    const std::string pacedPcm, openNote;
#endif
    if (pacedPcm.empty() || !onPath("aplay")) {
        std::fprintf(stderr, "bench_start: needs the tests' PCM (SONKARA_TESTS=ON) and aplay\n");
        return 1;
    }
    ScratchFolder dir;
    const std::string source = dir.file("short.wav");
    const std::string timing = dir.file("timing.txt");
    const std::string played = dir.file("played.raw");
    const std::string called = dir.file("called.txt");
    const std::string rc = dir.file("asoundrc");
    const std::string runtime = dir.file("runtime");
    ::mkdir(runtime.c_str(), 0700);
    if (!writeToneWav(source, 1))
        return 1;
    std::ofstream(rc) << "pcm_type.sonkara_paced { lib \"" << pacedPcm
                      << "\" }\npcm.!default {\n  type sonkara_paced\n  file \"" << played
                      << "\"\n  timing \"" << timing << "\"\n  pause true\n}\n";
    const std::vector<std::pair<std::string, std::string>> env = {{"ALSA_CONFIG_PATH", rc},
                                                                  {"XDG_RUNTIME_DIR", runtime}};
    for (const auto& [name, value] : env)
        ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("SONKARA_AUDIO_DRIVER", "alsa", 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    sonkara::cAudioEditor control;
    if (control.Init() != 0)
        return 1;
    // As a host's event loop runs after PlayStart returns: events first, then the check,
    // which reads a file and would otherwise hold up the first pass.
    auto runEvents = [&](auto done, int limitMs) {
        QElapsedTimer t;
        t.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        while (!done() && t.elapsed() < limitMs);
        return done();
    };
    // One playback in this process: PlayStart to the device's first frame, and the
    // device's own open to its first frame; stopped then, and waited for until DonePlay.
    // Each side's PCM creates its recording afresh: truncating the other side's, which is
    // as long as it played, would count its length into the open.
    auto ours = [&]() -> std::optional<std::pair<double, double>> {
        fs::remove(timing);
        fs::remove(played);
        if (control.OpenFile(QString::fromStdString(source)) != 0)
            return std::nullopt;
        const std::int64_t start = monotonicNs();
        if (control.PlayStart() != 0)
            return std::nullopt;
        std::optional<Timing> t;
        runEvents([&] { return (t = readTiming(timing)).has_value(); }, 2000);
        control.PlayStop();
        runEvents([&] { return !control.IsPlaying(); }, 3000);
        if (!t)
            return std::nullopt;
        return std::pair{ms(t->first - start), ms(t->first - t->opened)};
    };
    std::vector<std::pair<std::string, std::string>> aplayEnv = env;
    aplayEnv.emplace_back("LD_PRELOAD", openNote);
    aplayEnv.emplace_back("SONKARA_OPEN_NOTE", called);
    auto aplay = [&]() -> std::optional<std::pair<double, double>> {
        fs::remove(timing);
        fs::remove(played);
        fs::remove(called);
        const Sample s = runSide({"aplay", {{"aplay", "-q", source}}, aplayEnv, {}});
        const std::optional<Timing> t = readTiming(timing);
        const std::optional<std::int64_t> c = readCall(called);
        if (!s.ok || !t || !c)
            return std::nullopt;
        return std::pair{ms(t->first - *c), ms(t->first - t->opened)};
    };

    ours(); // warm-up: the first playback of a process loads ALSA's configuration
    aplay();
    std::vector<double> startToFirst, ourOpenToFirst, aplayCallToFirst, aplayOpenToFirst;
    for (int i = 0; i < runs; ++i) {
        if (const auto o = ours()) {
            startToFirst.push_back(o->first);
            ourOpenToFirst.push_back(o->second);
        } else {
            std::fprintf(stderr, "  sonkara: run failed\n");
        }
        if (const auto a = aplay()) {
            aplayCallToFirst.push_back(a->first);
            aplayOpenToFirst.push_back(a->second);
        } else
            std::fprintf(stderr, "  aplay: run failed\n");
    }
    control.DeInit();
    if (startToFirst.empty() || aplayCallToFirst.empty())
        return 1;

    const double ourMedian = median(startToFirst);
    const double aplayMedian = median(aplayCallToFirst);
    const bool met = ourMedian <= 5.0 && aplayMedian / ourMedian >= 1.0 &&
                     startToFirst.size() == static_cast<std::size_t>(runs) &&
                     aplayCallToFirst.size() == static_cast<std::size_t>(runs);
    std::printf("Start of playback through the real-time test PCM, %d runs each, in turn:\n"
                "  sonkara PlayStart to first frame          median %7.3f ms\n"
                "  aplay's snd_pcm_open call to first frame  median %7.3f ms\n"
                "  ratio aplay / sonkara = %.2f, goal <= 5 ms and >= 1.00: %s\n"
                "  the PCM's own open to first frame: sonkara median %7.3f ms, aplay %7.3f ms\n",
                runs, ourMedian, aplayMedian, aplayMedian / ourMedian, met ? "met" : "not met",
                median(ourOpenToFirst), median(aplayOpenToFirst));
    return met ? 0 : 2;
}
