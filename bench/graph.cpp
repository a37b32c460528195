// The graph on long files. OpenGraph must not grow with the file's length, and a 24-bit or
// IMA ADPCM file must load within 1.5 times a 16-bit one. StylePeaks: OpenGraph until the
// exact envelope is painted, and a redraw from the summary (goal: 16 ms or less at any
// zoom). The summary's read path: a warm 1 h file's bytes through pread into a buffer, as the
// workers read them, on one thread and on two (the floor under the summary; a mapping read in
// place measured slower here: populating and letting go of windows cost more than the copy);
// and the summary of a cold 1 h file in this process beside one reader in 128 KiB reads (the
// read path alone, without the process around it). Then whole processes in turn
// (bench/PairBench): the
// command-line render (peaks waits for the exact envelope) against ffmpeg's showwavespic at the
// same size, on 1 h and 3 h (with the process's peak memory, limit 100 MiB) and 10 s files, warm;
// and from a cold cache, the exact envelope against `cat FILE` and the first picture (OpenGraph) of
// StylePeaks against StyleClassic's. A cold run drops only that file's cached pages
// (posix_fadvise), so neither root nor the rest of the machine's cache is touched.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONKARA_BENCH=ON
//   ninja -C build-bench bench_graph sonkara && build-bench/bin/bench_graph [--keep-files]
//   build-bench/bin/bench_graph --benchmark_filter=none   # the whole-process rows alone
//   taskset -c 0,1 build-bench/bin/bench_graph ...        # the same on two cores
//
// The files (about 2.6 GB) are made in a fresh folder under TMPDIR and removed at the end
// unless --keep-files is given.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/graph/cGraph.h"
#include "Control/graph/cWavFrameReader.h"
#include "Control/graph/cWaveformSummary.h"
#include "Platform/base/Cores.h"
#include "bench/PairBench.h"

#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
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

// Runs the event loop until the picture shows every frame's peak. It waits for events (the
// summary's progress comes by timer): processEvents with a time limit would spin instead,
// taking a core from the summary's workers.
void untilExact(sonkara::cAudioEditor& c) {
    while (c.DrawPending())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

// ---- The summary's read path --------------------------------------------------------

// A warm 1 h file, made once whatever the number of threads that ask.
const fs::path& warmHour() {
    static const fs::path p = [] {
        const fs::path hour = stereoFile(3600);
        warm(hour);
        return hour;
    }();
    return p;
}

// The extremes of a run of samples, as a plain loop the compiler vectorises.
struct Extremes {
    std::int16_t lo = 32767, hi = -32768;
};

void scan(const std::int16_t* v, std::size_t n, Extremes& e) {
    std::int16_t lo = e.lo, hi = e.hi;
    for (std::size_t i = 0; i < n; ++i) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    e.lo = lo;
    e.hi = hi;
}

// This thread's share of the file: [from, to), whole 2 MB windows but for the last.
constexpr std::size_t kWindowBytes = std::size_t{2} << 20;
constexpr std::size_t kReadBytes = std::size_t{256} << 10; // a worker's read: 64 Ki frames

std::pair<std::size_t, std::size_t> shareOf(const benchmark::State& state, std::size_t size) {
    const auto threads = static_cast<std::size_t>(state.threads());
    const auto index = static_cast<std::size_t>(state.thread_index());
    const std::size_t windows = (size + kWindowBytes - 1) / kWindowBytes;
    const std::size_t per = (windows + threads - 1) / threads;
    return {std::min(size, index * per * kWindowBytes),
            std::min(size, (index + 1) * per * kWindowBytes)};
}

void BM_SummaryReadPread(benchmark::State& state) {
    const fs::path& p = warmHour();
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    const auto [from, to] = shareOf(state, static_cast<std::size_t>(fs::file_size(p)));
    std::vector<std::int16_t> buf(kReadBytes / 2);
    for (auto _ : state) {
        Extremes e;
        for (std::size_t at = from; at < to; at += kReadBytes) {
            const ssize_t got =
                ::pread(fd, buf.data(), std::min(kReadBytes, to - at), static_cast<off_t>(at));
            if (got <= 0) {
                state.SkipWithError("read failed");
                break;
            }
            scan(buf.data(), static_cast<std::size_t>(got) / 2, e);
        }
        benchmark::DoNotOptimize(e);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (to - from)));
    ::close(fd);
}
BENCHMARK(BM_SummaryReadPread)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Drops the file's pages from the page cache (written back first), and only this file's.
void makeCold(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

sonkara::cWavFrameReader::Layout hourLayout(const fs::path& p) {
    sonkara::cWavFrameReader::Layout l;
    l.path = p.string();
    l.dataStart = 45; // stereoFile's header is 44 bytes
    l.dataBytes = fs::file_size(p) - 44;
    l.frames = l.dataBytes / 4;
    l.channels = 2;
    l.sampleRate = 44100;
    l.bitsPerSample = 16;
    return l;
}

// The summary's read of a cold 1 h file in this process, one worker a usable core, after the
// point-sampled picture's reads (900 frames across the file, as a first picture takes them),
// beside one reader through the file in 128 KiB reads (as cat reads it): the read path without
// the process's start, the first picture and the painting around it.
void BM_SummaryCold(benchmark::State& state) {
    const fs::path hour = stereoFile(3600);
    const auto layout = hourLayout(hour);
    for (auto _ : state) {
        state.PauseTiming();
        makeCold(hour.string());
        {
            sonkara::cWavFrameReader first(layout);
            std::vector<std::uint64_t> at;
            for (std::uint64_t i = 0; i < 900; ++i)
                at.push_back(layout.frames / 900 * i);
            first.prefetch(at.data(), at.size());
            std::int16_t v[2];
            for (const std::uint64_t f : at)
                benchmark::DoNotOptimize(first.readFrame(f, v, true));
        }
        state.ResumeTiming();
        auto s =
            sonkara::cWaveformSummary::start(std::make_unique<sonkara::cWavFrameReader>(layout),
                                             layout.dataBytes, sonkara::platform::UsableCores());
        while (!s->stopped())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!s->complete())
            state.SkipWithError("the summary did not finish");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * layout.dataBytes));
}
BENCHMARK(BM_SummaryCold)->UseRealTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_SequentialReadCold(benchmark::State& state) {
    const fs::path hour = stereoFile(3600);
    std::vector<char> buf(128 << 10);
    for (auto _ : state) {
        state.PauseTiming();
        makeCold(hour.string());
        state.ResumeTiming();
        const int fd = ::open(hour.c_str(), O_RDONLY | O_CLOEXEC);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        while (::read(fd, buf.data(), buf.size()) > 0)
            ;
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(hour)));
}
BENCHMARK(BM_SequentialReadCold)->UseRealTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// ---- Whole process against whole process ----------------------------------------------

void comparePeers(const std::string& sonkaraBin) {
    using namespace sonkara::bench;
    const std::string hour = stereoFile(3600).string();
    const std::string threeHours = stereoFile(10800).string();
    const std::string tenS = stereoFile(10).string();
    const std::string png = (gFolder / "ours.png").string();
    const std::string peerPng = (gFolder / "peer.png").string();
    // Both pictures 897 x 174 pixels: the control at 13455 x 2610 twips.
    auto ours = [&](const std::string& f, const char* style) {
        return Side{std::string("sonkara ") + style,
                    {{sonkaraBin, "render", f, "-o", png, "--width", "13455", "--height", "2610",
                      "--style", style}},
                    {},
                    {}};
    };
    auto ffmpeg = [&](const std::string& f) {
        return Side{"ffmpeg",
                    {{"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-i", f, "-filter_complex",
                      "showwavespic=s=897x174", "-frames:v", "1", peerPng}},
                    {},
                    {}};
    };
    if (!onPath("ffmpeg"))
        std::printf("\nffmpeg is not on PATH (apt-get install ffmpeg): its rows fail.\n");
    std::printf("\nWhole process against whole process, in turn (medians):\n");
    PairOptions warmRuns;
    warmRuns.runs = 7;
    sonkara::bench::warm(hour);
    printRow("render, 1 h 16-bit stereo, warm: the exact envelope",
             runPair(ours(hour, "peaks"), ffmpeg(hour), warmRuns), Metric::Wall, 25);
    printRow("render classic, 1 h 16-bit stereo, warm",
             runPair(ours(hour, "classic"), ffmpeg(hour), warmRuns), Metric::Wall, 25);
    sonkara::bench::warm(tenS);
    printRow("render, 10 s 16-bit stereo, warm",
             runPair(ours(tenS, "peaks"), ffmpeg(tenS), warmRuns), Metric::Wall, 1.5);
    PairOptions longRuns;
    longRuns.runs = 5;
    sonkara::bench::warm(threeHours);
    const PairResult three = runPair(ours(threeHours, "peaks"), ffmpeg(threeHours), longRuns);
    printRow("render, 3 h 16-bit stereo, warm: the exact envelope", three, Metric::Wall, 60);
    const double peakMiB = medianOf(three.oursRuns, Metric::PeakMemory) / 1024;
    std::printf("render, 3 h: sonkara's peak memory %.1f MiB, limit 100 MiB: %s\n", peakMiB,
                peakMiB <= 100 ? "met" : "not met");

    // Cold: every run of either side finds none of the file in the page cache.
    PairOptions cold;
    cold.runs = 5;
    cold.before = [&] { makeCold(hour); };
    const Side cat{"cat", {{"cat", hour}}, {}, {}};
    printRow("render, 1 h, cold: the exact envelope against reading the file (cat), goal as a "
             "rate",
             runPair(ours(hour, "peaks"), cat, cold), Metric::Wall, 0.8);
    auto opened = [&](const char* name, int style) {
        const std::string script = (gFolder / (std::string(name) + ".txt")).string();
        std::ofstream(script) << "DrawStyle = " << style << "\nOpenGraph \"" << hour << "\"\n";
        return Side{name, {{sonkaraBin, "script", script}}, {}, {}};
    };
    printRow("OpenGraph, 1 h, cold: the first picture, peaks against classic",
             runPair(opened("peaks", 1), opened("classic", 0), cold), Metric::Wall, 1);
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
