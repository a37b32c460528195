#pragma once

// Side by side with a peer: two commands run as whole processes, started the same way,
// in turn (A B A B ...), each run timed from fork to reaping with the kernel's own
// accounting of its CPU time and peak memory; then medians, the ratio and the goal.
//
//   PairOptions o;
//   o.before = [&] { std::filesystem::remove(out); sync(); }; // untimed, before every run
//   const PairResult r = runPair(ours, peer, o);
//   printRow("Save the whole file", r, Metric::Wall, 0.9);

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sonkara::bench {

// One side: commands run one after another (for "cp, then sync"), timed as a whole.
struct Side {
    std::string name;
    std::vector<std::vector<std::string>> steps;
    // Added to the environment of every step, on top of the bench's own.
    std::vector<std::pair<std::string, std::string>> env;
    std::string input; // file given as standard input; empty: /dev/null
};

struct Sample {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds, the process and its children
    long peakKiB = 0; // the largest resident set of any step
    bool ok = true;   // every step exited with 0 and the check passed
    std::string why;  // what failed
};

struct PairOptions {
    int runs = 7;                 // counted runs of each side
    int warmups = 1;              // runs of each side not counted, first
    std::function<void()> before; // untimed, before every run of either side
    // Untimed, after every run: false marks the sample failed (output missing or wrong).
    std::function<bool(const Side&, std::string& why)> check;
};

struct PairResult {
    Side ours, peer;
    std::vector<Sample> oursRuns, peerRuns;
    bool ok() const;
};

enum class Metric { Wall, Cpu, PeakMemory };

PairResult runPair(const Side& ours, const Side& peer, const PairOptions& options);
Sample runSide(const Side& side);

double median(std::vector<double> values);
double medianOf(const std::vector<Sample>& runs, Metric metric);

// One line: the medians of both, the ratio peer / ours (above 1: ours is ahead; for
// memory, ours / peer is not what a reader wants either, so the same rule holds: above 1
// means ours uses less), the goal and whether it is met. `scale` divides both medians
// for the figures printed (for example seconds of audio, to print CPU per second).
// A goal of 0 or less prints the ratio alone. Returns whether the goal is met.
bool printRow(const std::string& measure, const PairResult& result, Metric metric, double goal,
              double scale = 1, const char* unit = nullptr);

// A folder for a bench's files: under SONKARA_BENCH_DIR (else /tmp), removed with its
// contents when the object goes, and on SIGINT, SIGTERM or SIGHUP as well.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& base = {});
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The folder of the running program, where the build puts `sonkara` too.
std::string programFolder();
// Whether a command is found on PATH.
bool onPath(const std::string& command);

// A PCM WAV file of `seconds` of a swept tone, written quickly; returns false on failure.
bool writeToneWav(const std::string& path, std::uint32_t seconds, std::uint32_t rate = 44100,
                  std::uint16_t channels = 2);

// Reads a file through once, so that what follows finds it in the page cache.
void warm(const std::string& path);

} // namespace sonkara::bench
