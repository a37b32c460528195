// WAV files that other programs write, and hand-built ones that show each way a reader can
// go wrong, through the real binary: what `info` reports, and what `cut` writes, frame by
// frame against sox's decoding of the source (ffmpeg's where sox refuses the file, as it does
// samples narrower than their container, or reads it wrong).
#include "Platform/base/LittleEndian.h"
#include "Platform/base/WaveFormat.h"
#include "tests/acm/SoxTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"
#include "tests/tools/HostProcess.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <unistd.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes capture(const std::string& command) {
    Bytes out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.insert(out.end(), buf, buf + n);
        ::pclose(p);
    }
    return out;
}

bool haveFfmpeg() {
    static const bool present = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    return present;
}

Bytes noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(random());
    return b;
}

// Who decodes a file for the comparison.
enum class Judge {
    Sox,
    Ffmpeg,
    // Neither reads 24 bits in a 4-byte container under tag 1 (sox takes them as packed
    // 24-bit samples, ffmpeg as float): the data chunk's containers as sox reads them raw.
    RawContainer32,
};

// The file's frames as 32-bit samples, as the judge decodes them.
Bytes decode32(Judge judge, const std::string& path, unsigned channels, unsigned rate) {
    switch (judge) {
    case Judge::Sox:
        return capture("sox -D '" + path + "' -t raw -e signed -b 32 -");
    case Judge::Ffmpeg:
        return capture("ffmpeg -v error -i '" + path + "' -f s32le -");
    case Judge::RawContainer32: {
        const std::string raw = path + ".data";
        writeFile(raw, splitWav(readFile(path)).data);
        return capture("sox -D -t raw -e signed -b 32 -c " + std::to_string(channels) + " -r " +
                       std::to_string(rate) + " '" + raw + "' -t raw -e signed -b 32 -");
    }
    }
    return {};
}

// A small RF64 file: its sizes stand in "ds64", the RIFF and data size fields are -1.
Bytes rf64(const Bytes& fmt, const Bytes& data, std::uint64_t frames) {
    Bytes ds64(28, 0);
    const std::uint64_t riff =
        4 + (8 + 28) + (8 + fmt.size()) + (8 + data.size() + data.size() % 2);
    for (int i = 0; i < 8; ++i) {
        ds64[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
        ds64[static_cast<std::size_t>(8 + i)] =
            static_cast<std::uint8_t>(std::uint64_t{data.size()} >> (8 * i));
        ds64[static_cast<std::size_t>(16 + i)] = static_cast<std::uint8_t>(frames >> (8 * i));
    }
    Bytes f = WavBuilder().chunk("ds64", ds64).chunk("fmt ", fmt).data(data, 0xFFFFFFFF).bytes();
    std::memcpy(f.data(), "RF64", 4);
    writeLE32(f.data() + 4, 0xFFFFFFFF);
    return f;
}

Bytes pcmFmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
             std::uint16_t align, const Bytes& extra = {}) {
    Bytes f = formatRecord(tag, channels, rate, bits, align, extra);
    if (extra.empty())
        f.resize(16);
    return f;
}

// ffmpeg's MS ADPCM of a sine, with the header's byte rate as `byteRate` says: < 0 keeps
// ffmpeg's own (16000 whatever the rate and channels: not the blocks' rate).
bool ffmpegMsAdpcm(const std::string& path, unsigned channels, std::int64_t byteRate) {
    if (std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -ac " +
                     std::to_string(channels) + " -c:a adpcm_ms '" + path + "'")
                        .c_str()) != 0)
        return false;
    if (byteRate >= 0) {
        Bytes f = readFile(path);
        writeLE32(f.data() + 28, static_cast<std::uint32_t>(byteRate)); // fmt at 20
        writeFile(path, f);
    }
    return true;
}

struct ReadCase {
    const char* name;
    Judge judge;
    bool ffmpegMade;                              // the source comes from ffmpeg
    std::function<bool(const std::string&)> make; // writes the source; false: cannot here
    unsigned rate, bits, channels;                // what FileInfo reports
    std::vector<std::string> range;               // the cut's --from and --length
    std::uint32_t from, length;                   // the same, in ms (length 0: to the end)
    bool keepsRecord; // the saved file has the source's own fmt chunk, bit for bit
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

auto written(Bytes bytes) {
    return [bytes](const std::string& path) {
        writeFile(path, bytes);
        return true;
    };
}

// 20 significant bits in 24-bit containers (the low 4 bits zero, as writers leave them).
Bytes samples20in24(std::size_t frames, unsigned channels, unsigned seed) {
    Bytes b = noise(frames * channels * 3, seed);
    for (std::size_t i = 0; i < b.size(); i += 3)
        b[i] &= 0xF0;
    return b;
}

const ReadCase kCases[] = {
    {"ms_adpcm_mono_from_ffmpeg_byte_rate_0",
     Judge::Sox,
     true,
     [](const std::string& p) { return ffmpegMsAdpcm(p, 1, 0); },
     44100,
     4,
     1,
     {"--from", "250", "--length", "500"},
     250,
     500,
     false},
    {"ms_adpcm_stereo_from_ffmpeg_own_byte_rate",
     Judge::Sox,
     true,
     [](const std::string& p) { return ffmpegMsAdpcm(p, 2, -1); },
     44100,
     4,
     2,
     {"--from", "600", "--length", "300"},
     600,
     300,
     false},
    {"ms_adpcm_stereo_byte_rate_0_whole",
     Judge::Sox,
     true,
     [](const std::string& p) { return ffmpegMsAdpcm(p, 2, 0); },
     44100,
     4,
     2,
     {},
     0,
     0,
     false},
    {"extensible_20_in_24_mask_3",
     Judge::Ffmpeg,
     false,
     written(WavBuilder()
                 .fmtRaw(WAVE_FORMAT_EXTENSIBLE, 2, 8000, 48000, 6, 24,
                         extensibleExtra(20, WAVE_FORMAT_PCM, 0x3))
                 .data(samples20in24(3000, 2, 1))
                 .bytes()),
     8000,
     24,
     2,
     {"--from", "100", "--length", "200"},
     100,
     200,
     true},
    {"extensible_12_in_16_centre",
     Judge::Ffmpeg,
     false,
     written(WavBuilder()
                 .fmtRaw(WAVE_FORMAT_EXTENSIBLE, 1, 11025, 22050, 2, 16,
                         extensibleExtra(12, WAVE_FORMAT_PCM, 0x4))
                 .data(noise(2 * 5000, 2))
                 .bytes()),
     11025,
     16,
     1,
     {},
     0,
     0,
     true},
    {"extensible_24_in_32_mask_3",
     Judge::Ffmpeg,
     false,
     written(WavBuilder()
                 .fmtRaw(WAVE_FORMAT_EXTENSIBLE, 2, 8000, 64000, 8, 32,
                         extensibleExtra(24, WAVE_FORMAT_PCM, 0x3))
                 .data(noise(8 * 2000, 3))
                 .bytes()),
     8000,
     32,
     2,
     {"--from", "50"},
     50,
     0,
     true},
    {"pcm_20_bits_in_24",
     Judge::Ffmpeg,
     false,
     written(WavBuilder()
                 .fmtRaw(WAVE_FORMAT_PCM, 2, 8000, 48000, 6, 20)
                 .data(samples20in24(2000, 2, 4))
                 .bytes()),
     8000,
     20,
     2,
     {"--from", "20", "--length", "100"},
     20,
     100,
     true},
    {"pcm_24_bits_in_4_bytes",
     Judge::RawContainer32,
     false,
     written(WavBuilder()
                 .fmtRaw(WAVE_FORMAT_PCM, 2, 8000, 64000, 8, 24)
                 .data(noise(8 * 2000, 5))
                 .bytes()),
     8000,
     24,
     2,
     {"--from", "30", "--length", "100"},
     30,
     100,
     true},
    {"odd_data_8_bit",
     Judge::Sox,
     false,
     written(WavBuilder().fmt(WAVE_FORMAT_PCM, 1, 8000, 8).data(noise(1001, 6)).bytes()),
     8000,
     8,
     1,
     {},
     0,
     0,
     false},
    {"odd_data_cut_short",
     Judge::Sox,
     false,
     written(WavBuilder().fmt(WAVE_FORMAT_PCM, 1, 11025, 8).data(noise(4001, 7)).bytes()),
     11025,
     8,
     1,
     {"--from", "10", "--length", "3"},
     10,
     3,
     false},
    // A LIST whose text holds the word "data" with a size behind it, before the data chunk:
    // the byte scan took it for the data chunk.
    {"data_word_inside_list",
     Judge::Sox,
     false,
     written(WavBuilder()
                 .fmt(WAVE_FORMAT_PCM, 2, 44100, 16)
                 .chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'C', 'M',  'T', 8, 0,
                                 0,   0,   'd', 'a', 't', 'a', 0x10, 0,   0, 0})
                 .data(noise(4 * 4410, 8))
                 .bytes()),
     44100,
     16,
     2,
     {"--from", "25", "--length", "50"},
     25,
     50,
     false},
    // A chunk after the data is not sound.
    {"chunk_after_data",
     Judge::Sox,
     false,
     written(WavBuilder()
                 .fmt(WAVE_FORMAT_PCM, 1, 8000, 16)
                 .data(noise(2 * 1600, 9))
                 .chunk("LIST", noise(300, 10))
                 .bytes()),
     8000,
     16,
     1,
     {"--from", "150"},
     150,
     0,
     false},
    {"rf64_hand_built",
     Judge::Sox,
     false,
     written(rf64(pcmFmt(WAVE_FORMAT_PCM, 2, 8000, 16, 4), noise(4 * 3000, 11), 3000)),
     8000,
     16,
     2,
     {"--from", "100", "--length", "200"},
     100,
     200,
     false},
    {"rf64_from_ffmpeg",
     Judge::Sox,
     true,
     [](const std::string& p) {
         return std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=300:duration=0.5 "
                             "-ar 8000 -rf64 always '" +
                             p + "'")
                                .c_str()) == 0;
     },
     8000,
     16,
     1,
     {"--from", "100"},
     100,
     0,
     false},
};

class ReadingFiles : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingFiles, InfoAndCutAgreeWithTheReferenceDecoder) {
    const ReadCase& c = GetParam();
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    if ((c.judge == Judge::Ffmpeg || c.ffmpegMade) && !haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    ASSERT_TRUE(c.make(in));

    const Bytes source = decode32(c.judge, in, c.channels, c.rate);
    const std::size_t frameBytes = 4u * c.channels;
    ASSERT_GT(source.size(), 0u);
    ASSERT_EQ(source.size() % frameBytes, 0u);
    const std::size_t total = source.size() / frameBytes;

    // info: the judge's frame count, whole seconds rounded half to even.
    const HostResult info = runHost({"info", in});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto whole = static_cast<long>(std::nearbyint(static_cast<double>(total) / c.rate));
    EXPECT_EQ(info.out, "event FileInfo " + std::to_string(c.rate) + " " + std::to_string(c.bits) +
                            " " + std::to_string(c.channels) + " " + std::to_string(whole) + " " +
                            std::to_string(total) + "\n= 0\n");

    std::vector<std::string> args{"cut", in, "-o", out};
    args.insert(args.end(), c.range.begin(), c.range.end());
    const HostResult cut = runHost(args);
    ASSERT_EQ(cut.status, 0) << cut.err;

    // The saved file's chunks fill it exactly, an odd one with its pad byte, and the RIFF
    // size counts them all.
    const Bytes file = readFile(out);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(readLE32(file.data() + 4), file.size() - 8);
    std::size_t walked = 12;
    for (const WavChunk& chunk : chunksOf(file))
        walked += 8 + chunk.body.size() + chunk.body.size() % 2;
    EXPECT_EQ(walked, file.size());
    if (c.keepsRecord) {
        // The source's record; a 16-byte one gains the cbSize of 0 that says it has no more.
        const Bytes own = splitWav(readFile(in)).fmt;
        Bytes expected = own;
        if (expected.size() == 16)
            expected.resize(18, 0);
        EXPECT_EQ(splitWav(file).fmt, expected);
    }

    // Frame for frame the stretch of the source, as the judge decodes both.
    const std::size_t first = std::size_t{c.from} * c.rate / 1000;
    std::size_t frames = total - first;
    if (c.length > 0) {
        const std::size_t n = std::size_t{c.length} * c.rate;
        frames = std::min(frames,
                          n / 1000 + (n % 1000 > 500 || (n % 1000 == 500 && (n / 1000) % 2 == 1)));
    }
    const Bytes saved = decode32(c.judge, out, c.channels, c.rate);
    ASSERT_EQ(saved.size(), frames * frameBytes);
    const auto from = source.begin() + static_cast<std::ptrdiff_t>(first * frameBytes);
    const auto diff = std::mismatch(saved.begin(), saved.end(), from).first - saved.begin();
    EXPECT_EQ(static_cast<std::size_t>(diff), saved.size())
        << "first difference at frame " << diff / static_cast<std::ptrdiff_t>(frameBytes);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadingFiles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Depths in containers wider than their bits are played on the 16-bit scale: what reaches
// the device (ALSA's file plugin) is each sample's high 16 bits, as ffmpeg narrows them.
struct PlayCase {
    const char* name;
    Bytes file;
    const char* ffmpegInput; // how ffmpeg reads the data chunk
};

void PrintTo(const PlayCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayedDepths : public ::testing::TestWithParam<PlayCase> {};

TEST_P(PlayedDepths, ReachTheDeviceAsTheirHigh16Bits) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const PlayCase& c = GetParam();
    TempDir dir;
    const std::string in = dir.file("in.wav"), raw = dir.file("played.raw");
    writeFile(in, c.file);
    writeFile(dir.file("data.raw"), splitWav(c.file).data);
    const HostResult r =
        runHost({"play", in}, withEnv({{"SONKARA_AUDIO_DRIVER", "alsa"},
                                       {"ALSA_CONFIG_PATH", alsaRecorderConfig(dir.path(), raw)}}));
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes expected = capture("ffmpeg -v error " + std::string(c.ffmpegInput) + " -i '" +
                                   dir.file("data.raw") + "' -f s16le -");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(readFile(raw), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, PlayedDepths,
    ::testing::Values(PlayCase{"pcm_20_bits_in_24",
                               WavBuilder()
                                   .fmtRaw(WAVE_FORMAT_PCM, 2, 8000, 48000, 6, 20)
                                   .data(samples20in24(800, 2, 12))
                                   .bytes(),
                               "-f s24le -ac 2 -ar 8000"},
                      PlayCase{"pcm_24_bits_in_4_bytes",
                               WavBuilder()
                                   .fmtRaw(WAVE_FORMAT_PCM, 2, 8000, 64000, 8, 24)
                                   .data(noise(8 * 800, 13))
                                   .bytes(),
                               "-f s32le -ac 2 -ar 8000"},
                      PlayCase{"extensible_20_in_24",
                               WavBuilder()
                                   .fmtRaw(WAVE_FORMAT_EXTENSIBLE, 1, 8000, 24000, 3, 24,
                                           extensibleExtra(20, WAVE_FORMAT_PCM, 0x4))
                                   .data(samples20in24(800, 1, 14))
                                   .bytes(),
                               "-f s24le -ac 1 -ar 8000"}),
    [](const auto& info) { return std::string(info.param.name); });

// A source cut short while it plays has lost sound: the host hears of it through Err with
// the read error, and `sonkara play` fails, instead of ending as if it had all played.
TEST(ReadingFilesWhilePlaying, ASourceCutShortRaisesErrAndPlayFails) {
    TempDir dir;
    const std::string in = dir.file("long.wav");
    writeFile(in, pcmWav(2, 44100, 16, pattern(44100 * 4 * 10)));
    HostOptions o = withEnv({{"SONKARA_AUDIO_DRIVER", "null"}});
    o.terminal = true;
    bool cut = false;
    // Once playback shows its position, the file loses all but its first second.
    o.onErr = [&](pid_t, const std::string& shown) {
        if (!cut && shown.find("/ 0:10.0") != std::string::npos) {
            cut = ::truncate(in.c_str(), 44 + 44100 * 4) == 0;
        }
    };
    const HostResult r = runHost({"play", in}, o);
    ASSERT_TRUE(cut);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("sonkara: " + in + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Could not read file"), std::string::npos) << r.err;
}

// Header values that fit no signed field are refused: neither an event nor a line of the
// command line carries a negative number.
struct HostileCase {
    const char* name;
    Bytes file;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileHeaders : public ::testing::TestWithParam<HostileCase> {};

bool hasNegativeNumber(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '-' && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
            (i == 0 || text[i - 1] == ' ' || text[i - 1] == '('))
            return true;
    return false;
}

TEST_P(HostileHeaders, AreRefusedWithoutANegativeNumber) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const std::string in = dir.file("in.wav");
    writeFile(in, c.file);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", in},
          std::vector<std::string>{"cut", in, "-o", dir.file("out.wav"), "--from", "10"}}) {
        const HostResult r = runHost(args);
        EXPECT_EQ(r.status, 1) << args[0] << ": " << r.out << r.err;
        EXPECT_FALSE(hasNegativeNumber(r.out)) << r.out;
        EXPECT_FALSE(hasNegativeNumber(r.err)) << r.err;
        EXPECT_EQ(r.out.find("FileInfo"), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HostileHeaders,
    ::testing::Values(
        HostileCase{"block_align_65535", WavBuilder()
                                             .fmtRaw(WAVE_FORMAT_PCM, 2, 44100, 176400, 65535, 16)
                                             .data(noise(4 * 4410, 15))
                                             .bytes()},
        HostileCase{"rate_0xFFFFFFFF", WavBuilder()
                                           .fmtRaw(WAVE_FORMAT_PCM, 1, 0xFFFFFFFF, 2, 2, 16)
                                           .data(noise(2 * 4410, 16))
                                           .bytes()},
        HostileCase{"rate_2_pow_31", WavBuilder()
                                         .fmtRaw(WAVE_FORMAT_PCM, 1, 0x80000000, 2, 2, 16)
                                         .data(noise(2 * 4410, 17))
                                         .bytes()}),
    [](const auto& info) { return std::string(info.param.name); });

// An MS ADPCM file of one 65535-byte block opens and is counted as its short block decodes.
TEST(ReadingFilesBlocks, MsAdpcmWith65535ByteBlocksOpens) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    // 7 predictor pairs; samples a block 0 (the block's own count), a byte rate of 0.
    Bytes extra = {0, 0, 7, 0};
    const std::int16_t coefs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                      {240, 0}, {460, -208}, {392, -232}};
    for (const auto& pair : coefs)
        for (const std::int16_t v : pair) {
            extra.push_back(static_cast<std::uint8_t>(v));
            extra.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        }
    Bytes data = {0, 16, 0, 0, 0, 0, 0}; // predictor 0, delta 16, two samples of 0
    const Bytes nibbles = noise(17000, 18);
    data.insert(data.end(), nibbles.begin(), nibbles.end());
    writeFile(
        in,
        WavBuilder().fmtRaw(WAVE_FORMAT_ADPCM, 1, 44100, 0, 65535, 4, extra).data(data).bytes());
    const HostResult r = runHost({"info", in});
    ASSERT_EQ(r.status, 0) << r.err;
    // The short block: its two header samples and one per nibble.
    EXPECT_EQ(r.out, "event FileInfo 44100 4 1 1 34002\n= 0\n");
    const HostResult cut = runHost({"cut", in, "-o", dir.file("out.wav")});
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(splitWav(readFile(dir.file("out.wav"))).data.size(), 2u * 34002);
}

} // namespace

namespace {

// ffmpeg's MS ADPCM with a byte rate of 0 plays: the device gets sox's decoding of it.
TEST(ReadingFilesPlay, MsAdpcmWithAByteRateOf0PlaysAsSoxDecodesIt) {
    if (!haveSox() || !haveFfmpeg())
        GTEST_SKIP() << "sox or ffmpeg is not installed";
    TempDir dir;
    const std::string in = dir.file("ms.wav"), raw = dir.file("played.raw");
    ASSERT_TRUE(ffmpegMsAdpcm(in, 2, 0));
    const HostResult r =
        runHost({"play", in}, withEnv({{"SONKARA_AUDIO_DRIVER", "alsa"},
                                       {"ALSA_CONFIG_PATH", alsaRecorderConfig(dir.path(), raw)}}));
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes expected = capture("sox -D '" + in + "' -t raw -e signed -b 16 -");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(readFile(raw), expected);
}

// Huge files that are no WAV files, or only begin like one, are refused, not walked.
TEST(ReadingFilesHuge, ASparse5GBFileIsRefused) {
    TempDir dir;
    const std::string in = dir.file("huge.wav");
    for (const Bytes& head :
         {Bytes{}, WavBuilder().fmt(WAVE_FORMAT_PCM, 2, 44100, 16).bytes(0xFFFFFFF0)}) {
        writeFile(in, head);
        ASSERT_EQ(::truncate(in.c_str(), std::int64_t{5} << 30), 0);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", in},
              std::vector<std::string>{"cut", in, "-o", dir.file("out.wav")}}) {
            const HostResult r = runHost(args);
            EXPECT_EQ(r.status, 1) << args[0] << ": " << r.out << r.err;
            EXPECT_EQ(r.out.find("FileInfo"), std::string::npos) << r.out;
        }
    }
}

} // namespace

namespace {

// An IMA ADPCM file of one 65532-byte block opens too, counted as its short block decodes.
TEST(ReadingFilesBlocks, ImaAdpcmWith65532ByteBlocksOpens) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    // Samples a block as the block size gives them, a byte rate of 0.
    const std::uint16_t perBlock = static_cast<std::uint16_t>((65532 / 4 - 1) * 8 + 1);
    Bytes data = {0, 0, 0, 0}; // predictor 0, step index 0
    const Bytes nibbles = noise(17000, 19);
    data.insert(data.end(), nibbles.begin(), nibbles.end());
    writeFile(in, WavBuilder()
                      .fmtRaw(WAVE_FORMAT_IMA_ADPCM, 1, 44100, 0, 65532, 4,
                              {static_cast<std::uint8_t>(perBlock),
                               static_cast<std::uint8_t>(perBlock >> 8)})
                      .data(data)
                      .bytes());
    const HostResult r = runHost({"info", in});
    ASSERT_EQ(r.status, 0) << r.err;
    // The short block: its header sample and 8 for each 4 bytes after it.
    EXPECT_EQ(r.out, "event FileInfo 44100 4 1 1 34001\n= 0\n");
    const HostResult cut = runHost({"cut", in, "-o", dir.file("out.wav")});
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(splitWav(readFile(dir.file("out.wav"))).data.size(), 2u * 34001);
}

} // namespace
