// sonkara cut through the real binary: the stretch asked for, in the source's format,
// judged by sox; failures with their status and one line; an interrupted cut that leaves
// the earlier file as it was.
#include "tests/acm/SoxTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"
#include "tests/tools/HostProcess.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

using namespace sonkara::test;

namespace {

std::string capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The files in a folder, so that a test sees a temporary file left behind.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct CutCase {
    const char* name;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint32_t frames;           // in the source
    std::vector<std::string> range; // the cut's --from and --length options
    std::uint32_t firstFrame;       // what the file must hold
    std::uint32_t frameCount;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class CutStretch : public ::testing::TestWithParam<CutCase> {};

// The saved file holds exactly the frames asked for: from frame floor(from × rate ÷ 1000),
// round(length × rate ÷ 1000) of them or up to the end, in the source's own format.
TEST_P(CutStretch, HoldsExactlyTheFramesAskedForInTheSourceFormat) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const CutCase& c = GetParam();
    TempDir dir;
    const std::uint32_t align = c.channels * (c.bits / 8u);
    const auto sound = pattern(std::size_t{c.frames} * align);
    writeFile(dir.file("in.wav"), pcmWav(c.channels, c.rate, c.bits, sound));

    std::vector<std::string> args{"cut", dir.file("in.wav"), "-o", dir.file("out.wav")};
    args.insert(args.end(), c.range.begin(), c.range.end());
    const HostResult r = runHost(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    const std::string out = dir.file("out.wav");
    EXPECT_EQ(capture("sox --i -r " + out), std::to_string(c.rate) + "\n");
    EXPECT_EQ(capture("sox --i -c " + out), std::to_string(c.channels) + "\n");
    EXPECT_EQ(capture("sox --i -b " + out), std::to_string(c.bits) + "\n");
    ASSERT_TRUE(sox(out + " -t raw " + dir.file("out.raw")));
    const auto saved = readFile(dir.file("out.raw"));
    const std::vector<std::uint8_t> expected(
        sound.begin() + std::ptrdiff_t{c.firstFrame} * align,
        sound.begin() + (std::ptrdiff_t{c.firstFrame} + c.frameCount) * align);
    // Where they differ, say whether the file starts at the right frame and how many
    // frames it holds.
    const std::size_t rest = sound.size() - std::size_t{c.firstFrame} * align;
    const std::size_t common = std::min(saved.size(), rest);
    const bool rightStart =
        std::equal(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(common),
                   sound.begin() + std::ptrdiff_t{c.firstFrame} * align);
    EXPECT_EQ(saved.size() / align, c.frameCount) << "frames saved";
    EXPECT_TRUE(saved == expected)
        << "the saved frames differ from the source's; they " << (rightStart ? "do" : "do not")
        << " start at frame " << c.firstFrame;
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, CutStretch,
    ::testing::Values(
        CutCase{"Stereo16Middle",
                2,
                44100,
                16,
                132300,
                {"--from", "1000", "--length", "500"},
                44100,
                22050},
        CutCase{
            "Mono8Middle", 1, 8000, 8, 24000, {"--from", "1000", "--length", "500"}, 8000, 4000},
        CutCase{"OneMillisecond", 1, 11025, 16, 33075, {"--from", "1", "--length", "1"}, 11, 11},
        CutCase{"ToTheEnd", 2, 22050, 16, 66150, {"--from", "250"}, 5512, 66150 - 5512},
        CutCase{
            "PastTheEnd", 1, 8000, 16, 24000, {"--from", "2500", "--length", "5000"}, 20000, 4000},
        CutCase{"WholeFile", 2, 44100, 16, 132300, {}, 0, 132300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cut, IntoTheFileItReadsGivesWhatACutIntoAnotherFileGives) {
    TempDir dir;
    writeFile(dir.file("a.wav"), pcmWav(2, 8000, 16, pattern(8000 * 4 * 3)));
    ASSERT_EQ(runHost({"cut", dir.file("a.wav"), "--from", "1000", "-o", dir.file("b.wav")}).status,
              0);
    // Only when asked: by mistake, it would destroy the source.
    const auto source = readFile(dir.file("a.wav"));
    EXPECT_EQ(runHost({"cut", dir.file("a.wav"), "--from", "1000", "-o", dir.file("a.wav")}).status,
              1);
    EXPECT_EQ(readFile(dir.file("a.wav")), source);
    const HostResult r = runHost(
        {"cut", dir.file("a.wav"), "--from", "1000", "-o", dir.file("a.wav"), "--overwrite"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("a.wav")), readFile(dir.file("b.wav")));
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.wav", "b.wav"}));
}

#if SONKARA_SNDFILE
// The control writes into a descriptor the tool opened, whose name no longer says FLAC:
// the file must still be FLAC of the frames asked for, and any other name WAV.
TEST(Cut, AnOutNamedFlacIsWrittenAsFlacOfTheStretch) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    const auto sound = pattern(std::size_t{44100} * 4 * 3);
    writeFile(dir.file("in.wav"), pcmWav(2, 44100, 16, sound));
    const std::vector<std::uint8_t> expected(sound.begin() + 44100 * 4,
                                             sound.begin() + (44100 + 22050) * 4);
    for (const std::string name : {"out.flac", "OUT.FLAC", "out.flac.wav"}) {
        const std::string out = dir.file(name);
        const HostResult r =
            runHost({"cut", dir.file("in.wav"), "--from", "1000", "--length", "500", "-o", out});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        const auto bytes = readFile(out);
        ASSERT_GE(bytes.size(), 4u) << name;
        const bool flac = !name.ends_with(".wav");
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), flac ? "fLaC" : "RIFF") << name;
        const std::string raw = dir.file(name + ".raw");
        ASSERT_TRUE(sox(out + " -t raw -e signed -b 16 " + raw)) << name;
        EXPECT_TRUE(readFile(raw) == expected) << name << ": not the stretch's frames";
    }
}
#endif

// Every failure: status 1, one line naming the file and the reason, and an earlier
// OUT.wav as it was.
TEST(Cut, FailuresGiveOneLineAndLeaveAnEarlierFileAsItWas) {
    TempDir dir;
    writeFile(dir.file("in.wav"), pcmWav(1, 8000, 16, pattern(8000 * 2 * 3)));
    writeFile(dir.file("c9.wav"), pcmWav(9, 8000, 16, pattern(8000 * 18)));
    const std::vector<std::uint8_t> earlier{'o', 'l', 'd'};
    writeFile(dir.file("out.wav"), earlier);
    std::filesystem::create_directory(dir.file("folder"));
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    struct Failure {
        std::vector<std::string> args;
        std::string line;
    } failures[] = {
        {{"cut", in, "--from", "3000", "-o", out},
         "sonkara: --from 3000 is at or past the end of " + in + " (3000 ms)\n"},
        {{"cut", dir.file("missing.wav"), "-o", out},
         "sonkara: " + dir.file("missing.wav") +
             ": File not found (error 53): No such file or directory\n"},
        {{"cut", dir.file("c9.wav"), "-o", out},
         "sonkara: " + dir.file("c9.wav") + ": Error channels... (error 52)\n"},
        {{"cut", in, "-o", dir.file("no/such/out.wav")},
         "sonkara: cannot write " + dir.file("no/such/out.wav") +
             ": Path not found (error 76): No such file or directory\n"},
        {{"cut", in, "-o", dir.file("folder")},
         "sonkara: cannot write " + dir.file("folder") +
             ": Path/File access error (error 75): Is a directory\n"},
    };
    for (const auto& f : failures) {
        const HostResult r = runHost(f.args);
        EXPECT_EQ(r.status, 1) << f.line;
        EXPECT_EQ(r.err, f.line);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(readFile(out), earlier);
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"c9.wav", "folder", "in.wav", "out.wav"}));
}

// Ctrl-C (or SIGTERM) while the save runs: the control is told to Cancel and raises
// Aborted, the earlier OUT.wav is left as it was, nothing else is left behind, and the
// program ends by the signal, as a shell expects.
TEST(Cut, InterruptedWhileSavingLeavesTheEarlierFileAsItWas) {
    TempDir dir;
    const std::string in = dir.file("long.wav"), out = dir.file("out.wav");
    // Long enough that the save is still running when the signal arrives.
    writeFile(in, pcmWav(2, 44100, 16, pattern(std::size_t{44100} * 4 * 600)));
    const auto earlier = pcmWav(1, 8000, 8, pattern(800));
    for (int signal : {SIGINT, SIGTERM}) {
        writeFile(out, earlier);
        HostOptions o;
        o.terminal = true;
        bool sent = false;
        // The first progress bar shows that the save is under way.
        o.onErr = signalOnceShown("%", signal, sent);
        const HostResult r = runHost({"cut", in, "-o", out}, o);
        ASSERT_TRUE(sent) << r.err;
        EXPECT_EQ(r.signal, signal) << "status " << r.status << ": " << r.err;
        EXPECT_NE(r.err.find("sonkara: cancelled: " + out + " was not written\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("100%"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(out), earlier);
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"long.wav", "out.wav"}));
    }
}

// The bar is drawn on a terminal, on standard error only, and up to 100%; not into a pipe
// nor with --quiet.
TEST(Cut, ShowsAProgressBarOnATerminalOnly) {
    TempDir dir;
    writeFile(dir.file("in.wav"), pcmWav(2, 44100, 16, pattern(44100 * 4 * 3)));
    const std::vector<std::string> cut{"cut", dir.file("in.wav"), "-o", dir.file("out.wav")};
    HostOptions terminal;
    terminal.terminal = true;
    const HostResult shown = runHost(cut, terminal);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.err.front(), '\r') << shown.err;
    EXPECT_NE(shown.err.find("cut [##############################] 100%"), std::string::npos)
        << shown.err;
    EXPECT_EQ(shown.err.back(), '\n');
    EXPECT_GT(std::count(shown.err.begin(), shown.err.end(), '\r'), 2) << "redrawn as it goes";

    auto quiet = cut;
    quiet.push_back("--quiet");
    const HostResult hushed = runHost(quiet, terminal);
    EXPECT_EQ(hushed.status, 0);
    EXPECT_EQ(hushed.err, "");
    const HostResult piped = runHost(cut);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

} // namespace
