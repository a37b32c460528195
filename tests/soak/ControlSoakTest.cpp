// A thousand random member sequences on the control, each on a fresh one, a quarter of
// them on the null device in real time; and every input the control_state fuzz target
// keeps. Each must keep the rules of SequenceRunner. Run under the sanitizers, this also
// shows that no sequence leaks memory or touches freed memory.
//
// A failing cycle prints its calls and its bytes, and the run stops after three of them.
// The bytes of a scripted cycle, written to a file, replay exactly on fuzz_control_state;
// SONKARA_SOAK_CYCLES sets how many cycles run.
#include "tests/soak/ControlSequence.h"
#include "tests/support/TempDir.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

using namespace sonkara::soak;

namespace {

int cycles() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("SONKARA_SOAK_CYCLES", &ok);
    return ok && n > 0 ? n : 1000;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::ostringstream out;
    for (const std::uint8_t b : bytes)
        out << "\\x" << std::hex << static_cast<int>(b >> 4) << static_cast<int>(b & 15);
    return out.str();
}

std::string report(const SequenceRunner::Outcome& o) {
    std::string text;
    for (const std::string& v : o.violations)
        text += "  " + v + "\n";
    return text + "the sequence:\n" + o.listing;
}

} // namespace

TEST(ControlSoak, AThousandRandomSequencesKeepEveryRule) {
    sonkara::test::TempDir dir;
    SequenceRunner scripted(SequenceRunner::Device::Scripted, dir.file("scripted"));
    SequenceRunner null(SequenceRunner::Device::Null, dir.file("null"));
    constexpr std::uint32_t kSeed = 20240611;
    int failed = 0;
    for (int i = 0; i < cycles() && failed < 3; ++i) {
        // One seed a cycle, so that a failing cycle can be run again alone.
        std::mt19937 rng(kSeed + static_cast<std::uint32_t>(i));
        const std::vector<std::uint8_t> sequence =
            SequenceRunner::randomSequence(rng, 10 + static_cast<int>(rng() % 30));
        const bool realTime = i % 4 == 3;
        const auto outcome = (realTime ? null : scripted).run(sequence);
        if (!outcome.violations.empty()) {
            ++failed;
            ADD_FAILURE() << "cycle " << i << " (seed " << kSeed + i << ", "
                          << (realTime ? "null" : "scripted") << " device):\n"
                          << report(outcome) << "bytes: " << hex(sequence);
        }
    }
}

TEST(ControlSoak, EveryKeptFuzzInputKeepsEveryRule) {
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(SONKARA_CONTROL_CORPUS))
        inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "no inputs in " << SONKARA_CONTROL_CORPUS;
    sonkara::test::TempDir dir;
    SequenceRunner scripted(SequenceRunner::Device::Scripted, dir.path());
    for (const auto& path : inputs) {
        // Named before it runs: a sanitizer that stops the process leaves no test report.
        std::printf("input %s\n", path.filename().c_str());
        std::fflush(stdout);
        std::ifstream f(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
        const auto outcome = scripted.run(bytes);
        EXPECT_TRUE(outcome.violations.empty()) << path.filename().string() << ":\n"
                                                << report(outcome);
    }
}
