// Playing through ALSA's file plugin (over its null plugin, so nothing paces the device and
// the file records every byte), side by side with aplay: the CPU time each whole process
// takes per second of audio, on ten minutes of 44100 Hz 16-bit stereo.
//
// Then, unless --seconds is given, the same per second of audio with the start-up taken
// out: each round plays ten minutes and an hour on both sides, in turn, and the row is the
// median of (CPU of the hour - CPU of ten minutes) / 3000 s.
//
// With --paced, through the tests' real-time PCM instead, which plays at the sound's own
// rate like a sound card: what a user with one pays, waits between periods included. It
// runs in real time, so its default is 20 s of sound; it has no goal of its own.
//
//   build-bench/bin/bench_play [--paced] [--runs N] [--seconds S]   (taskset -c 0,1: 2 cores)
#include "bench/PairBench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace sonkara::bench;

namespace {

std::vector<char> readAll(const std::string& path, std::uint64_t from = 0) {
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(from));
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Whether `played` holds exactly the sound of the WAV file `source` (a 44-byte header).
bool samePlayed(const std::string& source, const std::string& played) {
    std::ifstream a(source, std::ios::binary), b(played, std::ios::binary);
    a.seekg(44);
    std::vector<char> x(1 << 20), y(1 << 20);
    for (;;) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (a.gcount() != b.gcount() ||
            std::memcmp(x.data(), y.data(), static_cast<std::size_t>(a.gcount())) != 0)
            return false;
        if (a.gcount() == 0)
            return true;
    }
}

std::uint64_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

} // namespace

int main(int argc, char** argv) {
    PairOptions options;
    bool paced = false;
    std::uint32_t seconds = 0;
    bool secondsGiven = false;
    for (int i = 1; i < argc; ++i) {
        paced = paced || std::strcmp(argv[i], "--paced") == 0;
        if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0)
            options.runs = std::max(1, std::atoi(argv[i + 1]));
        if (i + 1 < argc && std::strcmp(argv[i], "--seconds") == 0)
            seconds = static_cast<std::uint32_t>(std::max(1, std::atoi(argv[i + 1]))),
            secondsGiven = true;
    }
    if (seconds == 0)
        seconds = paced ? 20 : 600;
#ifdef SONKARA_PACED_PCM
    const std::string pacedPcm = SONKARA_PACED_PCM;
#else
    const std::string pacedPcm;
#endif
    if (paced && pacedPcm.empty()) {
        std::fprintf(stderr, "bench_play: --paced needs the tests' PCM (SONKARA_TESTS=ON)\n");
        return 1;
    }
    const std::string sonkara = programFolder() + "/sonkara";
    if (::access(sonkara.c_str(), X_OK) != 0 || !onPath("aplay")) {
        std::fprintf(stderr, "bench_play: needs %s and aplay (alsa-utils)\n", sonkara.c_str());
        return 1;
    }

    // In memory where there is a tmpfs: the played file is as large as the source, and
    // neither side should wait for a disk.
    const char* env = std::getenv("SONKARA_BENCH_DIR");
    ScratchFolder dir(env == nullptr && fs::is_directory("/dev/shm") ? "/dev/shm" : "");
    const std::string source = dir.file("source.wav");
    const std::string played = dir.file("played.raw");
    const std::string runtime = dir.file("runtime");
    ::mkdir(runtime.c_str(), 0700);
    if (!writeToneWav(source, seconds))
        return 1;
    const std::uint64_t soundBytes = std::uint64_t{seconds} * 176400;

    const std::string rc = dir.file("asoundrc");
    if (paced)
        std::ofstream(rc) << "pcm_type.sonkara_paced { lib \"" << pacedPcm
                          << "\" }\npcm.!default {\n  type sonkara_paced\n  file \"" << played
                          << "\"\n  pause true\n}\n";
    else
        std::ofstream(rc) << "pcm.!default {\n  type file\n  slave.pcm \"bench_null\"\n  file \""
                          << played << "\"\n  format \"raw\"\n}\npcm.bench_null { type null }\n";
    const std::vector<std::pair<std::string, std::string>> alsa = {{"ALSA_CONFIG_PATH", rc},
                                                                   {"SONKARA_AUDIO_DRIVER", "alsa"},
                                                                   {"QT_QPA_PLATFORM", "offscreen"},
                                                                   {"XDG_RUNTIME_DIR", runtime}};
    // Each side ends when it has played the last frame: ours at DonePlay, aplay at drain.
    const Side ours{"sonkara", {{sonkara, "play", source, "--quiet"}}, alsa, {}};
    const Side aplay{"aplay", {{"aplay", "-q", source}}, alsa, {}};
    bool compared = false;
    options.before = [&] { fs::remove(played); };
    options.check = [&](const Side& side, std::string& why) {
        const std::uint64_t n = sizeOf(played);
        // aplay fills its last period up with silence; we play exactly the sound bytes.
        if (side.name == "sonkara" ? n != soundBytes : n < soundBytes) {
            why = "played " + std::to_string(n) + " of " + std::to_string(soundBytes) + " bytes";
            return false;
        }
        if (side.name == "sonkara" && !compared) {
            compared = true;
            if (readAll(played) != readAll(source, 44)) {
                why = "the played bytes differ from the source";
                return false;
            }
        }
        return true;
    };
    const char* device = paced ? "the real-time test PCM" : "the file plugin";
    std::printf("Play %u s through %s, %d runs each after %d warm-up, in turn:\n", seconds, device,
                options.runs, options.warmups);
    const PairResult r = runPair(ours, aplay, options);
    bool met =
        printRow(std::string("Play through ALSA (") + device + "), CPU per second of audio", r,
                 Metric::Cpu, paced ? 0.0 : 1.0, seconds / 1000.0, "ms CPU per s of audio");
    if (paced || secondsGiven)
        return met ? 0 : 2;

    // The start-up taken out: an hour and ten minutes, on both sides, in turn.
    constexpr std::uint32_t kShort = 600, kLong = 3600;
    const std::string hour = dir.file("hour.wav");
    if (!writeToneWav(hour, kLong))
        return 1;
    struct Run {
        Side side;
        std::uint32_t seconds;
        std::string file;
    };
    auto sides = [&](const std::string& file, std::uint32_t s) {
        return std::vector<Run>{
            {{"sonkara", {{sonkara, "play", file, "--quiet"}}, alsa, {}}, s, file},
            {{"aplay", {{"aplay", "-q", file}}, alsa, {}}, s, file}};
    };
    std::vector<Run> order = sides(source, kShort);
    for (Run& x : sides(hour, kLong))
        order.push_back(std::move(x));
    std::vector<double> oursPerSecond, aplayPerSecond;
    bool allOk = true;
    bool hourCompared = false;
    for (int round = -options.warmups; round < options.runs; ++round) {
        double cpu[4] = {};
        for (std::size_t i = 0; i < order.size(); ++i) {
            fs::remove(played);
            Sample sample = runSide(order[i].side);
            const std::uint64_t n = sizeOf(played);
            const std::uint64_t want = std::uint64_t{order[i].seconds} * 176400;
            const bool isOurs = order[i].side.name == "sonkara";
            if (sample.ok && (isOurs ? n != want : n < want))
                sample.ok = false, sample.why = "played " + std::to_string(n) + " bytes";
            if (sample.ok && isOurs && order[i].seconds == kLong && !hourCompared) {
                hourCompared = true;
                if (!samePlayed(order[i].file, played))
                    sample.ok = false, sample.why = "the played bytes differ from the source";
            }
            if (!sample.ok) {
                std::fprintf(stderr, "  %s: run failed: %s\n", order[i].side.name.c_str(),
                             sample.why.c_str());
                allOk = false;
            }
            cpu[i] = sample.cpu;
        }
        if (round >= 0) {
            oursPerSecond.push_back((cpu[2] - cpu[0]) / (kLong - kShort));
            aplayPerSecond.push_back((cpu[3] - cpu[1]) / (kLong - kShort));
        }
    }
    fs::remove(played);
    const double o = median(oursPerSecond), a = median(aplayPerSecond);
    const bool longMet = allOk && a / o >= 0.8;
    std::printf("Play through ALSA (the file plugin), CPU per second of audio with the start-up "
                "taken out: (1 h - 10 min) / 3000 s, %d rounds after %d warm-up, in turn\n"
                "  %-24s median %10.4g ms CPU per s of audio\n"
                "  %-24s median %10.4g ms CPU per s of audio\n"
                "  ratio aplay / sonkara = %.2f, goal >= 0.80: %s\n",
                options.runs, options.warmups, "sonkara", o * 1000, "aplay", a * 1000, a / o,
                !allOk    ? "FAILED RUNS"
                : longMet ? "met"
                          : "not met");
    return met && longMet ? 0 : 2;
}
