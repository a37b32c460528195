// The command line as a tool: usage on request, exit statuses a shell can test, and one
// line on standard error that names the file and the reason, never a script line number.
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"
#include "tests/tools/HostProcess.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace sonkara::test;

namespace {

// The help test builds its requests from this list and looks for each entry in the general help,
// so a command added here is covered by both checks.
const std::vector<std::string> kCommands{"info", "render", "cut", "play", "devices", "script"};

TEST(CommandLine, HelpIsUsageOnStandardOutputWithStatusZero) {
    // Three ways to ask for the general help, then two for each command: 3 + 6 * 2 = 15 runs.
    std::vector<std::vector<std::string>> asks{{"--help"}, {"-h"}, {"help"}};
    for (const auto& c : kCommands) {
        asks.push_back({c, "--help"});
        asks.push_back({"help", c});
    }
    for (const auto& ask : asks) {
        const HostResult r = runHost(ask);
        EXPECT_EQ(r.status, 0) << ask[0];
        EXPECT_EQ(r.err, "") << ask[0];
        // rfind with position 0 can match only at the start, so this means "begins with"; nothing
        // may be printed before the usage.
        EXPECT_EQ(r.out.rfind("usage: sonkara ", 0), 0u) << r.out;
    }
    const std::string all = runHost({"--help"}).out;
    for (const auto& c : kCommands)
        EXPECT_NE(all.find("  sonkara " + c), std::string::npos) << c;
    EXPECT_NE(all.find("Exit status: 0"), std::string::npos);
    EXPECT_NE(runHost({"cut", "--help"}).out.find("--length MS"), std::string::npos);
}

TEST(CommandLine, BadArgumentsGetTheCommandsUsageOnStandardErrorAndStatusTwo) {
    // None of these tests creates a.wav, yet status 2 is expected and not the 1 of a file that
    // fails to open, so arguments must be judged before any file is touched. The rows cover a
    // missing or unknown command, a missing output, a second input, values out of range (a length
    // of 0, or --to equal to --from), an unknown option, and an option or operand given to a
    // command that takes none.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "usage: sonkara COMMAND"},
        {{"frob"}, "usage: sonkara COMMAND"},
        {{"help", "frob"}, "usage: sonkara COMMAND"},
        {{"cut", "a.wav"}, "usage: sonkara cut"},
        {{"cut", "a.wav", "-o", "b.wav", "--length", "0"}, "usage: sonkara cut"},
        {{"cut", "a.wav", "-o", "b.wav", "--from", "-5"}, "usage: sonkara cut"},
        {{"cut", "a.wav", "b.wav", "-o", "c.wav"}, "usage: sonkara cut"},
        {{"play", "a.wav", "--from", "500", "--to", "500"}, "usage: sonkara play"},
        {{"play", "a.wav", "--device", "-2"}, "usage: sonkara play"},
        {{"play", "a.wav", "--loud"}, "usage: sonkara play"},
        {{"devices", "a.wav"}, "usage: sonkara devices"},
        {{"info", "--length", "3"}, "usage: sonkara info"},
    };
    for (const auto& [args, usage] : cases) {
        const HostResult r = runHost(args);
        EXPECT_EQ(r.status, 2) << r.err;
        // The complaint comes first and the usage after it, both on standard error, so output
        // piped from a failed command stays empty.
        EXPECT_EQ(r.err.rfind("sonkara: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(usage), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// info and render fail when the graph was not drawn (a non-zero OpenGraph result, or an
// Error event with a result of 0), and render then writes no picture.
TEST(CommandLine, InfoAndRenderFailWhenTheGraphIsNotDrawn) {
    TempDir dir;
    // Nine channels of 16 bits make an 18-byte frame, so this is one second of sound in a
    // consistent file with an unusual channel count.
    writeFile(dir.file("c9.wav"), pcmWav(9, 8000, 16, pattern(8000 * 18)));
    // MPEG layer 3: a format tag the conversion service does not decode.
    WavBuilder()
        .fmtRaw(0x55, 1, 8000, 16000, 2, 16)
        .data(pattern(16000))
        .write(dir.file("mp3.wav"));
    // One row for each way to fail: no file at all, a channel count that is refused, and a format
    // tag that is refused. The number in brackets may be negative.
    const std::vector<std::pair<std::string, std::string>> cases{
        {dir.file("missing.wav"), "File not found (error 53)"},
        {dir.file("c9.wav"), "Error channels... (error 52)"},
        {dir.file("mp3.wav"), "No bits.. (error -51)"},
    };
    for (const auto& [file, why] : cases) {
        // Compared for equality with all of standard error, so both commands must give the same
        // single line and nothing else.
        const std::string line = "sonkara: " + file + ": " + why + "\n";
        const HostResult info = runHost({"info", file});
        EXPECT_EQ(info.status, 1) << file;
        EXPECT_EQ(info.err, line);
        // The rows share one picture path. That works because no run may create it, so each row
        // starts with it absent.
        const HostResult render = runHost({"render", file, "-o", dir.file("r.png")});
        EXPECT_EQ(render.status, 1) << file;
        EXPECT_EQ(render.err, line);
        EXPECT_FALSE(std::filesystem::exists(dir.file("r.png")));
    }
}

TEST(CommandLine, RenderNamesThePictureItCannotWriteAndNoLineNumber) {
    TempDir dir;
    writeFile(dir.file("a.wav"), pcmWav(1, 8000, 8, pattern(8000)));
    // The sound itself is valid and the folder "missing" is never created, so only saving the
    // picture can fail.
    const HostResult r = runHost({"render", dir.file("a.wav"), "-o", dir.file("missing/r.png")});
    EXPECT_EQ(r.status, 1);
    // The message names the picture rather than the sound, and ends with the system's own reason
    // after the error text and number.
    EXPECT_EQ(r.err, "sonkara: cannot write " + dir.file("missing/r.png") +
                         ": Path not found (error 76): No such file or directory\n");
}

TEST(CommandLine, DevicesListsEachOutputDeviceOnALine) {
    // Choosing the driver through the environment keeps the expected list independent of the sound
    // hardware on the machine.
    const HostResult null = runHost({"devices"}, withEnv({{"SONKARA_AUDIO_DRIVER", "null"}}));
    EXPECT_EQ(null.status, 0) << null.err;
    // Fields are separated by tabs. The default output is listed as -1, ahead of device 0.
    EXPECT_EQ(null.out, "-1\tok\tdefault\n0\tok\n");
    EXPECT_EQ(null.err, "");
    // Having no devices is not a failure: the status stays 0 and the list is empty, while the
    // notice goes to standard error, where a script reading the list won't take it for a device.
    const HostResult none = runHost({"devices"}, withEnv({{"SONKARA_AUDIO_DRIVER", "none"}}));
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "sonkara: no output devices\n");
}

} // namespace
