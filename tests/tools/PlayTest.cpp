// sonkara play through the real binary: what reaches the device (ALSA's file plugin), the
// stop at --to on a device paced by the clock, the position line on a terminal, Ctrl-C,
// and failures with status 1.
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"
#include "tests/tools/HostProcess.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>

using namespace sonkara::test;

namespace {

using Clock = std::chrono::steady_clock;

HostOptions nullDevice() {
    return withEnv({{"SONKARA_AUDIO_DRIVER", "null"}});
}

TEST(Play, TheDeviceGetsTheSoundFromTheStartPointToTheEnd) {
    TempDir dir;
    const auto sound = pattern(8000 * 2 * 3 / 4); // 0.75 s of 8 kHz 16-bit mono
    writeFile(dir.file("a.wav"), pcmWav(1, 8000, 16, sound));
    const std::string raw = dir.file("played.raw");
    const HostResult r =
        runHost({"play", dir.file("a.wav"), "--from", "250"},
                withEnv({{"SONKARA_AUDIO_DRIVER", "alsa"},
                         {"ALSA_CONFIG_PATH", alsaRecorderConfig(dir.path(), raw)}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // 250 ms is frame 2000, byte 4000.
    EXPECT_EQ(readFile(raw), std::vector<std::uint8_t>(sound.begin() + 4000, sound.end()));
}

// On the null device, which plays at the pace of the sound, playback of half a second of a
// long file ends after that half second, not at the end of the file.
TEST(Play, StopsAtTheEndPoint) {
    TempDir dir;
    writeFile(dir.file("long.wav"), pcmWav(1, 8000, 8, pattern(8000 * 30)));
    const auto start = Clock::now();
    const HostResult r =
        runHost({"play", dir.file("long.wav"), "--from", "1000", "--to", "1500"}, nullDevice());
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The null device's clock may call the last period played a moment early; a stop at
    // the end point still takes most of the half second, a missed one the whole 29 s.
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::seconds(15));
}

TEST(Play, ShowsThePositionOnATerminal) {
    TempDir dir;
    writeFile(dir.file("a.wav"), pcmWav(1, 8000, 8, pattern(8000)));
    HostOptions o = nullDevice();
    o.terminal = true;
    const HostResult r = runHost({"play", dir.file("a.wav")}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.front(), '\r') << r.err;
    EXPECT_NE(r.err.find("play [..."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0:00.0 / 0:01.0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("play [##############################]  0:01.0 / 0:01.0"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.back(), '\n');
}

// Ctrl-C stops playback and ends the program by the signal, at once, not at the end of
// the file.
TEST(Play, CtrlCStopsPlayback) {
    TempDir dir;
    writeFile(dir.file("long.wav"), pcmWav(1, 8000, 8, pattern(8000 * 30)));
    HostOptions o = nullDevice();
    o.terminal = true;
    bool sent = false;
    o.onErr = signalOnceShown("/ 0:30.0", SIGINT, sent);
    const auto start = Clock::now();
    const HostResult r = runHost({"play", dir.file("long.wav")}, o);
    EXPECT_TRUE(sent);
    EXPECT_EQ(r.signal, SIGINT) << r.err;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(r.err.find("sonkara:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
}

TEST(Play, FailuresGiveStatusOneAndALine) {
    TempDir dir;
    const std::string a = dir.file("a.wav");
    writeFile(a, pcmWav(1, 8000, 8, pattern(8000)));
    // ALSA's default device on a sound card that is not there.
    const std::string bad = dir.file("bad.asoundrc");
    std::ofstream(bad) << "pcm.!default {\n type hw\n card 99\n}\n";
    struct Failure {
        std::vector<std::string> args;
        HostOptions options;
        std::string line;
    } failures[] = {
        {{"play", dir.file("no.wav")},
         nullDevice(),
         "sonkara: " + dir.file("no.wav") + ": File doen't exist (error 1)\n"},
        {{"play", a, "--from", "1000"},
         nullDevice(),
         "sonkara: --from 1000 is at or past the end of " + a + " (1000 ms)\n"},
        {{"play", a, "--device", "1"},
         nullDevice(),
         "sonkara: there is no output device 1 (see 'sonkara devices')\n"},
        {{"play", a},
         withEnv({{"SONKARA_AUDIO_DRIVER", "none"}}),
         "sonkara: no output device to play " + a + " on\n"},
        {{"play", a},
         withEnv({{"SONKARA_AUDIO_DRIVER", "alsa"}, {"ALSA_CONFIG_PATH", bad}}),
         "sonkara: cannot play " + a + " on the default output: PlayStart returned 1\n"},
    };
    for (const auto& f : failures) {
        const HostResult r = runHost(f.args, f.options);
        EXPECT_EQ(r.status, 1) << f.line;
        EXPECT_EQ(r.err, f.line);
    }
}

} // namespace
