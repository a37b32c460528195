/*
 * Checks how LocateChunk walks the chunks of a WAV file and whether DecWAV then accepts that file.
 * Most tests assemble bytes with WavBuilder, write them into a temporary directory, and compare
 * the offsets found with offsets worked out by hand. The layout table feeds one parameterized
 * test, which asks the free function and the decoder about the same file, so the two must agree.
 * Separate tests cover paths that are no regular files, sparse files past 2 and 4 GiB, and the
 * number of bytes read before a refusal. The last part checks the arithmetic of MakePCMFormat and
 * needs no file.
 */
#include "Control/sound/DecWAV.h"
#include "Control/sound/mdlMultimedia.h"

#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace sonkara {
namespace {

using mdlMultimedia::ChunkLocation;
using test::WavBuilder;
using Bytes = std::vector<std::uint8_t>;

// The parentheses matter: with braces, n would be taken as an element instead of the count.
Bytes zeros(std::size_t n) {
    return Bytes(n, 0);
}

// The common start of most layouts: 12 bytes of RIFF header, 8 of chunk header and 16 of format,
// so the next chunk header stands at 36 and its payload at 44. One frame is 2 channels of 16 bits,
// 4 bytes, which gives 176400 bytes a second.
WavBuilder pcmFmt() {
    return WavBuilder().fmt(WAVE_FORMAT_PCM, 2, 44100, 16);
}

// Overwrites the form type, which follows the 4-byte tag and the 4-byte RIFF size. The buffer must
// hold at least 12 bytes, and form must supply four characters; its terminator is not copied.
Bytes withForm(Bytes b, const char* form) {
    std::memcpy(b.data() + 8, form, 4);
    return b;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One file layout and what both LocateChunk and DecWAV must report for it.
struct LayoutCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // A function rather than the bytes themselves, so that a file image, up to 3000000 bytes of
    // samples, exists only while its own case runs.
    std::function<Bytes()> build;
    // Start is the file offset of the payload, just past the 8-byte chunk header, and Size the
    // payload bytes really present, without a pad byte. {0, 0} means not found.
    ChunkLocation fmt;
    ChunkLocation data;
    // Finding both chunks is not enough for SOUND_OK. In DurationBeyond32Bits, 3000000 bytes at 1
    // byte a second last 3000000000 ms, above the 32-bit limit of 2147483647. In
    // BitrateBeyond32Bits, 0x10000000 bytes a second times 8 is 2147483648 bits, one too many.
    eSoundResult open;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase. Without it a failing case would be shown as a dump of raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class ChunkLayoutTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    test::TempDir dir;
};

// Where the chunk search finds "fmt " and "data", and whether the decoder takes the file.
TEST_P(ChunkLayoutTest, FindsChunksAndOpens) {
    const auto& c = GetParam();
    const std::string path = dir.file("t.wav");
    test::writeFile(path, c.build());
    const ChunkLocation fmt = mdlMultimedia::LocateChunk(path, "fmt ");
    const ChunkLocation data = mdlMultimedia::LocateChunk(path, "data");
    EXPECT_EQ(fmt.Start, c.fmt.Start);
    EXPECT_EQ(fmt.Size, c.fmt.Size);
    EXPECT_EQ(data.Start, c.data.Start);
    EXPECT_EQ(data.Size, c.data.Size);

    DecWAV dec;
    EXPECT_EQ(dec.OpenSource(path), c.open);
    // The locations stay as found also when a later step refused the file.
    EXPECT_EQ(dec.fmtChunk().Start, c.fmt.Start);
    EXPECT_EQ(dec.dataChunk().Start, c.data.Start);
    EXPECT_EQ(dec.dataChunk().Size, c.data.Size);
    if (c.open == SOUND_OK) {
        EXPECT_EQ(dec.position(), 0);
        // A 16-byte fmt chunk ends before cbSize, yet callers read a whole WAVEFORMATEX of 18
        // bytes, so the decoder must offer at least that many.
        EXPECT_GE(dec.WFXSize(), std::size_t(c.fmt.Size < 18 ? 18 : c.fmt.Size));
    } else {
        std::uint8_t b;
        // An arbitrary non-zero start value: a refused Read must leave the count untouched, not
        // set it to 0.
        std::int32_t got = 77;
        EXPECT_EQ(dec.Read(&b, 1, got), SOUND_BAD_FILE); // nothing was left open
        EXPECT_EQ(got, 77);
    }
}

// Two whole frames of the pcmFmt format.
const Bytes k8 = {1, 2, 3, 4, 5, 6, 7, 8};

INSTANTIATE_TEST_SUITE_P(
    All, ChunkLayoutTest,
    ::testing::Values(
        LayoutCase{
            "Canonical", [] { return pcmFmt().data(k8).bytes(); }, {20, 16}, {44, 8}, SOUND_OK},
        LayoutCase{"DataBeforeFmt",
                   [] { return WavBuilder().data(k8).fmt(1, 2, 44100, 16).bytes(); },
                   {36, 16},
                   {20, 8},
                   SOUND_OK},
        LayoutCase{"ListBetween",
                   [] {
                       // The LIST payload of 10 bytes runs from 44 to 54, so the data header
                       // stands at 54 and its payload at 62.
                       return pcmFmt()
                           .chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 0, 0})
                           .data(k8)
                           .bytes();
                   },
                   {20, 16},
                   {62, 8},
                   SOUND_OK},
        LayoutCase{"OddChunkWithPad",
                   [] {
                       // Three bytes from 44 end at 47. Chunks start at even offsets, so one pad
                       // byte follows, and the data payload begins at 48 + 8 = 56.
                       return pcmFmt().chunk("junk", {9, 9, 9}).data(k8).bytes();
                   },
                   {20, 16},
                   {56, 8},
                   SOUND_OK},
        LayoutCase{"OddChunkMissingPad",
                   [] {
                       // Without the pad byte the data header stands at 47, but the walk goes on
                       // at 48. There it reads 'a', 't', 'a' and the low size byte 8 as an id; 8
                       // is not printable, so the walk ends.
                       return pcmFmt().chunk("junk", {9, 9, 9}, -1, false).data(zeros(8)).bytes();
                   },
                   {20, 16},
                   {0, 0},
                   SOUND_BAD_FILE},
        LayoutCase{"OddDataSize",
                   [] {
                       // The reported size stays 3: neither the pad byte nor the LIST chunk after
                       // it counts as sound.
                       return pcmFmt().data({1, 2, 3}).chunk("LIST", zeros(4)).bytes();
                   },
                   {20, 16},
                   {44, 3},
                   SOUND_OK},
        LayoutCase{"Fmt15Bytes",
                   [] { return WavBuilder().chunk("fmt ", zeros(15)).data(k8).bytes(); },
                   {20, 15},
                   {44, 8},
                   SOUND_BAD_FILE},
        LayoutCase{"Fmt18WithCbSize",
                   [] { return WavBuilder().fmt(1, 1, 8000, 8, true).data(k8).bytes(); },
                   {20, 18},
                   {46, 8},
                   SOUND_OK},
        LayoutCase{"FmtLargestAccepted",
                   [] {
                       // The 65535 extra bytes are the most that the 16-bit cbSize can state. The
                       // chunk is then 65553 bytes long, an odd number, hence the + 1 for the pad
                       // byte in the expected data offset.
                       return WavBuilder()
                           .fmtRaw(0x55, 2, 44100, 16000, 1, 0, zeros(65535))
                           .data(k8)
                           .bytes();
                   },
                   {20, 18 + 65535},
                   {20 + 18 + 65535 + 1 + 8, 8},
                   SOUND_OK},
        LayoutCase{"FmtTooLarge",
                   [] {
                       // One byte more than the largest accepted chunk. The length is now even, so
                       // no pad byte enters the data offset.
                       Bytes fmt = zeros(18 + 65536);
                       // Byte rate and block align are set because a zero in either is a reason
                       // for refusal of its own, and this case is to fail by size alone.
                       fmt[8] = 1;  // nAvgBytesPerSec
                       fmt[12] = 1; // nBlockAlign
                       return WavBuilder().chunk("fmt ", fmt).data(k8).bytes();
                   },
                   {20, 18 + 65536},
                   {20 + 18 + 65536 + 8, 8},
                   SOUND_BAD_FILE},
        LayoutCase{"NoData", [] { return pcmFmt().bytes(); }, {20, 16}, {0, 0}, SOUND_BAD_FILE},
        LayoutCase{
            "NoFmt", [] { return WavBuilder().data(k8).bytes(); }, {0, 0}, {20, 8}, SOUND_BAD_FILE},
        LayoutCase{"UpperCaseIdsDoNotMatch",
                   [] { return pcmFmt().chunk("DATA", k8).bytes(); },
                   {20, 16},
                   {0, 0},
                   SOUND_BAD_FILE},
        LayoutCase{"NotRiff",
                   [] {
                       Bytes b = pcmFmt().data(k8).bytes();
                       b[3] = 'X';
                       return b;
                   },
                   {0, 0},
                   {0, 0},
                   SOUND_BAD_FILE},
        LayoutCase{"OtherForm",
                   [] { return withForm(pcmFmt().data(k8).bytes(), "AVI "); },
                   {0, 0},
                   {0, 0},
                   SOUND_BAD_FILE},
        // The walk ends at the first id that is not printable text: no chunk lies behind it.
        LayoutCase{
            "UnprintableIdEndsTheWalk",
            [] { return pcmFmt().chunk(std::string("\x01") + "abc", zeros(4)).data(k8).bytes(); },
            {20, 16},
            {0, 0},
            SOUND_BAD_FILE},
        LayoutCase{"ZeroIdEndsTheWalk",
                   [] { return concat(pcmFmt().bytes(), zeros(64)); },
                   {20, 16},
                   {0, 0},
                   SOUND_BAD_FILE},
        // A "data" word inside a LIST is not the data chunk.
        LayoutCase{"DataWordInsideList",
                   [] {
                       // The LIST payload holds what looks like a data header at 52. The walk must
                       // step over the whole payload, from 44 to 56, and find the real chunk at
                       // 64.
                       return pcmFmt()
                           .chunk("LIST", {'I', 'N', 'F', 'O', 'd', 'a', 't', 'a', 4, 0, 0, 0})
                           .data(k8)
                           .bytes();
                   },
                   {20, 16},
                   {64, 8},
                   SOUND_OK},
        // RF64: the sizes of -1 stand in the first chunk, "ds64" (RIFF size, data size,
        // sample count, an empty table).
        LayoutCase{"Rf64",
                   [] {
                       Bytes ds64 = zeros(28);
                       // The RIFF size counts what follows the first 8 bytes: 4 for the form type,
                       // 36 for ds64, 24 for fmt and 16 for data, 80 in all. The fields are 64-bit
                       // little-endian, so setting the lowest byte is enough.
                       ds64[0] = 4 + 36 + 24 + 16;
                       ds64[8] = 8;
                       // Eight data bytes in frames of 4 make 2 samples per channel.
                       ds64[16] = 2;
                       Bytes b = WavBuilder()
                                     .chunk("ds64", ds64)
                                     .fmt(WAVE_FORMAT_PCM, 2, 44100, 16)
                                     .data(k8, 0xFFFFFFFF)
                                     .bytes(0xFFFFFFFF);
                       std::memcpy(b.data(), "RF64", 4);
                       return b;
                   },
                   {56, 16},
                   {80, 8},
                   SOUND_OK},
        LayoutCase{"Rf64WithoutDs64",
                   [] {
                       // Apart from the tag this is the canonical file, yet not even its fmt chunk
                       // may be reported.
                       Bytes b = pcmFmt().data(k8).bytes();
                       std::memcpy(b.data(), "RF64", 4);
                       return b;
                   },
                   {0, 0},
                   {0, 0},
                   SOUND_BAD_FILE},
        // Only a file that begins with its RIFF WAVE chunk is walked: whatever comes first
        // in any other file is not looked through for one.
        LayoutCase{"SecondRiffIsWave",
                   [] {
                       // A 16-byte "AVI " RIFF (holding a "data" chunk of its own) first.
                       const Bytes avi = withForm(WavBuilder().data(zeros(4)).bytes(), "AVI ");
                       return concat(avi, pcmFmt().data(k8).bytes());
                   },
                   {0, 0},
                   {0, 0},
                   SOUND_BAD_FILE},
        LayoutCase{"JunkBeforeRiff",
                   [] {
                       // A well-formed chunk of 3 bytes plus its pad byte, so the RIFF header
                       // behind it lies at the even offset 12.
                       const Bytes junk = {'J', 'U', 'N', 'K', 3, 0, 0, 0, 7, 7, 7, 0};
                       return concat(junk, pcmFmt().data(k8).bytes());
                   },
                   {0, 0},
                   {0, 0},
                   SOUND_BAD_FILE},
        LayoutCase{"DataOutsideRiffSize",
                   [] { return pcmFmt().data(k8).bytes(4 + 24); },
                   {20, 16},
                   {0, 0},
                   SOUND_BAD_FILE},
        LayoutCase{"RiffSizeBeyondFile",
                   [] { return pcmFmt().data(k8).bytes(0xFFFFFFF0); },
                   {20, 16},
                   {44, 8},
                   SOUND_OK},
        // A data chunk that runs past the end of the file ends with the file.
        LayoutCase{"DataLongerThanFile",
                   [] { return pcmFmt().data(k8, 1000).bytes(); },
                   {20, 16},
                   {44, 8},
                   SOUND_OK},
        LayoutCase{"DataSizeAbove31Bits",
                   [] { return pcmFmt().data(k8, 0x80000000u).bytes(); },
                   {20, 16},
                   {44, 8},
                   SOUND_OK},
        LayoutCase{
            "Streamed", // what ffmpeg writes to a pipe
            [] {
                // The LIST payload ends at 44 + 26 = 70, which puts the data at 78. Both sizes of
                // 0xFFFFFFFF are placeholders here, so the data size comes from the end of the
                // file: 8.
                return pcmFmt().chunk("LIST", zeros(26)).data(k8, 0xFFFFFFFFu).bytes(0xFFFFFFFFu);
            },
            {20, 16},
            {78, 8},
            SOUND_OK},
        LayoutCase{"ZeroByteRate",
                   [] { return WavBuilder().fmtRaw(1, 2, 44100, 0, 4, 16).data(k8).bytes(); },
                   {20, 16},
                   {44, 8},
                   SOUND_BAD_FILE},
        LayoutCase{"ZeroBlockAlign",
                   [] { return WavBuilder().fmtRaw(1, 2, 44100, 176400, 0, 16).data(k8).bytes(); },
                   {20, 16},
                   {44, 8},
                   SOUND_BAD_FILE},
        LayoutCase{
            "DurationBeyond32Bits",
            [] { return WavBuilder().fmtRaw(1, 1, 1, 1, 1, 8).data(zeros(3000000)).bytes(); },
            {20, 16},
            {44, 3000000},
            SOUND_BAD_FILE},
        LayoutCase{
            "BitrateBeyond32Bits",
            [] { return WavBuilder().fmtRaw(1, 2, 44100, 0x10000000, 4, 16).data(k8).bytes(); },
            {20, 16},
            {44, 8},
            SOUND_BAD_FILE},
        LayoutCase{"FmtCutByEndOfFile",
                   [] {
                       // The fmt chunk is put last so that the cut falls into it. Its payload
                       // starts at 36 and the file now ends at 48, which leaves 12 of the 16
                       // bytes.
                       Bytes b = WavBuilder().data(k8).fmt(1, 2, 44100, 16).bytes();
                       b.resize(b.size() - 4); // block align and bits are lost
                       return b;
                   },
                   {36, 12},
                   {20, 8},
                   SOUND_BAD_FILE},
        LayoutCase{"HeaderCut",
                   [] {
                       Bytes b = pcmFmt().data(k8).bytes();
                       // Keeps the id "data" at 36 but loses the four size bytes after it; a chunk
                       // without a complete header is not reported.
                       b.resize(40);
                       return b;
                   },
                   {20, 16},
                   {0, 0},
                   SOUND_BAD_FILE},
        LayoutCase{"EmptyFile", [] { return Bytes{}; }, {0, 0}, {0, 0}, SOUND_BAD_FILE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocateChunk, MissingFileAndNonFilesAreNotFound) {
    test::TempDir dir;
    // Start 0 can stand for "not found" because a payload never begins before the headers.
    EXPECT_EQ(mdlMultimedia::LocateChunk(dir.file("none.wav"), "data").Start, 0);
    EXPECT_EQ(mdlMultimedia::LocateChunk(dir.path(), "data").Start, 0);
    ::mkfifo(dir.file("p.wav").c_str(), 0644);
    // A blocking open of a FIFO for reading waits for a writer, and none ever comes here, so the
    // search has to turn the FIFO away without waiting.
    EXPECT_EQ(mdlMultimedia::LocateChunk(dir.file("p.wav"), "data").Start, 0); // no hang
}

TEST(LocateChunk, ManyTinyChunksBeforeData) {
    test::TempDir dir;
    WavBuilder b = pcmFmt();
    // Empty chunks still take 8 header bytes each. The walk must advance by those even when the
    // size is 0, and must not give up after some number of chunks.
    for (int i = 0; i < 5000; ++i)
        b.chunk("pad ", {});
    b.data(k8);
    b.write(dir.file("t.wav"));
    const ChunkLocation data = mdlMultimedia::LocateChunk(dir.file("t.wav"), "data");
    EXPECT_EQ(data.Start, 44 + 5000 * 8);
    EXPECT_EQ(data.Size, 8);
}

// Writes `bytes` at `offset` of an existing file, leaving the rest sparse.
void plant(const std::string& path, std::int64_t offset, const Bytes& bytes) {
    // Opened without O_CREAT or O_TRUNC: the file must exist, and the headers already in it are
    // kept.
    const int fd = ::open(path.c_str(), O_WRONLY);
    // A failed ASSERT leaves only this helper, not the calling test, and it compiles only because
    // the helper returns void.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Files past 2 GiB, up to WAV's own 4 GiB, are located, opened and read through 64-bit
// offsets. The files are sparse, so they take no disk space.
TEST(LocateChunk, ADataChunkPast2GiBIsFoundAndRead) {
    test::TempDir dir;
    const std::string path = dir.file("big.wav");
    // Even, so no pad byte is needed. The data header lands at 44 + 2147483632 = 2147483676, just
    // above the signed 32-bit limit of 2147483647.
    const std::int64_t junkSize = 0x7FFFFFF0;
    // Only the junk header is written, with the size it claims; planting the data chunk behind it
    // then stretches the file.
    test::writeFile(path, pcmFmt().chunk("junk", {}, junkSize).bytes(0xFFFFFFF0));
    const std::int64_t dataAt = 44 + junkSize;
    plant(path, dataAt, {'d', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4});
    EXPECT_EQ(mdlMultimedia::LocateChunk(path, "fmt ").Start, 20);
    const ChunkLocation data = mdlMultimedia::LocateChunk(path, "data");
    EXPECT_EQ(data.Start, dataAt + 8);
    EXPECT_EQ(data.Size, 4);
    DecWAV dec;
    ASSERT_EQ(dec.OpenSource(path), SOUND_OK);
    std::uint8_t b[8] = {};
    std::int32_t got = 0;
    EXPECT_EQ(dec.Read(b, 8, got), SOUND_END_OF_DATA);
    ASSERT_EQ(got, 4);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{1, 2, 3, 4}));
}

TEST(LocateChunk, AFourGiBFileSeeksAndReadsPast32Bits) {
    test::TempDir dir;
    const std::string path = dir.file("4g.wav");
    // The 36 bytes are the form type (4), the fmt chunk (24) and the data header (8), which the
    // RIFF size counts as well.
    const std::uint32_t size = 0xFFFFFFFFu - 36; // the largest a RIFF size field allows
    test::writeFile(path, pcmFmt().chunk("data", {}, size).bytes(0xFFFFFFFFu));
    // Must precede the search: a data chunk is cut at the end of the file, so a short file would
    // yield a smaller size.
    ASSERT_EQ(::truncate(path.c_str(), 44 + static_cast<off_t>(size)), 0);
    // 20000 s of 44100 Hz 16-bit stereo lie 3528000000 bytes in: past 2^31.
    const std::int64_t at = 44 + 20000LL * 176400;
    plant(path, at, {9, 8, 7, 6});
    const ChunkLocation data = mdlMultimedia::LocateChunk(path, "data");
    EXPECT_EQ(data.Start, 44);
    EXPECT_EQ(data.Size, size);

    DecWAV dec;
    ASSERT_EQ(dec.OpenSource(path), SOUND_OK);
    // 4294967259 bytes at 176400 a second last 24347886.96 ms, so the expected value is rounded,
    // not truncated.
    EXPECT_EQ(dec.Duration(), 24347887); // published in 32 bits, and it fits
    // SeekTo takes the mode by non-const reference, so a variable is needed here.
    eSeekMode ms = SEEK_BY_MILLISECONDS;
    ASSERT_EQ(dec.SeekTo(20000000, ms), SOUND_OK);
    EXPECT_EQ(dec.position(), 20000000);
    std::uint8_t b[4] = {};
    std::int32_t got = 0;
    EXPECT_EQ(dec.Read(b, 4, got), SOUND_OK);
    EXPECT_EQ(Bytes(b, b + got), (Bytes{9, 8, 7, 6}));
    EXPECT_FALSE(dec.EndOfStream());
    eSeekMode percent = SEEK_BY_PERCENT;
    // The end is brought down to a frame boundary: 4294967259 leaves 3 when divided by 4, so the
    // position is 3 bytes before the end and the Read below still delivers those.
    ASSERT_EQ(dec.SeekTo(100, percent), SOUND_OK);
    EXPECT_EQ(dec.Read(b, 4, got), SOUND_END_OF_DATA);
    EXPECT_EQ(got, 3); // the size is no whole number of frames
    EXPECT_TRUE(dec.EndOfStream());
}

// Bytes this process has read so far, by any read call.
std::int64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    // Each line of the file is a name with its colon and a number, which these two extractions
    // take as a pair. rchar also counts reads served from the page cache, so caching cannot hide
    // work.
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    // Reached when the counter cannot be read; the caller asserts on it before measuring.
    return -1;
}

// A 5 GB sparse file, whether it begins like a WAV file or not, and 100 MB of zeros are
// refused after a few reads: the walk looks only at a file that begins with its RIFF WAVE
// chunk and stops at the first chunk id that is not text, so the cost does not grow with
// the file.
TEST(ChunkWalkBound, HugeFilesOfZerosAreRefusedAfterAFewReads) {
    test::TempDir dir;
    struct Huge {
        const char* name;
        Bytes head; // the file's first bytes, then zeros
        std::int64_t size;
    } files[] = {
        {"5 GB sparse", {}, std::int64_t{5} << 30},
        {"5 GB sparse after a RIFF WAVE header and fmt chunk", pcmFmt().bytes(0xFFFFFFF0),
         std::int64_t{5} << 30},
        {"100 MB of zeros", {}, std::int64_t{100} << 20},
    };
    for (const Huge& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.file("huge.wav");
        test::writeFile(path, f.head);
        // Extends the file with zeros that take no disk space. After the fmt chunk of the second
        // case the next id is therefore four zero bytes, which ends the walk; its large RIFF size
        // keeps that spot inside the RIFF chunk.
        ASSERT_EQ(::truncate(path.c_str(), f.size), 0);
        ASSERT_GE(bytesRead(), 0);
        const std::int64_t before = bytesRead();
        const ChunkLocation data = mdlMultimedia::LocateChunk(path, "data");
        DecWAV dec;
        EXPECT_EQ(dec.OpenSource(path), SOUND_BAD_FILE);
        EXPECT_EQ(data.Start, 0);
        // One limit of 1 MiB covers both the search and the decoder's own opening; the small reads
        // of /proc/self/io fall under it too.
        EXPECT_LT(bytesRead() - before, std::int64_t{1} << 20);
    }
}

// Input and expected result of one MakePCMFormat call.
struct FormatCase {
    std::int32_t rate;
    std::int16_t channels;
    std::int16_t bits;
    std::uint16_t blockAlign;
    std::uint32_t bytesPerSecond;
};

class MakePCMFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MakePCMFormatTest, BlockAlignRoundsHalfToEven) {
    const auto& c = GetParam();
    const WAVEFORMATEX f = mdlMultimedia::MakePCMFormat(c.rate, c.channels, c.bits);
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(f.nBlockAlign, c.blockAlign);
    EXPECT_EQ(f.nAvgBytesPerSec, c.bytesPerSecond);
    EXPECT_EQ(f.wBitsPerSample, c.bits);
    EXPECT_EQ(f.cbSize, 0);
}

INSTANTIATE_TEST_SUITE_P(All, MakePCMFormatTest,
                         ::testing::Values(FormatCase{44100, 2, 16, 4, 176400},
                                           FormatCase{8000, 1, 12, 2, 16000}, // 1.5 -> 2
                                           FormatCase{8000, 3, 12, 4, 32000}, // 4.5 -> 4
                                           FormatCase{22050, 1, 4, 0, 0},     // 0.5 -> 0
                                           FormatCase{48000, 2, 24, 6, 288000}));

} // namespace
} // namespace sonkara
