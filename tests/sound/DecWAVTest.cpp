#include "Control/sound/DecWAV.h"

#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonkara {
namespace {

using test::WavBuilder;
using Bytes = std::vector<std::uint8_t>;

Bytes ramp(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i);
    return b;
}

class DecWAVTest : public ::testing::Test {
protected:
    // Writes `bytes` and opens it; the test fails when the decoder refuses it.
    void open(const Bytes& bytes) {
        test::writeFile(path, bytes);
        ASSERT_EQ(dec.OpenSource(path), SOUND_OK);
    }

    test::TempDir dir;
    std::string path = dir.file("t.wav");
    DecWAV dec;
};

TEST_F(DecWAVTest, CanonicalFileFacts) {
    open(test::pcmWav(2, 44100, 16, ramp(400)));
    EXPECT_EQ(dec.fmtChunk().Start, 20);
    EXPECT_EQ(dec.fmtChunk().Size, 16);
    EXPECT_EQ(dec.dataChunk().Start, 44);
    EXPECT_EQ(dec.format().cbSize, 0);
    EXPECT_EQ(&dec.info(), static_cast<cSoundInf*>(&dec));
    EXPECT_EQ(dec.Extensions(), std::vector<std::string>{"wav"});
    EXPECT_TRUE(dec.Seekable());
    EXPECT_FALSE(dec.Force16Bit());
    EXPECT_EQ(dec.samplerate(), 44100);
    EXPECT_EQ(dec.channels(), 2);
    EXPECT_EQ(dec.bitspersample(), 16);
    EXPECT_EQ(dec.Bitrate(), 176400 * 8);
    EXPECT_EQ(dec.Duration(), 2); // 400 / 176400 s = 2.27 ms
    EXPECT_EQ(dec.WFXSize(), 18u);
    EXPECT_EQ(readLE16(dec.WFXPointer() + 12), 4); // nBlockAlign
    EXPECT_FALSE(dec.EndOfStream());
}

TEST_F(DecWAVTest, FormatBytesKeepExtraBytesAndSurviveClose) {
    const Bytes extra = {0xAA, 0xBB, 0xCC, 0xDD};
    open(WavBuilder().fmtRaw(0x11, 1, 8000, 4055, 256, 4, extra).data(ramp(512)).bytes());
    ASSERT_EQ(dec.WFXSize(), 22u);
    const std::uint8_t* wfx = dec.WFXPointer();
    EXPECT_EQ(readLE16(wfx), 0x11); // any format tag is accepted
    EXPECT_EQ(readLE16(wfx + 16), 4);
    EXPECT_EQ(wfx[21], 0xDD);
    dec.CloseSource();
    EXPECT_EQ(dec.WFXPointer(), wfx);
    EXPECT_EQ(dec.samplerate(), 8000); // the last file's facts
    EXPECT_EQ(dec.Duration(), 126);    // 512 / 4055 s
}

TEST_F(DecWAVTest, ZeroBitsPerSampleReads16) {
    open(WavBuilder().fmtRaw(1, 1, 8000, 8000, 1, 0).data(ramp(8)).bytes());
    EXPECT_EQ(dec.bitspersample(), 16);
}

TEST_F(DecWAVTest, EmptyDataChunk) {
    open(WavBuilder().fmt(1, 2, 44100, 16).data({}).bytes());
    EXPECT_EQ(dec.Duration(), 0);
    EXPECT_TRUE(dec.EndOfStream());
    std::uint8_t buf[4];
    std::int32_t got = -9;
    EXPECT_EQ(dec.Read(buf, 4, got), SOUND_END_OF_DATA);
    EXPECT_EQ(got, 0);
}

struct ReadCase {
    const char* name;
    std::int32_t skip; // bytes read first (in one read)
    std::int32_t ask;
    std::int32_t got;
    eSoundResult result;
};

class DecWAVReadTest : public DecWAVTest, public ::testing::WithParamInterface<ReadCase> {};

// 200 sound bytes followed by a chunk whose bytes must never be handed out.
TEST_P(DecWAVReadTest, StopsAtTheEndOfTheData) {
    const auto& c = GetParam();
    open(WavBuilder().fmt(1, 1, 8000, 8).data(ramp(200)).chunk("LIST", Bytes(64, 0xEE)).bytes());
    Bytes buf(512, 0x55);
    std::int32_t got = 0;
    if (c.skip > 0) {
        Bytes skipped(static_cast<std::size_t>(c.skip));
        ASSERT_EQ(dec.Read(skipped.data(), c.skip, got), SOUND_OK);
    }
    EXPECT_EQ(dec.Read(buf.data(), c.ask, got), c.result);
    EXPECT_EQ(got, c.got);
    for (std::int32_t i = 0; i < c.got; ++i)
        ASSERT_EQ(buf[i], static_cast<std::uint8_t>(c.skip + i));
    EXPECT_EQ(buf[c.got], 0x55); // nothing written past the count
}

INSTANTIATE_TEST_SUITE_P(All, DecWAVReadTest,
                         ::testing::Values(ReadCase{"Whole", 0, 200, 200, SOUND_OK},
                                           ReadCase{"Part", 0, 50, 50, SOUND_OK},
                                           ReadCase{"Zero", 0, 0, 0, SOUND_OK},
                                           ReadCase{"ExactlyToEnd", 100, 100, 100, SOUND_OK},
                                           ReadCase{"PastEnd", 100, 150, 100, SOUND_END_OF_DATA},
                                           ReadCase{"AtEnd", 200, 10, 0, SOUND_END_OF_DATA}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DecWAVTest, ReadToEndThenEndOfStream) {
    open(test::pcmWav(1, 8000, 8, ramp(100)));
    Bytes buf(100);
    std::int32_t got = 0;
    EXPECT_EQ(dec.Read(buf.data(), 100, got), SOUND_OK);
    EXPECT_TRUE(dec.EndOfStream());
    EXPECT_EQ(dec.Read(buf.data(), 100, got), SOUND_END_OF_DATA);
    EXPECT_EQ(got, 0);
}

TEST_F(DecWAVTest, AFileCutShortAfterOpeningIsAFailedRead) {
    open(test::pcmWav(1, 8000, 8, ramp(1000)));
    Bytes buf(400);
    std::int32_t got = 0;
    ASSERT_EQ(dec.Read(buf.data(), 400, got), SOUND_OK);
    truncate(path.c_str(), 44 + 600);
    EXPECT_EQ(dec.Read(buf.data(), 400, got), SOUND_BAD_FILE);
    EXPECT_EQ(got, -1);
}

TEST_F(DecWAVTest, ReadWithoutFileLeavesCountAlone) {
    std::uint8_t b;
    std::int32_t got = 42;
    EXPECT_EQ(dec.Read(&b, 1, got), SOUND_BAD_FILE);
    EXPECT_EQ(got, 42);
    open(test::pcmWav(1, 8000, 8, ramp(10)));
    dec.CloseSource();
    EXPECT_EQ(dec.Read(&b, 1, got), SOUND_BAD_FILE);
    EXPECT_EQ(got, 42);
    EXPECT_FALSE(dec.EndOfStream());
}

TEST_F(DecWAVTest, BadReadArgumentsAreRefused) {
    open(test::pcmWav(1, 8000, 8, ramp(10)));
    std::int32_t got = 42;
    std::uint8_t b;
    EXPECT_EQ(dec.Read(&b, -1, got), SOUND_BAD_FILE);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(dec.Read(nullptr, 4, got), SOUND_BAD_FILE);
    EXPECT_EQ(dec.position(), 0); // nothing consumed
}

// The file ends before its "data" chunk does: the data ends with the file, so the read
// that meets the real end says so, and so does every one after it.
TEST_F(DecWAVTest, FileShorterThanItsDataChunkEndsTheStream) {
    WavBuilder().fmt(1, 1, 8000, 8).data(ramp(100), 1000).write(path);
    ASSERT_EQ(dec.OpenSource(path), SOUND_OK);
    EXPECT_EQ(dec.Duration(), 12); // 100 bytes, 12.5 ms
    Bytes buf(150);
    std::int32_t got = 0;
    EXPECT_EQ(dec.Read(buf.data(), 60, got), SOUND_OK);
    EXPECT_EQ(dec.Read(buf.data(), 60, got), SOUND_END_OF_DATA);
    EXPECT_EQ(got, 40);
    EXPECT_TRUE(dec.EndOfStream());
    EXPECT_EQ(dec.Read(buf.data(), 60, got), SOUND_END_OF_DATA);
    EXPECT_EQ(got, 0);
    eSeekMode mode = SEEK_BY_MILLISECONDS;
    EXPECT_EQ(dec.SeekTo(0, mode), SOUND_OK); // a seek back starts over
    EXPECT_FALSE(dec.EndOfStream());
    EXPECT_EQ(dec.Read(buf.data(), 60, got), SOUND_OK);
}

struct SeekCase {
    const char* name;
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint16_t bits;
    std::uint32_t byteRate;
    std::uint16_t blockAlign;
    std::size_t dataSize;
    std::int32_t before; // offset into the data before the seek
    eSeekMode mode;
    std::int32_t value;
    eSoundResult result;
    std::int32_t after; // offset into the data after it
};

void PrintTo(const SeekCase& c, std::ostream* os) {
    *os << c.name;
}

class DecWAVSeekTest : public DecWAVTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(DecWAVSeekTest, MovesToWholeFramesOrRefuses) {
    const auto& c = GetParam();
    open(WavBuilder()
             .fmtRaw(1, c.channels, c.rate, c.byteRate, c.blockAlign, c.bits)
             .data(Bytes(c.dataSize, 0))
             .bytes());
    if (c.before > 0) {
        Bytes skip(static_cast<std::size_t>(c.before));
        std::int32_t got = 0;
        dec.Read(skip.data(), c.before, got);
        ASSERT_EQ(got, c.before);
    }
    eSeekMode mode = c.mode;
    EXPECT_EQ(dec.SeekTo(c.value, mode), c.result);
    std::int32_t got = 0;
    const bool atEnd = static_cast<std::size_t>(c.after) >= c.dataSize;
    EXPECT_EQ(dec.EndOfStream(), atEnd);
    // The next read starts at the expected offset: it gets what is left of the data.
    Bytes rest(c.dataSize + 1);
    dec.Read(rest.data(), static_cast<std::int32_t>(rest.size()), got);
    EXPECT_EQ(got, static_cast<std::int32_t>(c.dataSize) - c.after);
}

constexpr std::size_t k2s = 2 * 176400;

INSTANTIATE_TEST_SUITE_P(
    All, DecWAVSeekTest,
    ::testing::Values(
        SeekCase{"OneSecond", 44100, 2, 16, 176400, 4, k2s, 0, SEEK_BY_MILLISECONDS, 1000, SOUND_OK,
                 176400},
        SeekCase{"PastDuration", 44100, 2, 16, 176400, 4, k2s, 400, SEEK_BY_MILLISECONDS, 2001,
                 SOUND_BAD_POSITION, 400},
        SeekCase{"AtDuration", 44100, 2, 16, 176400, 4, k2s, 0, SEEK_BY_MILLISECONDS, 2000,
                 SOUND_OK, static_cast<std::int32_t>(k2s)},
        SeekCase{"NegativeMs", 44100, 2, 16, 176400, 4, k2s, 400, SEEK_BY_MILLISECONDS, -1,
                 SOUND_BAD_POSITION, 400},
        SeekCase{"ZeroMs", 44100, 2, 16, 176400, 4, k2s, 400, SEEK_BY_MILLISECONDS, 0, SOUND_OK, 0},
        SeekCase{"MsRoundsHalfDown", 500, 1, 8, 500, 1, 1000, 10, SEEK_BY_MILLISECONDS, 1, SOUND_OK,
                 0}, // 0.5 byte -> 0
        SeekCase{"MsRoundsHalfUp", 500, 1, 8, 500, 1, 1000, 10, SEEK_BY_MILLISECONDS, 3, SOUND_OK,
                 2}, // 1.5 bytes -> 2
        SeekCase{"MsAlignsToFrame", 11025, 2, 16, 44100, 4, 44100, 0, SEEK_BY_MILLISECONDS, 1,
                 SOUND_OK, 44}, // 44.1 -> 44
        SeekCase{"MsAlignsDown", 11025, 2, 16, 44100, 4, 44100, 0, SEEK_BY_MILLISECONDS, 3,
                 SOUND_OK, 132}, // 132.3 -> 132
        SeekCase{"MsAlignsToThreeByteFrame", 8000, 3, 8, 25000, 3, 24000, 0, SEEK_BY_MILLISECONDS,
                 1, SOUND_OK, 24}, // 25 -> 24
        SeekCase{"PercentHalfOfTen", 1000, 2, 16, 4000, 4, 10, 0, SEEK_BY_PERCENT, 50, SOUND_OK,
                 4}, // 5 -> 4
        SeekCase{"PercentAll", 1000, 2, 16, 4000, 4, 400, 0, SEEK_BY_PERCENT, 100, SOUND_OK, 400},
        SeekCase{"PercentAllUnaligned", 1000, 2, 16, 4000, 4, 402, 0, SEEK_BY_PERCENT, 100,
                 SOUND_OK, 400},
        SeekCase{"PercentAbove", 1000, 2, 16, 4000, 4, 400, 8, SEEK_BY_PERCENT, 101,
                 SOUND_BAD_POSITION, 8},
        SeekCase{"PercentNegative", 1000, 2, 16, 4000, 4, 400, 8, SEEK_BY_PERCENT, -5,
                 SOUND_BAD_POSITION, 8},
        SeekCase{"PercentZero", 1000, 2, 16, 4000, 4, 400, 8, SEEK_BY_PERCENT, 0, SOUND_OK, 0},
        // Blocks reach every frame, where milliseconds at 44.1 kHz cannot.
        SeekCase{"OneBlock", 44100, 2, 16, 176400, 4, k2s, 400, SEEK_BY_BLOCKS, 1, SOUND_OK, 4},
        SeekCase{"BlocksOfACodec", 8000, 1, 4, 4055, 256, 256 * 5 + 100, 0, SEEK_BY_BLOCKS, 3,
                 SOUND_OK, 768},
        SeekCase{"BlocksToTheEnd", 1000, 2, 16, 4000, 4, 400, 8, SEEK_BY_BLOCKS, 100, SOUND_OK,
                 400},
        SeekCase{"BlocksPastTheEnd", 1000, 2, 16, 4000, 4, 400, 8, SEEK_BY_BLOCKS, 101,
                 SOUND_BAD_POSITION, 8},
        SeekCase{"NegativeBlocks", 1000, 2, 16, 4000, 4, 400, 8, SEEK_BY_BLOCKS, -1,
                 SOUND_BAD_POSITION, 8},
        SeekCase{"UnknownMode", 1000, 2, 16, 4000, 4, 400, 8, static_cast<eSeekMode>(7), 0,
                 SOUND_BAD_POSITION, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DecWAVTest, PositionFollowsTheSeek) {
    open(test::pcmWav(2, 44100, 16, Bytes(2 * 176400, 0)));
    eSeekMode mode = SEEK_BY_MILLISECONDS;
    ASSERT_EQ(dec.SeekTo(1000, mode), SOUND_OK);
    EXPECT_EQ(dec.position(), 1000);
    EXPECT_EQ(mode, SEEK_BY_MILLISECONDS);
    EXPECT_EQ(dec.SeekTo(dec.Duration() + 1, mode), SOUND_BAD_POSITION);
    EXPECT_EQ(dec.position(), 1000);
}

TEST_F(DecWAVTest, SeekWithoutFileDoesNothing) {
    eSeekMode mode = SEEK_BY_PERCENT;
    EXPECT_EQ(dec.SeekTo(500, mode), SOUND_OK); // out of range, yet 0: nothing is open
}

struct ClosedPositionCase {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::int32_t position;
};

class DecWAVClosedTest : public DecWAVTest,
                         public ::testing::WithParamInterface<ClosedPositionCase> {};

// Closed, the position query fails (-1), so position reads (-1 - 44) / rate * 1000.
TEST_P(DecWAVClosedTest, PositionAfterClose) {
    const auto& c = GetParam();
    open(test::pcmWav(c.channels, c.rate, c.bits, Bytes(64, 0)));
    EXPECT_EQ(dec.CloseSource(), 0);
    EXPECT_EQ(dec.position(), c.position);
    EXPECT_FALSE(dec.EndOfStream());
    EXPECT_EQ(dec.CloseSource(), 0); // twice is harmless
}

INSTANTIATE_TEST_SUITE_P(All, DecWAVClosedTest,
                         ::testing::Values(ClosedPositionCase{2, 44100, 16, 0},
                                           ClosedPositionCase{1, 8000, 8, -6}));

TEST_F(DecWAVTest, NeverOpenedAnswersZeros) {
    EXPECT_EQ(dec.position(), 0);
    EXPECT_EQ(dec.Duration(), 0);
    EXPECT_EQ(dec.Bitrate(), 0);
    EXPECT_EQ(dec.WFXSize(), 18u);
    EXPECT_NE(dec.WFXPointer(), nullptr);
}

TEST_F(DecWAVTest, UnusablePathsAreBadFiles) {
    ::mkdir(dir.file("d.wav").c_str(), 0755);
    ::mkfifo(dir.file("p.wav").c_str(), 0644);
    EXPECT_EQ(dec.OpenSource(dir.file("missing.wav")), SOUND_BAD_FILE);
    EXPECT_EQ(dec.OpenSource(dir.file("d.wav")), SOUND_BAD_FILE);
    EXPECT_EQ(dec.OpenSource(dir.file("p.wav")), SOUND_BAD_FILE); // no hang on a FIFO
    EXPECT_EQ(dec.OpenSource("/dev/zero"), SOUND_BAD_FILE);
    EXPECT_EQ(dec.OpenSource(""), SOUND_BAD_FILE);
}

TEST_F(DecWAVTest, HiddenFilesOpen) {
    test::writeFile(dir.file(".h.wav"), test::pcmWav(1, 8000, 8, ramp(8)));
    EXPECT_EQ(dec.OpenSource(dir.file(".h.wav")), SOUND_OK);
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (d && ::readdir(d))
        ++n;
    if (d)
        ::closedir(d);
    return n;
}

TEST_F(DecWAVTest, ReopeningNeverLeaksAHandle) {
    test::writeFile(path, test::pcmWav(1, 8000, 8, ramp(8)));
    const std::size_t before = openDescriptors();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(dec.OpenSource(path), SOUND_OK); // no CloseSource in between
    dec.CloseSource();
    EXPECT_EQ(openDescriptors(), before);
}

// A refused file leaves the previous format in place (its address included), so the
// timing members never divide by a zero rate.
TEST_F(DecWAVTest, RefusedFileKeepsPreviousFormat) {
    open(test::pcmWav(2, 44100, 16, Bytes(176400, 0)));
    dec.CloseSource();
    const std::uint8_t* wfx = dec.WFXPointer();
    const std::string bad = dir.file("bad.wav");
    WavBuilder().fmtRaw(1, 2, 44100, 0, 0, 16).data(Bytes(8, 0)).write(bad);
    EXPECT_EQ(dec.OpenSource(bad), SOUND_BAD_FILE);
    EXPECT_EQ(dec.WFXPointer(), wfx);
    EXPECT_EQ(dec.samplerate(), 44100);
    EXPECT_EQ(dec.Bitrate(), 176400 * 8);
    EXPECT_EQ(dec.Duration(), 0); // the new data chunk (8 bytes) at the old rate
}

} // namespace
} // namespace sonkara

namespace sonkara {
namespace {

Bytes msAdpcmExtra(std::uint16_t samplesPerBlock) {
    Bytes extra = {static_cast<std::uint8_t>(samplesPerBlock),
                   static_cast<std::uint8_t>(samplesPerBlock >> 8), 7, 0};
    const std::int16_t coefs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                      {240, 0}, {460, -208}, {392, -232}};
    for (const auto& pair : coefs)
        for (const std::int16_t v : pair) {
            extra.push_back(static_cast<std::uint8_t>(v));
            extra.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        }
    return extra;
}

// A block codec's times go by its blocks, whatever the header's byte rate says: 0 (as
// ffmpeg writes it) or a rate that is not the blocks' own.
TEST(DecWAVBlockTimes, ComeFromTheBlocksWhateverTheByteRate) {
    for (const std::uint32_t byteRate : {0u, 16000u, 4055u}) {
        SCOPED_TRACE(byteRate);
        test::TempDir dir;
        const std::string path = dir.file("ms.wav");
        // 8000 Hz mono, 256-byte blocks of 500 frames: 4096 bytes a second; 16 blocks hold
        // 8000 frames, one second.
        WavBuilder()
            .fmtRaw(WAVE_FORMAT_ADPCM, 1, 8000, byteRate, 256, 4, msAdpcmExtra(500))
            .data(ramp(16 * 256))
            .write(path);
        DecWAV dec;
        ASSERT_EQ(dec.OpenSource(path), SOUND_OK);
        EXPECT_EQ(dec.Duration(), 1000);
        EXPECT_EQ(dec.Bitrate(), 4096 * 8);
        eSeekMode ms = SEEK_BY_MILLISECONDS;
        ASSERT_EQ(dec.SeekTo(500, ms), SOUND_OK); // block 8, frame 4000
        EXPECT_EQ(dec.position(), 500);
        std::uint8_t b[4];
        std::int32_t got = 0;
        EXPECT_EQ(dec.Read(b, 4, got), SOUND_OK);
        EXPECT_EQ(got, 4);
        EXPECT_EQ(b[0], 0); // the first byte of block 8 (8 x 256 mod 256)
    }
}

// Values that the signed members could not hold are refused at open, so no member ever
// answers a negative rate, channel count or depth.
TEST(DecWAVHostile, FormatsWhoseValuesDoNotFitTheMembersAreRefused) {
    struct Case {
        const char* name;
        std::uint16_t channels;
        std::uint32_t rate, byteRate;
        std::uint16_t align, bits;
    } cases[] = {
        {"rate 2^31", 1, 0x80000000u, 2, 2, 16},
        {"rate 0", 1, 0, 2, 2, 16},
        {"channels 0", 0, 8000, 16000, 2, 16},
        {"channels 32768", 32768, 8000, 16000, 2, 16},
        {"bits 32768", 1, 8000, 16000, 2, 32768},
        {"bit rate past 32 bits", 1, 8000, 0x20000000u, 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.file("h.wav");
        WavBuilder()
            .fmtRaw(WAVE_FORMAT_PCM, c.channels, c.rate, c.byteRate, c.align, c.bits)
            .data(ramp(64))
            .write(path);
        DecWAV dec;
        EXPECT_EQ(dec.OpenSource(path), SOUND_BAD_FILE);
        EXPECT_GE(dec.samplerate(), 0);
        EXPECT_GE(dec.channels(), 0);
        EXPECT_GE(dec.bitspersample(), 0);
    }
}

// Reading several pieces at once (one readv) gives what reading each in turn gives: the
// same result, bytes, count and failure, and the same position after, at the end of the
// data chunk, at the end of a file shorter than its chunk, and on a file cut short since
// it was opened.
TEST(DecWAVPieces, ReadTogetherAsReadInTurn) {
    struct Case {
        const char* name;
        std::size_t data;     // bytes in the data chunk
        std::size_t declared; // its size as the header says (0: data)
        std::size_t skip;     // read first, with Read
        std::vector<std::int32_t> pieces;
        long cutTo = -1; // the file is cut to this length after opening
    };
    const Case cases[] = {
        {"inside the data", 1000, 0, 0, {100, 200, 300}},
        {"ending in the middle piece", 1000, 0, 500, {300, 300, 300}},
        {"ending on a piece's edge", 1000, 0, 400, {300, 300, 300}},
        {"empty pieces", 1000, 0, 0, {0, 8, 0, 8}},
        {"past the end already", 1000, 0, 1000, {10, 10}},
        {"a file shorter than its chunk", 100, 1000, 10, {50, 50, 50}},
        {"cut short inside the second piece", 1000, 0, 100, {200, 200, 200}, 44 + 450},
        {"cut short inside the first piece", 1000, 0, 100, {200, 200}, 44 + 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.file("p.wav");
        // A chunk after the data: the data chunk's end is not the file's.
        WavBuilder()
            .fmt(1, 1, 8000, 8)
            .data(ramp(c.data), c.declared ? static_cast<std::int64_t>(c.declared) : -1)
            .chunk("LIST", ramp(64))
            .write(path);
        DecWAV together, inTurn;
        ASSERT_EQ(together.OpenSource(path), SOUND_OK);
        ASSERT_EQ(inTurn.OpenSource(path), SOUND_OK);
        Bytes first(c.skip + 1);
        std::int32_t got = 0;
        together.Read(first.data(), static_cast<std::int32_t>(c.skip), got);
        inTurn.Read(first.data(), static_cast<std::int32_t>(c.skip), got);
        if (c.cutTo >= 0) {
            ASSERT_EQ(truncate(path.c_str(), c.cutTo), 0);
        }
        auto read = [&](auto&& how) {
            std::vector<Bytes> buffers;
            std::vector<cSoundSTRM::Piece> pieces;
            for (const std::int32_t n : c.pieces)
                buffers.emplace_back(static_cast<std::size_t>(n) + 1, 0xEE);
            for (std::size_t i = 0; i < buffers.size(); ++i)
                pieces.push_back({buffers[i].data(), c.pieces[i]});
            std::int32_t n = -7;
            bool failed = false;
            const eSoundResult r = how(pieces, n, failed);
            return std::tuple{r, n, failed, buffers};
        };
        const auto a = read([&](auto& p, std::int32_t& n, bool& f) {
            return together.ReadPieces(p.data(), p.size(), n, f);
        });
        const auto b = read([&](auto& p, std::int32_t& n, bool& f) {
            return inTurn.cSoundSTRM::ReadPieces(p.data(), p.size(), n, f);
        });
        EXPECT_EQ(std::get<0>(a), std::get<0>(b));
        EXPECT_EQ(std::get<1>(a), std::get<1>(b));
        EXPECT_EQ(std::get<2>(a), std::get<2>(b));
        // The bytes counted are the same; a failed piece's own bytes are not counted.
        std::int32_t counted = std::get<1>(a);
        for (std::size_t i = 0; i < c.pieces.size() && counted > 0; ++i) {
            const std::int32_t n = std::min(counted, c.pieces[i]);
            EXPECT_TRUE(std::equal(std::get<3>(a)[i].begin(), std::get<3>(a)[i].begin() + n,
                                   std::get<3>(b)[i].begin()))
                << "piece " << i;
            counted -= n;
        }
        if (!std::get<2>(a)) { // a failed read leaves the position unknown on both
            EXPECT_EQ(together.position(), inTurn.position());
            EXPECT_EQ(together.EndOfStream(), inTurn.EndOfStream());
        }
    }
}

} // namespace
} // namespace sonkara
