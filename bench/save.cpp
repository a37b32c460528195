// Saving through the command-line host (sonkara cut), side by side with the tools a user
// would pick instead, on an hour of 44100 Hz 16-bit stereo (635 MB) in the page cache:
//   - the whole hour, against cp and then sync of the copy, in wall and in CPU time;
//   - ten minutes from the tenth minute on, against ffmpeg -ss 600 -t 600 -c copy and sync.
// Both sides write a new file each run and make it durable; before every run the outputs
// are removed and the disk is synced, untimed, so no run pays for another's writeback.
//
//   build-bench/bin/bench_save [--runs N]      (taskset -c 0,1 for two cores)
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

constexpr std::uint32_t kSeconds = 3600;
constexpr std::uint64_t kBytesPerSecond = 176400;
constexpr std::uint64_t kSourceHeader = 44; // what writeToneWav writes
constexpr std::uint64_t kSavedHeader = 46;  // what a save writes (an 18-byte "fmt ")

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Whether `saved` holds the sound of `source` from byte `from` of its data on, to its end.
bool sameSound(const std::string& source, std::uint64_t from, const std::string& saved,
               std::string& why) {
    std::ifstream a(source, std::ios::binary), b(saved, std::ios::binary);
    a.seekg(static_cast<std::streamoff>(kSourceHeader + from));
    b.seekg(static_cast<std::streamoff>(kSavedHeader));
    std::vector<char> x(1 << 20), y(1 << 20);
    std::uint64_t compared = 0;
    while (b.read(y.data(), static_cast<std::streamsize>(y.size())) || b.gcount() > 0) {
        const auto n = static_cast<std::size_t>(b.gcount());
        a.read(x.data(), static_cast<std::streamsize>(n));
        if (static_cast<std::size_t>(a.gcount()) != n || std::memcmp(x.data(), y.data(), n) != 0) {
            why =
                "saved sound differs from the source after " + std::to_string(compared) + " bytes";
            return false;
        }
        compared += n;
    }
    return compared > 0 || (why = "nothing saved", false);
}

std::uint64_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

} // namespace

int main(int argc, char** argv) {
    PairOptions options;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            options.runs = std::max(1, std::atoi(argv[i + 1]));
    const std::string sonkara = programFolder() + "/sonkara";
    if (::access(sonkara.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "bench_save: %s not built\n", sonkara.c_str());
        return 1;
    }

    ScratchFolder dir;
    const std::string source = dir.file("hour.wav");
    const std::string runtime = dir.file("runtime");
    ::mkdir(runtime.c_str(), 0700);
    std::printf("Making %s (%u s)...\n", source.c_str(), kSeconds);
    std::fflush(stdout);
    if (!writeToneWav(source, kSeconds)) {
        std::fprintf(stderr, "bench_save: cannot write the source\n");
        return 1;
    }
    ::sync();
    warm(source);

    const std::string ours = dir.file("ours.wav");
    const std::string peer = dir.file("peer.wav");
    const std::vector<std::pair<std::string, std::string>> env = {{"QT_QPA_PLATFORM", "offscreen"},
                                                                  {"XDG_RUNTIME_DIR", runtime}};
    options.before = [&] {
        fs::remove(ours);
        fs::remove(peer);
        ::sync();
    };

    // The whole hour.
    Side oursWhole{"sonkara", {{sonkara, "cut", source, "-o", ours, "--quiet"}}, env, {}};
    Side cp{"cp+sync", {{"cp", source, peer}, {"sync", peer}}, env, {}};
    bool compared = false;
    options.check = [&](const Side& side, std::string& why) {
        const bool isOurs = side.name == "sonkara";
        const std::string& out = isOurs ? ours : peer;
        const std::uint64_t want = kSeconds * kBytesPerSecond + (isOurs ? kSavedHeader : 44);
        if (sizeOf(out) != want) {
            why =
                out + " has " + std::to_string(sizeOf(out)) + " bytes, not " + std::to_string(want);
            return false;
        }
        if (isOurs && !compared) {
            compared = true;
            return sameSound(source, 0, ours, why);
        }
        return true;
    };
    std::printf("\nSave, %d runs each after %d warm-up, in turn:\n", options.runs, options.warmups);
    const PairResult whole = runPair(oursWhole, cp, options);
    bool met = printRow("Save the whole 1 h 44.1 kHz 16-bit stereo file (635 MB), PCM to PCM",
                        whole, Metric::Wall, 1.0);
    met = printRow("  the same runs, CPU time", whole, Metric::Cpu, 0.9) && met;

    // Ten minutes from the tenth minute on.
    if (onPath("ffmpeg")) {
        Side oursPart{"sonkara",
                      {{sonkara, "cut", source, "--from", "600000", "--length", "600000", "-o",
                        ours, "--quiet"}},
                      env,
                      {}};
        Side ffmpeg{"ffmpeg+sync",
                    {{"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", "600", "-t", "600", "-i",
                      source, "-c", "copy", peer},
                     {"sync", peer}},
                    env,
                    {}};
        compared = false;
        options.check = [&](const Side& side, std::string& why) {
            const bool isOurs = side.name == "sonkara";
            const std::string& out = isOurs ? ours : peer;
            // The stretch ends with the block that reads past its end: within a second.
            const std::uint64_t n = sizeOf(out);
            if (n < 599 * kBytesPerSecond || n > 601 * kBytesPerSecond + 4096) {
                why = out + " has " + std::to_string(n) + " bytes";
                return false;
            }
            if (isOurs && !compared) {
                compared = true;
                return sameSound(source, 600 * kBytesPerSecond, ours, why);
            }
            return true;
        };
        const PairResult part = runPair(oursPart, ffmpeg, options);
        met = printRow("Save 10 min out of that hour", part, Metric::Wall, 1.0) && met;
    } else {
        std::printf("ffmpeg not found: the 10-minute row needs it (scripts/deps.sh bench)\n");
        met = false;
    }

    // Context: the share of starting the host and opening the graph, which the cut does
    // first for the format (in the classic style, which reads a few thousand frames).
    const std::string graphScript = dir.file("graph.txt");
    writeText(graphScript, "Init\nDrawStyle = 0\nOpenGraph " + quoted(source) + "\nDeInit\n");
    std::vector<double> graph;
    for (int i = 0; i < options.runs; ++i)
        graph.push_back(runSide({"sonkara", {{sonkara, "script", graphScript}}, env, {}}).wall);
    std::printf("\nOf our time, starting the host and OpenGraph of the hour alone: median %.3f s\n",
                median(graph));
    return met ? 0 : 2;
}
