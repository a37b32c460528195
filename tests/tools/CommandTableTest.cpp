// The command line as a user meets it, one row a command line: its exit status, what it
// prints on standard error and standard output, and for a cut the frames it wrote.
// Times in every form, standard input as IN, the cause of each failure to read, no
// device that opens, the device list and the version.
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"
#include "tests/tools/HostProcess.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sonkara::test;

namespace {

constexpr std::uint32_t kRate = 8000; // mono 16-bit: a millisecond is 8 frames, 16 bytes
constexpr std::size_t kFrames = kRate * 3;

const std::string kForms =
    "use milliseconds (1500), seconds (1.5s), 250ms, m:ss.fff or h:mm:ss.fff\n";

// The bytes of the data chunk of a RIFF file (empty when it has none).
std::vector<std::uint8_t> dataChunk(const std::vector<std::uint8_t>& file) {
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 |
                                   static_cast<std::uint32_t>(file[at + 7]) << 24;
        if (std::memcmp(&file[at], "data", 4) == 0)
            return {file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    file.begin() + static_cast<std::ptrdiff_t>(
                                       std::min<std::size_t>(file.size(), at + 8 + size))};
        at += 8 + size + (size & 1);
    }
    return {};
}

struct Row {
    std::vector<std::string> args;
    int status;
    std::string err; // exactly, or its start when errPrefix
    bool errPrefix;
    std::string out;               // exactly
    std::int64_t fromMs, lengthMs; // a cut: the stretch OUT must hold (-1: none)
    std::string input;             // standard input
    std::vector<std::pair<std::string, std::string>> env;

    Row(std::vector<std::string> a, int st, std::string e, bool prefix = false, std::string o = {},
        std::int64_t from = -1, std::int64_t length = -1, std::string in = {},
        std::vector<std::pair<std::string, std::string>> vars = {})
        : args(std::move(a)), status(st), err(std::move(e)), errPrefix(prefix), out(std::move(o)),
          fromMs(from), lengthMs(length), input(std::move(in)), env(std::move(vars)) {}
};

void check(const Row& row, const std::string& out) {
    std::string line;
    for (const auto& a : row.args)
        line += a + " ";
    SCOPED_TRACE(line);
    std::filesystem::remove(out);
    HostOptions options;
    options.input = row.input;
    options.env = row.env;
    const HostResult r = runHost(row.args, options);
    EXPECT_EQ(r.status, row.status) << r.err;
    if (row.errPrefix) {
        EXPECT_EQ(r.err.substr(0, row.err.size()), row.err);
    } else {
        EXPECT_EQ(r.err, row.err);
    }
    EXPECT_EQ(r.out, row.out);
    if (row.fromMs >= 0) {
        const auto in = pattern(kFrames * 2);
        const auto from = static_cast<std::ptrdiff_t>(row.fromMs * 16);
        const std::vector<std::uint8_t> want(in.begin() + from,
                                             in.begin() + from + row.lengthMs * 16);
        EXPECT_EQ(dataChunk(readFile(out)), want);
    }
}

TEST(CommandTable, TimesInEveryFormAndStandardInput) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    const auto wav = pcmWav(1, kRate, 16, pattern(kFrames * 2));
    writeFile(in, wav);
    const std::string wavText(wav.begin(), wav.end());
    const auto bad = [&](const std::string& option, const std::string& value) {
        return Row{{"cut", in, option, value, "-o", out},
                   2,
                   "sonkara: " + option + ": \"" + value + "\" is not a time; " + kForms +
                       "usage: sonkara cut IN.wav [--from TIME] [--length TIME] -o OUT.wav|- "
                       "[--overwrite] [--quiet]\nTry 'sonkara cut --help'.\n"};
    };
    const std::vector<Row> rows{
        {{"--version"}, 0, "", false, "sonkara " SONKARA_VERSION "\n"},
        // Each form, on --from and --length.
        {{"cut", in, "--from", "1500", "--length", "500", "-o", out}, 0, "", false, "", 1500, 500},
        {{"cut", in, "--from", "1.5s", "--length", "0.25s", "-o", out},
         0,
         "",
         false,
         "",
         1500,
         250},
        {{"cut", in, "--from", "2s", "--length", "0.125s", "-o", out}, 0, "", false, "", 2000, 125},
        {{"cut", in, "--from", "250ms", "--length", "1000ms", "-o", out},
         0,
         "",
         false,
         "",
         250,
         1000},
        {{"cut", in, "--from", "0:01.5", "--length", "0:00.75", "-o", out},
         0,
         "",
         false,
         "",
         1500,
         750},
        {{"cut", in, "--from", "0:02", "--length", "0:00.5", "-o", out},
         0,
         "",
         false,
         "",
         2000,
         500},
        {{"cut", in, "--from", "0:00:01.250", "--length", "0:00:00.5", "-o", out},
         0,
         "",
         false,
         "",
         1250,
         500},
        {{"cut", in, "--from=0:00:00.001", "--length=1s", "-o", out}, 0, "", false, "", 1, 1000},
        // Bad syntax: status 2 and the accepted forms.
        bad("--from", "1.5"),
        bad("--from", "1,5s"),
        bad("--from", "1.2345s"),
        bad("--from", "0:60"),
        bad("--from", "1:60:00"),
        bad("--from", "1:2:3:4"),
        bad("--from", "-1"),
        bad("--from", "ms"),
        bad("--length", "abc"),
        bad("--length", "2.5ms"),
        {{"cut", in, "--length", "0s", "-o", out},
         2,
         "sonkara: --length must be longer than 0 (0 ms)\n",
         true},
        {{"play", in, "--from", "1s", "--to", "0:01"},
         2,
         "sonkara: --to must come after --from\n",
         true},
        // Standard input as IN, for each command that reads a sound.
        {{"info", "-"}, 0, "", false, "event FileInfo 8000 16 1 3 24000\n= 0\n", -1, -1, wavText},
        {{"cut", "-", "--from", "1s", "--length", "0:00.5", "-o", out},
         0,
         "",
         false,
         "",
         1000,
         500,
         wavText},
        {{"cut", "-", "--from", "3s", "-o", out},
         1,
         "sonkara: --from 3000 is at or past the end of - (3000 ms)\n",
         false,
         "",
         -1,
         -1,
         wavText},
        {{"play", "-", "--to", "100ms"},
         0,
         "",
         false,
         "",
         -1,
         -1,
         wavText,
         {{"SONKARA_AUDIO_DRIVER", "null"}}},

    };
    for (const auto& row : rows)
        check(row, out);
}

TEST(CommandTable, EachFailureToReadGivesItsCause) {
    TempDir dir;
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
        return dir.file(name);
    };
    std::filesystem::create_directory(dir.file("folder.wav"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.wav").c_str(), 0600), 0);
    const std::string flac =
        write("flac.wav", std::string("fLaC\0\0\0\x22", 8) + std::string(40, 'x'));
    const std::string ogg = write("ogg.wav", "OggS" + std::string(40, '\0'));
    const std::string id3 = write("id3.wav", "ID3\x04" + std::string(40, '\0'));
    const std::string mp3 = write("mp3.wav", "\xFF\xFB\x90\x64" + std::string(40, '\0'));
    const std::string junk = write("junk.wav", std::string(64, 'j'));
    const std::string empty = write("empty.wav", "");
    // A file the process may not read, even as root: proc's write-only sysctl files.
    std::string unreadable = "/proc/sys/vm/compact_memory";
    if (!std::filesystem::exists(unreadable)) {
        ASSERT_NE(::geteuid(), 0u) << "no file here that root cannot read";
        unreadable = write("locked.wav", std::string(64, 'j'));
        ::chmod(unreadable.c_str(), 0);
    }
    const std::string notFound = "File not found (error 53): ";
    const std::string pastEnd = "Input past end of file (error 62): ";
    const std::vector<std::pair<std::string, std::string>> cases{
        {dir.file("missing.wav"), notFound + "No such file or directory"},
        {dir.file("missing/a.wav"), notFound + "No such file or directory"},
        {flac + "/a.wav", notFound + "Not a directory"},
        {dir.file("folder.wav"), notFound + "Is a directory"},
        {dir.file("fifo.wav"), notFound + "Not a regular file"},
        {unreadable, notFound + "Permission denied"},
        {flac, pastEnd + "not a RIFF/WAVE file (it looks like FLAC)"},
        {ogg, pastEnd + "not a RIFF/WAVE file (it looks like Ogg)"},
        {id3, pastEnd + "not a RIFF/WAVE file (it looks like MP3 (an ID3 tag))"},
        {mp3, pastEnd + "not a RIFF/WAVE file (it looks like MP3)"},
        {junk, pastEnd + "not a RIFF/WAVE file"},
        {empty, pastEnd + "not a RIFF/WAVE file (it is empty)"},
    };
    for (const auto& [file, why] : cases) {
        SCOPED_TRACE(file);
        const HostResult r = runHost({"render", file, "-o", dir.file("r.png")});
        EXPECT_EQ(r.status, 1);
        // The control's own text and number stay; the cause follows them.
        const std::string tail = why.substr(why.find("): ") + 3);
        // Our line is the last; libmpg123 (through libsndfile) prints its own notes on an
        // MP3 it cannot parse before it, which is that decoder's to keep quiet.
        const std::size_t from = r.err.rfind('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0);
        const std::string line = from == std::string::npos ? r.err : r.err.substr(from + 1);
        EXPECT_EQ(line.substr(0, ("sonkara: " + file + ": ").size()), "sonkara: " + file + ": ");
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size() + 1)), tail + "\n")
            << r.err;
        if (file != mp3) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    // A whole line: the control's own text and number, then the cause.
    EXPECT_EQ(runHost({"info", dir.file("missing.wav")}).err,
              "sonkara: " + dir.file("missing.wav") + ": " + notFound +
                  "No such file or directory\n");
    // Standard input that is not a sound is named "-".
    HostOptions text;
    text.input = "plain text, not a sound\n";
    const HostResult in = runHost({"info", "-"}, text);
    EXPECT_EQ(in.status, 1);
    EXPECT_EQ(in.err.rfind("sonkara: -: ", 0), 0u) << in.err;
    const std::string tail = ": not a RIFF/WAVE file\n";
    EXPECT_EQ(in.err.substr(in.err.size() - tail.size()), tail) << in.err;
}

// ALSA's own configuration, standing alone: a default that plays nothing and a device on
// a card that is not there.
std::string alsaConfig(const std::string& dir) {
    const std::string path = dir + "/asoundrc";
    std::ofstream(path)
        << "pcm.!default {\n type null\n hint { show on description \"Quiet\" }\n}\n"
           "pcm.gone {\n type hw\n card 99\n hint { show on description "
           "\"Missing card\" }\n}\n";
    return path;
}

TEST(CommandTable, DevicesSayWhichOpenAndWhyNot) {
    TempDir dir;
    const std::string config = alsaConfig(dir.path());
    const HostResult r = runHost({"devices"}, withEnv({{"ALSA_CONFIG_PATH", config}}));
    EXPECT_EQ(r.status, 0);
    // The default output once: -1 opens the same PCM as device 0.
    EXPECT_EQ(r.out, "0\tdefault\tQuiet\tok\n"
                     "1\tgone\tMissing card\tInvalid card index 99: Invalid argument\n");
    EXPECT_EQ(r.err, ""); // ALSA's own lines stay off the terminal
    const HostResult verbose =
        runHost({"devices", "--verbose"}, withEnv({{"ALSA_CONFIG_PATH", config}}));
    EXPECT_EQ(verbose.out, r.out);
    EXPECT_NE(verbose.err.find("ALSA lib "), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("Invalid card index 99"), std::string::npos) << verbose.err;
}

TEST(CommandTable, NoDeviceThatOpensIsOneLineWithALSAsReason) {
    TempDir dir;
    const std::string a = dir.file("a.wav");
    writeFile(a, pcmWav(1, 8000, 8, pattern(8000)));
    const std::string config = dir.file("gone.asoundrc");
    std::ofstream(config) << "pcm.!default {\n type hw\n card 99\n}\n";
    const auto env = withEnv({{"ALSA_CONFIG_PATH", config}});
    const HostResult r = runHost({"play", a}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "sonkara: no audio output device could be opened (ALSA: Invalid card index 99: "
              "Invalid argument)\n");
    const HostResult verbose = runHost({"play", a, "--verbose"}, env);
    EXPECT_EQ(verbose.status, 1);
    EXPECT_NE(verbose.err.find("ALSA lib "), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("sonkara: no audio output device could be opened"),
              std::string::npos);
    const HostResult devices = runHost({"devices"}, env);
    EXPECT_EQ(devices.out, "0\tdefault\tDefault output\tInvalid card index 99: Invalid argument\n");
}

} // namespace
