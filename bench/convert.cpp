// File to file conversion to 16-bit PCM WAV, side by side with sox and ffmpeg doing the same
// job, on ten minutes of 44100 Hz stereo in five source formats. Ours is the control's
// decoder, converter and encoder in a small program of its own (tools/ConvertWav.cpp), run
// as a whole process like the peers, in turn with each of them.
//
// Two variants of ours: as a save does it (written back as it goes, flushed before the
// rename), and left in the page cache like the peers. Before every run the outputs are
// removed and the disk synced, untimed.
//
//   build-bench/bin/bench_convert [--runs N]      (taskset -c 0,1 for two cores)
#include "bench/PairBench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace sonkara::bench;

namespace {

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

} // namespace

int main(int argc, char** argv) {
    PairOptions options;
    options.runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            options.runs = std::max(1, std::atoi(argv[i + 1]));
    const std::string tool = programFolder() + "/sonkara_convert_wav";
    if (::access(tool.c_str(), X_OK) != 0 || !onPath("sox")) {
        std::fprintf(stderr, "bench_convert: needs %s and sox\n", tool.c_str());
        return 1;
    }
    const bool haveFfmpeg = onPath("ffmpeg");

    ScratchFolder dir;
    const std::string ours = dir.file("ours.wav");
    const std::string peer = dir.file("peer.wav");
    options.before = [&] {
        fs::remove(ours);
        fs::remove(peer);
        ::sync();
    };
    options.check = [&](const Side& side, std::string& why) {
        const std::string& out = side.name.rfind("sonkara", 0) == 0 ? ours : peer;
        std::error_code ec;
        if (fs::file_size(out, ec) < 600u * 176400u) {
            why = out + " is missing or short";
            return false;
        }
        return true;
    };

    std::printf("Conversion of 10 min to 16-bit PCM WAV, %d runs each after %d warm-up, in "
                "turn; ratio above 1: ours is faster\n",
                options.runs, options.warmups);
    for (const Source& s : kSources) {
        const std::string in = dir.file(std::string(s.name) + ".wav");
        const std::string make = std::string("sox -n -r 44100 -c 2 ") + s.soxEncoding + " " + in +
                                 " synth 600 sine 200-4000 sine 300 2>/dev/null";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "bench_convert: sox could not make %s\n", in.c_str());
            return 1;
        }
        warm(in);
        const Side flushed{"sonkara", {{tool, in, ours}}, {}, {}};
        const Side cached{"sonkara(no flush)", {{tool, in, ours, "--no-flush"}}, {}, {}};
        std::vector<Side> peers{
            {"sox", {{"sox", in, "-e", "signed-integer", "-b", "16", peer}}, {}, {}}};
        if (haveFfmpeg)
            peers.push_back(
                {"ffmpeg",
                 {{"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-i", in, "-c:a", "pcm_s16le", peer}},
                 {},
                 {}});
        for (const Side& p : peers)
            for (const Side* o : {&flushed, &cached})
                printRow(std::string(s.name) + ": " + o->name + " against " + p.name,
                         runPair(*o, p, options), Metric::Wall, 0);
        fs::remove(in);
    }
    return 0;
}
