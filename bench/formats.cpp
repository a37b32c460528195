// FLAC and MP3 through the command-line host, on an hour of 44.1 kHz 16-bit stereo made by
// ffmpeg from a swept tone, in the page cache. Whole processes, each row run in turn with
// its peer where it has one (medians):
//   - OpenGraph to the first picture, in both styles (goal: 0.3 s or less);
//   - StylePeaks to the exact envelope (a render waits for it), against
//     ffmpeg -i F -f null - (goal: 2x on all cores, 1x on two);
//   - a 10-minute cut to WAV from the middle, against ffmpeg -ss 1500 -t 600 (goal: 1x).
// And, in a process of its own, StyleClassic's user-interface thread while the summary of
// each file fills: OpenGraph's time, then the longest gap between the ticks of a 1 ms timer
// until the picture is complete (goal: 50 ms or less), and the time to that.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONKARA_BENCH=ON
//   ninja -C build-bench bench_formats sonkara
//   build-bench/bin/bench_formats [--runs N]    (taskset -c 0,1 for two cores)
//
// The files (about 70 MB, and two 106 MB cuts) go to a folder under SONKARA_BENCH_DIR (or
// /tmp) that is removed at the end. Exit status 2 when a goal is not met.
#include "Control/core/cAudioEditor.h"
#include "Platform/base/Cores.h"
#include "bench/PairBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace sonkara::bench;

namespace {

constexpr std::uint32_t kSeconds = 3600;
constexpr std::uint64_t kCutBytes = 600ull * 176400; // the cut's PCM, without its header

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::uint64_t sizeOf(const std::string& path) {
    std::error_code e;
    const auto n = fs::file_size(path, e);
    return e ? 0 : n;
}

// Our median wall time over `runs`, against a goal in seconds.
bool absoluteRow(const std::string& measure, const Side& side, int runs, double goalSeconds) {
    std::vector<double> wall;
    runSide(side); // warm-up
    for (int i = 0; i < runs; ++i) {
        const Sample s = runSide(side);
        if (!s.ok) {
            std::printf("%-52s failed: %s\n", measure.c_str(), s.why.c_str());
            return false;
        }
        wall.push_back(s.wall);
    }
    const double m = median(wall);
    const bool met = m <= goalSeconds;
    std::printf("%-52s ours %7.3f s  goal <= %.2f s  %s\n", measure.c_str(), m, goalSeconds,
                met ? "met" : "NOT MET");
    return met;
}

// The longest the user-interface thread is away, while StyleClassic draws `file`, goal met.
constexpr double kStallGoalMs = 50;

// bench_formats --ui FILE [peaks]: one control, off screen, in StyleClassic (or
// StylePeaks, to compare); prints its figures.
int uiThread(int argc, char** argv, const char* file, int style) {
    QApplication app(argc, argv);
    sonkara::cAudioEditor c;
    c.setAttribute(Qt::WA_DontShowOnScreen);
    c.setDrawStyle(style);
    c.show();
    QElapsedTimer t;
    t.start();
    if (c.OpenGraph(QString::fromLocal8Bit(file)) != 0)
        return 1;
    const double opened = static_cast<double>(t.nsecsElapsed()) * 1e-9;
    QTimer tick;
    tick.setInterval(1);
    double last = opened, worst = 0; // OpenGraph's own time is the first-picture row's
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = static_cast<double>(t.nsecsElapsed()) * 1e-9;
        worst = std::max(worst, now - last);
        // Reading DrawPending also starts a summary that waits for the picture to be needed.
        const bool pending = c.DrawPending();
        last = now;
        if (!pending)
            app.quit();
    });
    tick.start();
    app.exec();
    const double complete = static_cast<double>(t.nsecsElapsed()) * 1e-9;
    std::printf("  %s: OpenGraph %.3f s, then the longest stall %.1f ms (goal <= %.0f ms) %s, "
                "complete at %.3f s\n",
                style == sonkara::cAudioEditor::StylePeaks ? "StylePeaks" : "StyleClassic", opened,
                worst * 1e3, kStallGoalMs, worst * 1e3 <= kStallGoalMs ? "met" : "NOT MET",
                complete);
    return worst * 1e3 <= kStallGoalMs ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--ui") == 0)
        return uiThread(argc, argv, argv[2],
                        argc == 4 && std::strcmp(argv[3], "peaks") == 0
                            ? sonkara::cAudioEditor::StylePeaks
                            : sonkara::cAudioEditor::StyleClassic);
    PairOptions options;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            options.runs = std::max(1, std::atoi(argv[i + 1]));
    if (!onPath("ffmpeg")) {
        std::printf("ffmpeg is needed to make the files and as the peer (scripts/deps.sh bench)\n");
        return 1;
    }
    const std::string sonkara = programFolder() + "/sonkara";
    ScratchFolder dir;
    const std::string wav = dir.file("hour.wav");
    if (!writeToneWav(wav, kSeconds))
        return 1;
    const std::vector<std::pair<std::string, std::string>> env = {{"QT_QPA_PLATFORM", "offscreen"}};

    struct Format {
        const char* name;
        const char* file;
        const char* codec;
    } const formats[] = {{"FLAC", "hour.flac", "flac"}, {"MP3", "hour.mp3", "libmp3lame"}};
    bool met = true;
    for (const Format& f : formats) {
        const std::string source = dir.file(f.file);
        const std::string make = "ffmpeg -v error -y -i " + wav + " -c:a " + f.codec + " " + source;
        if (std::system(make.c_str()) != 0) {
            std::printf("ffmpeg could not make %s\n", source.c_str());
            return 1;
        }
        warm(source);
        std::printf("\n%s, 1 h 44.1 kHz 16-bit stereo (%llu MB), %d runs each:\n", f.name,
                    static_cast<unsigned long long>(sizeOf(source) >> 20), options.runs);

        // The first picture: OpenGraph draws it before it returns.
        for (const int style : {1, 0}) {
            const std::string script = dir.file(std::string(f.name) + "-open.txt");
            writeText(script, "Init\nDrawStyle = " + std::to_string(style) + "\nOpenGraph \"" +
                                  source + "\"\nDeInit\n");
            met = absoluteRow(std::string("  OpenGraph to the first picture, ") +
                                  (style ? "StylePeaks" : "StyleClassic"),
                              {"sonkara", {{sonkara, "script", script}}, env, {}}, options.runs,
                              0.3) &&
                  met;
        }

        // StyleClassic's user-interface thread, in a process of its own.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string ui = "'" + programFolder() + "/bench_formats' --ui '" + source + "'";
        std::fflush(stdout); // its lines in their place among ours
        const int uiStatus = std::system(ui.c_str());
        met = uiStatus == 0 && met;

        // The exact envelope: the render waits for the summary.
        const std::string png = dir.file("ours.png");
        const PairResult envelope = runPair(
            {"sonkara", {{sonkara, "render", source, "-o", png}}, env, {}},
            {"ffmpeg", {{"ffmpeg", "-v", "error", "-i", source, "-f", "null", "-"}}, env, {}},
            options);
        // On two cores the goal is to keep up with ffmpeg, on more to be twice as fast.
        const double envelopeGoal = sonkara::platform::UsableCores() > 2 ? 2.0 : 1.0;
        met = printRow("  to the exact envelope, against ffmpeg -f null", envelope, Metric::Wall,
                       envelopeGoal) &&
              met;

        // Ten minutes from the middle, to WAV.
        const std::string ours = dir.file("ours.wav");
        const std::string peer = dir.file("peer.wav");
        PairOptions cutOptions = options;
        cutOptions.before = [&] {
            fs::remove(ours);
            fs::remove(peer);
        };
        cutOptions.check = [&](const Side& side, std::string& why) {
            const std::string& out = side.name == "sonkara" ? ours : peer;
            // Both write a 44- to 80-byte header before the same frames.
            const std::uint64_t n = sizeOf(out);
            if (n < kCutBytes + 44 || n > kCutBytes + 128) {
                why = out + " has " + std::to_string(n) + " bytes";
                return false;
            }
            return true;
        };
        const PairResult cut = runPair(
            {"sonkara",
             {{sonkara, "cut", source, "--from", "1500000", "--length", "600000", "-o", ours,
               "--quiet"}},
             env,
             {}},
            {"ffmpeg",
             {{"ffmpeg", "-v", "error", "-y", "-ss", "1500", "-t", "600", "-i", source, peer}},
             env,
             {}},
            cutOptions);
        met = printRow("  a 10-minute cut to WAV from the middle", cut, Metric::Wall, 1.0) && met;
    }
    return met ? 0 : 2;
}
