// File-to-file conversion to 16-bit PCM WAV through cPCM and EncWAV, side by side with sox
// and ffmpeg doing the same job, on ten minutes of 44100 Hz stereo in five source formats.
// The sources are made with sox at start-up in a scratch folder and removed at exit.
#include "Control/sound/DecWAV.h"
#include "Control/sound/EncWAV.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cPCM.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using namespace sonkara;

struct Source {
    const char* name;
    const char* soxEncoding;
};

const Source kSources[] = {
    {"pcm16", "-e signed-integer -b 16"},
    {"pcm24", "-e signed-integer -b 24"},
    {"mulaw", "-e u-law"},
    {"ima_adpcm", "-e ima-adpcm"},
    {"ms_adpcm", "-e ms-adpcm"},
};

std::string gFolder;
// Median wall seconds per conversion, by tool and source.
std::map<std::string, std::map<std::string, double>> gSeconds;

std::string input(const Source& s) {
    return gFolder + "/" + s.name + ".wav";
}

class NoHook final : public cCallback {
public:
    void Samples(std::span<std::int16_t>, std::int32_t, std::int16_t) override {}
};

// The peers leave their output in the page cache; this variant does the same (no early
// writeback, no final flush), to separate the cost of making a save durable from the cost
// of the conversion.
class NoFlushIo final : public platform::AtomicFileIo {
public:
    int fsync(int) override { return 0; }
    int startWriteback(int, off_t, off_t) override { return 0; }
};

bool convertWithSonkara(const std::string& in, const std::string& out, bool flush) {
    DecWAV source;
    if (source.OpenSource(in) != SOUND_OK)
        return false;
    NoHook hook;
    cPCM pcm;
    if (!pcm.InitConversion(source, hook, true))
        return false;
    EncWAV enc(flush ? nullptr : std::make_unique<NoFlushIo>());
    enc.SetFormatX(pcm.OutputSamplerate(), pcm.OutputChannels(), pcm.OutputBitsPerSample());
    std::int32_t block = 0;
    if (enc.Init(out, pcm.OutputSamplerate(), pcm.OutputChannels(), pcm.OutputBitsPerSample(),
                 block) != SOUND_OK)
        return false;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(block));
    std::int32_t got = 0;
    do {
        pcm.GetSamples(buf.data(), block, got);
        if (got > 0 && enc.Encode(buf.data(), got) != SOUND_OK)
            return false;
    } while (got == block);
    pcm.CloseConverter();
    source.CloseSource();
    return enc.DeInit() == 0;
}

// The median of the iterations: other work on the machine only ever adds time, and a
// median shrugs off the runs it hit.
template <typename Run>
void timed(benchmark::State& state, const char* tool, const Source& s, Run run) {
    std::vector<double> seconds;
    for (auto _ : state) {
        // Untimed: the dirty pages of whatever ran before go to disk first, so no tool's
        // time includes writing back another's output.
        ::sync();
        const auto t0 = std::chrono::steady_clock::now();
        if (!run()) {
            state.SkipWithError("conversion failed");
            return;
        }
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    if (seconds.empty())
        return;
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    gSeconds[tool][s.name] = median;
    state.counters["x_realtime"] = 600.0 / median;
}

void BM_Sonkara(benchmark::State& state, Source s) {
    const std::string out = gFolder + "/out_sonkara.wav";
    timed(state, "sonkara", s, [&] { return convertWithSonkara(input(s), out, true); });
}

void BM_SonkaraNoFlush(benchmark::State& state, Source s) {
    const std::string out = gFolder + "/out_sonkara.wav";
    timed(state, "sonkara_noflush", s, [&] { return convertWithSonkara(input(s), out, false); });
}

void BM_Sox(benchmark::State& state, Source s) {
    const std::string cmd =
        "sox " + input(s) + " -e signed-integer -b 16 " + gFolder + "/out_sox.wav 2>/dev/null";
    timed(state, "sox", s, [&] { return std::system(cmd.c_str()) == 0; });
}

void BM_Ffmpeg(benchmark::State& state, Source s) {
    const std::string cmd = "ffmpeg -nostdin -v quiet -y -i " + input(s) + " -c:a pcm_s16le " +
                            gFolder + "/out_ffmpeg.wav";
    timed(state, "ffmpeg", s, [&] { return std::system(cmd.c_str()) == 0; });
}

// The scratch folder: SONKARA_BENCH_DIR, else /tmp. A tmpfs folder (/dev/shm) takes the
// disk out of the comparison and leaves the cost of the conversion itself.
bool makeSources() {
    const char* base = std::getenv("SONKARA_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/sonkara-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    gFolder = pattern;
    for (const Source& s : kSources) {
        const std::string cmd = std::string("sox -n -r 44100 -c 2 ") + s.soxEncoding + " " +
                                input(s) + " synth 600 sine 200-4000 sine 300 2>/dev/null";
        if (std::system(cmd.c_str()) != 0)
            return false;
    }
    return true;
}

void printRatios() {
    const std::pair<const char*, const char*> variants[] = {
        {"sonkara", "Sonkara as it saves: written back as it goes, flushed before the rename"},
        {"sonkara_noflush",
         "Sonkara left in the page cache like the peers: no writeback, no flush"},
    };
    for (const auto& [variant, title] : variants) {
        std::printf("\n%s\n%-10s %16s %9s %9s %12s %15s\n", title, "source", variant, "sox s",
                    "ffmpeg s", "sox/ours", "ffmpeg/ours");
        for (const Source& s : kSources) {
            const double ours = gSeconds[variant][s.name];
            const double sox = gSeconds["sox"][s.name];
            const double ff = gSeconds["ffmpeg"][s.name];
            if (ours <= 0)
                continue;
            std::printf("%-10s %16.3f %9.3f %9.3f %11.2fx %14.2fx\n", s.name, ours, sox, ff,
                        sox / ours, ff / ours);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!makeSources()) {
        std::fprintf(stderr, "bench_convert: sox is needed to make the sources\n");
        return 1;
    }
    const bool haveFfmpeg = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    for (const Source& s : kSources) {
        const std::string n = s.name;
        benchmark::RegisterBenchmark(("Sonkara/" + n).c_str(), BM_Sonkara, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
        benchmark::RegisterBenchmark(("SonkaraNoFlush/" + n).c_str(), BM_SonkaraNoFlush, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
        benchmark::RegisterBenchmark(("Sox/" + n).c_str(), BM_Sox, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
        if (haveFfmpeg)
            benchmark::RegisterBenchmark(("Ffmpeg/" + n).c_str(), BM_Ffmpeg, s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    std::filesystem::remove_all(gFolder);
    return 0;
}
