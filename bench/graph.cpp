// OpenGraph on long files: its time must not grow with the file's length, and the
// command-line render must beat a peer that draws the same picture by a wide margin
// while holding no samples in memory.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONKARA_BENCH=ON
//   ninja -C build-bench bench_graph sonkara && build-bench/bin/bench_graph
#include "Control/core/cAudioEditor.h"
#include "Platform/file/ByteReader.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path benchDir() {
    fs::path d = fs::temp_directory_path() / "sonkara-bench";
    fs::create_directories(d);
    return d;
}

// A 44100 Hz 16-bit stereo file of the given length: a slowly swept tone.
fs::path stereoFile(int seconds) {
    const fs::path p = benchDir() / ("stereo-" + std::to_string(seconds) + "s.wav");
    const std::uint32_t frames = 44100u * static_cast<std::uint32_t>(seconds);
    const std::uint32_t bytes = frames * 4;
    if (fs::exists(p) && fs::file_size(p) == bytes + 44u)
        return p;
    std::ofstream f(p, std::ios::binary);
    auto put32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    put32(36 + bytes);
    f.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(2);
    put32(44100);
    put32(176400);
    put16(4);
    put16(16);
    f.write("data", 4);
    put32(bytes);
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

void warm(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())))
        ;
}

void BM_OpenGraph(benchmark::State& state) {
    const fs::path p = stereoFile(static_cast<int>(state.range(0)));
    warm(p);
    sonkara::cAudioEditor c;
    c.setSizeTwips(10100, 2605);
    for (auto _ : state)
        benchmark::DoNotOptimize(c.OpenGraph(QString::fromStdString(p.string())));
    state.SetLabel(std::to_string(fs::file_size(p) >> 20) + " MiB");
}
BENCHMARK(BM_OpenGraph)->Arg(10)->Arg(600)->Arg(3600)->Unit(benchmark::kMillisecond);

// The reads alone: the 19998 sampled stereo frames OpenGraph reads, without drawing.
void BM_FrameReads(benchmark::State& state) {
    const fs::path p = stereoFile(static_cast<int>(state.range(0)));
    warm(p);
    const double frames = 44100.0 * static_cast<double>(state.range(0));
    const double spx = frames / 10100.0;
    for (auto _ : state) {
        sonkara::platform::ByteReader r;
        r.open(p.string());
        std::int32_t sum = 0;
        for (int x = 1; x <= 19998; ++x) {
            const auto pos = static_cast<std::int32_t>(45 + std::floor(x * spx) * 4);
            try {
                r.seek(pos);
                sum += r.readInt16() + r.readInt16();
            } catch (...) {
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FrameReads)->Arg(10)->Arg(3600)->Unit(benchmark::kMillisecond);

struct ChildRun {
    double seconds;
    long maxRssKiB;
    int status;
};

ChildRun runChild(const std::vector<std::string>& argv) {
    const auto t0 = std::chrono::steady_clock::now();
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> a;
        for (const auto& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execvp(a[0], a.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {s, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

ChildRun best(const std::vector<std::string>& argv, int runs) {
    ChildRun b{1e9, 0, 0};
    for (int i = 0; i < runs; ++i) {
        const ChildRun r = runChild(argv);
        if (r.seconds < b.seconds)
            b = r;
    }
    return b;
}

void comparePeers(const std::string& sonkaraBin) {
    const fs::path hour = stereoFile(3600);
    const fs::path tenS = stereoFile(10);
    warm(hour);
    const std::string png = (benchDir() / "out.png").string();
    const ChildRun ours = best({sonkaraBin, "render", hour.string(), "-o", png}, 3);
    const ChildRun small = best({sonkaraBin, "render", tenS.string(), "-o", png}, 3);
    std::printf("\nsonkara render, 1 h file:  %.3f s, peak %ld KiB (status %d)\n", ours.seconds,
                ours.maxRssKiB, ours.status);
    std::printf("sonkara render, 10 s file: %.3f s, peak %ld KiB\n", small.seconds,
                small.maxRssKiB);
    std::printf("peak memory difference: %ld KiB (goal: within 5 MB)\n",
                ours.maxRssKiB - small.maxRssKiB);
    const ChildRun peer = best({"ffmpeg", "-v", "quiet", "-y", "-i", hour.string(),
                                "-filter_complex", "showwavespic=s=670x165", "-frames:v", "1", png},
                               1);
    if (peer.status == 0)
        std::printf("ffmpeg showwavespic, 1 h file: %.3f s -> sonkara is %.1fx faster "
                    "(goal: 20x)\n",
                    peer.seconds, peer.seconds / ours.seconds);
    else
        std::printf("ffmpeg not available (apt-get install ffmpeg) for the side-by-side run\n");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    comparePeers((fs::path(argv[0]).parent_path() / "sonkara").string());
    return 0;
}
