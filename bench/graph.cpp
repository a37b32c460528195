// The graph on long files. OpenGraph must not grow with the file's length, and a 24-bit or
// IMA ADPCM file must load within 1.5 times a 16-bit one. StylePeaks: OpenGraph until the
// exact envelope is painted, and a redraw from the summary (goal: 16 ms or less at any
// zoom). The command-line render (both styles; peaks waits for the exact envelope) is timed
// against ffmpeg's showwavespic, each a whole process, run alternately: the 1 h file, a
// 10 s file, and the 1 h file from a cold page cache (dropped before every run; needs
// root, the row is skipped otherwise).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONKARA_BENCH=ON
//   ninja -C build-bench bench_graph sonkara && build-bench/bin/bench_graph [--keep-files]
//
// The files (about 1.8 GB) are made in a fresh folder under TMPDIR and removed at the end
// unless --keep-files is given.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/graph/cGraph.h"
#include "Control/graph/cWaveformSummary.h"

#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path gFolder;

void put32(std::ofstream& f, std::uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    f.write(b, 4);
}
void put16(std::ofstream& f, std::uint16_t v) {
    const char b[2] = {char(v), char(v >> 8)};
    f.write(b, 2);
}

// A 44100 Hz 16-bit stereo file of the given length: a slowly swept tone.
fs::path stereoFile(int seconds) {
    const fs::path p = gFolder / ("stereo16-" + std::to_string(seconds) + "s.wav");
    if (fs::exists(p))
        return p;
    const std::uint32_t bytes = 44100u * static_cast<std::uint32_t>(seconds) * 4;
    std::ofstream f(p, std::ios::binary);
    f.write("RIFF", 4);
    put32(f, 36 + bytes);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, 44100);
    put32(f, 176400);
    put16(f, 4);
    put16(f, 16);
    f.write("data", 4);
    put32(f, bytes);
    std::vector<std::int16_t> block(2 * 44100);
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < 44100; ++i) {
            const double t = s + i / 44100.0;
            const auto v = static_cast<std::int16_t>(12000 * std::sin(t * (200 + s % 50) * 6.283));
            block[2 * i] = v;
            block[2 * i + 1] = static_cast<std::int16_t>(-v);
        }
        f.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * 2));
    }
    return p;
}

// The same sound in another format, made by sox.
fs::path soxFile(int seconds, const std::string& name, const std::string& args) {
    const fs::path p = gFolder / (name + "-" + std::to_string(seconds) + "s.wav");
    if (!fs::exists(p)) {
        const std::string cmd =
            "sox " + stereoFile(seconds).string() + " " + args + " " + p.string() + " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0)
            return {};
    }
    return p;
}

void warm(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())))
        ;
}

void openGraph(benchmark::State& state, const fs::path& p) {
    if (p.empty()) {
        state.SkipWithError("sox is needed to make this file");
        return;
    }
    warm(p);
    sonkara::cAudioEditor c;
    c.setSizeTwips(10100, 2605);
    for (auto _ : state)
        benchmark::DoNotOptimize(c.OpenGraph(QString::fromStdString(p.string())));
    state.SetLabel(std::to_string(fs::file_size(p) >> 20) + " MiB");
}

void BM_OpenGraph16(benchmark::State& state) {
    openGraph(state, stereoFile(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_OpenGraph16)->Arg(10)->Arg(600)->Arg(3600)->Unit(benchmark::kMillisecond);

void BM_OpenGraph24(benchmark::State& state) {
    openGraph(state, soxFile(static_cast<int>(state.range(0)), "stereo24", "-b 24"));
}
BENCHMARK(BM_OpenGraph24)->Arg(10)->Arg(3600)->Unit(benchmark::kMillisecond);

void BM_OpenGraphIma(benchmark::State& state) {
    openGraph(state, soxFile(static_cast<int>(state.range(0)), "stereoIma", "-e ima-adpcm"));
}
BENCHMARK(BM_OpenGraphIma)->Arg(10)->Arg(3600)->Unit(benchmark::kMillisecond);

// ---- StylePeaks: the exact envelope and redraws from the summary --------------------

// Runs the event loop until the picture shows every frame's peak.
void untilExact(sonkara::cAudioEditor& c) {
    while (c.DrawPending())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// OpenGraph until the exact envelope is painted, warm cache.
void BM_OpenGraphToExactEnvelope(benchmark::State& state) {
    const fs::path p = stereoFile(static_cast<int>(state.range(0)));
    warm(p);
    sonkara::cAudioEditor c;
    c.setSizeTwips(13455, 2605);
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.OpenGraph(QString::fromStdString(p.string())));
        untilExact(c);
    }
    const auto* s = sonkara::cAudioEditorPrivate::of(c).graph->summary();
    state.SetLabel(std::to_string(fs::file_size(p) >> 20) + " MiB, summary " +
                   std::to_string(s ? s->bytes() >> 10 : 0) + " KiB");
}
BENCHMARK(BM_OpenGraphToExactEnvelope)
    ->Arg(600)
    ->Arg(3600)
    ->Arg(10800)
    ->Unit(benchmark::kMillisecond);

// A redraw of the whole file or of a zoom from the summary, as a resize, ZoomIn or
// ZoomRestore makes one (range(1): frames shown, per mille of the file).
void BM_RedrawFromSummary(benchmark::State& state) {
    const fs::path p = stereoFile(static_cast<int>(state.range(0)));
    warm(p);
    sonkara::cAudioEditor c;
    c.setSizeTwips(13455, 2605);
    c.OpenGraph(QString::fromStdString(p.string()));
    untilExact(c);
    auto& graph = *sonkara::cAudioEditorPrivate::of(c).graph;
    const std::int64_t frames = sonkara::stateOf(c).GraphSampleCount;
    const auto count = static_cast<std::int32_t>(frames * state.range(1) / 1000);
    const std::int64_t start = sonkara::stateOf(c).GraphDataStart + (frames - count) / 2 * 4;
    for (auto _ : state)
        graph.DrawWaveform(start, count);
    state.SetLabel(std::to_string(count) + " frames shown");
}
BENCHMARK(BM_RedrawFromSummary)
    ->Args({3600, 1000})
    ->Args({3600, 100})
    ->Args({3600, 3})
    ->Unit(benchmark::kMillisecond);

// ---- Whole process against whole process ----------------------------------------------

double runOnce(const std::vector<std::string>& argv) {
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> a;
        for (const auto& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(126);
        execvp(a[0], a.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

bool dropCaches() {
    ::sync();
    std::ofstream f("/proc/sys/vm/drop_caches");
    f << "3\n";
    return static_cast<bool>(f.flush());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs ours and the peer in turn, `runs` times each, and prints the medians and the ratio
// peer / ours (above 1: we are faster).
void row(const char* what, const std::vector<std::string>& ours,
         const std::vector<std::string>& peer, double goal, int runs, bool cold) {
    std::vector<double> a, b, ratio;
    for (int i = 0; i < runs + 1; ++i) {
        if (cold && !dropCaches()) {
            std::printf("%-34s skipped: dropping the page cache needs root\n", what);
            return;
        }
        const double ta = runOnce(ours);
        if (cold)
            dropCaches();
        const double tb = runOnce(peer);
        if (ta < 0 || tb < 0) {
            std::printf("%-34s failed: %s\n", what,
                        ta < 0 ? "ours" : "peer (apt-get install ffmpeg)");
            return;
        }
        if (i == 0)
            continue; // warm-up
        a.push_back(ta);
        b.push_back(tb);
        ratio.push_back(tb / ta);
    }
    const double r = median(ratio);
    std::printf("%-34s ours %7.3f s  ffmpeg %7.3f s  ratio %6.1f  goal >= %4.1f  %s\n", what,
                median(a), median(b), r, goal, r >= goal ? "met" : "NOT MET");
}

void comparePeers(const std::string& sonkaraBin) {
    const std::string hour = stereoFile(3600).string();
    const std::string tenS = stereoFile(10).string();
    const std::string png = (gFolder / "ours.png").string();
    const std::string peerPng = (gFolder / "peer.png").string();
    // The default style: the render waits for the exact envelope.
    auto ours = [&](const std::string& f) {
        return std::vector<std::string>{sonkaraBin, "render", f, "-o", png};
    };
    auto classic = [&](const std::string& f) {
        return std::vector<std::string>{sonkaraBin, "render", f, "-o", png, "--style", "classic"};
    };
    auto peer = [&](const std::string& f) {
        return std::vector<std::string>{
            "ffmpeg",    "-v", "quiet", "-y", "-i", f, "-filter_complex", "showwavespic=s=670x165",
            "-frames:v", "1",  peerPng};
    };
    std::printf("\nWhole process against whole process, alternately (medians):\n");
    warm(hour);
    row("render, 1 h 16-bit stereo", ours(hour), peer(hour), 25, 7, false);
    row("render classic, 1 h 16-bit stereo", classic(hour), peer(hour), 25, 7, false);
    warm(tenS);
    row("render, 10 s 16-bit stereo", ours(tenS), peer(tenS), 1.5, 9, false);
    row("render, 1 h, cold page cache", ours(hour), peer(hour), 5, 5, true);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bool keep = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--keep-files") == 0) {
            keep = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    std::string pattern = (fs::temp_directory_path() / "sonkara-bench-graph-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    gFolder = pattern;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    comparePeers((fs::path(argv[0]).parent_path() / "sonkara").string());
    if (keep)
        std::printf("files kept in %s\n", gFolder.c_str());
    else
        fs::remove_all(gFolder);
    return 0;
}
