/*
 * Saves sound through the WAV encoder and compares the bytes on disk with the expected file. A
 * typical test chooses a target format, opens the save with Init or InitOwnFormat, passes blocks
 * to Encode and ends with DeInit, which is the step that puts the new file in the place of the old
 * one. Saves that are refused, abandoned, broken off or failing have to leave the old destination
 * and no temporary file, which the tests check by reading the destination and counting folder
 * entries. Disk failures and files over 4 GiB are simulated by AtomicFileIo subclasses handed to
 * the encoder's constructor.
 */
#include "Control/sound/EncWAV.h"
#include "Control/sound/DecWAV.h"
#include "Platform/file/AtomicFile.h"
#include "tests/acm/SoxTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonkara {
namespace {

using test::readFile;

// The generator is seeded with a fixed number, so the bytes are the same on every run and a
// failure can be repeated.
std::vector<std::uint8_t> noise(std::size_t n, unsigned seed = 3) {
    std::mt19937 g(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(g());
    return v;
}

// Does no bounds check, so the file's size has to be checked before its fields are read.
std::uint32_t le32At(const std::vector<std::uint8_t>& f, std::size_t at) {
    return readLE32(f.data() + at);
}

// Takes the four characters of a chunk id; the file must hold at least at + 4 bytes.
std::string textAt(const std::vector<std::uint8_t>& f, std::size_t at) {
    return std::string(f.begin() + static_cast<std::ptrdiff_t>(at),
                       f.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// The directory iterator leaves out only the dot and dot-dot entries, so a hidden temporary file
// counts too.
std::size_t entriesIn(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

// O_TMPFILE opens a file that has no name in the folder, and closing it discards it, so the probe
// adds no entry of its own. On a file system without this feature the open fails and the answer is
// false.
bool unnamedFilesIn(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Encodes `pcm` in blocks of at most `block` bytes; every Encode must succeed.
void encodeAll(EncWAV& enc, const std::vector<std::uint8_t>& pcm, std::size_t block = 16384) {
    for (std::size_t at = 0; at < pcm.size(); at += block) {
        // The last block is whatever remains: 176400 bytes give ten blocks of 16384 and one of
        // 12560.
        const auto n = static_cast<std::int32_t>(std::min(block, pcm.size() - at));
        // A failed ASSERT returns from this helper alone; the calling test goes on to its next
        // statement.
        ASSERT_EQ(enc.Encode(pcm.data() + at, n), SOUND_OK);
    }
}

// One second is 44100 frames of 4 bytes, 176400 in all. The header takes 46 bytes: 12 for the RIFF
// start, 8 + 18 for the format chunk and 8 for the data chunk's id and size. The RIFF size leaves
// out its own first 8 bytes, hence 176438.
TEST(EncWAVFile, OneSecondOfCdAudioHasTheCanonicalLayout) {
    test::TempDir dir;
    const std::string out = dir.file("one.wav");
    const auto pcm = noise(176400);
    EncWAV enc;
    enc.SetFormatX(44100, 2, 16);
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(out, 44100, 2, 16, block), SOUND_OK);
    EXPECT_EQ(block, 16384);
    encodeAll(enc, pcm);
    ASSERT_EQ(enc.DeInit(), 0);

    const auto f = readFile(out);
    ASSERT_EQ(f.size(), 176446u);
    EXPECT_EQ(textAt(f, 0), "RIFF");
    EXPECT_EQ(le32At(f, 4), 176438u);
    EXPECT_EQ(textAt(f, 8), "WAVE");
    EXPECT_EQ(textAt(f, 12), "fmt ");
    EXPECT_EQ(le32At(f, 16), 18u);
    // The record starts at 20 and is 18 bytes long, which puts the data id at 38, its size at 42
    // and the first sample at 46.
    const auto fmt = WAVEFORMATEX::fromBytes(f.data() + 20);
    EXPECT_EQ(fmt, mdlMultimedia::MakePCMFormat(44100, 2, 16));
    EXPECT_EQ(textAt(f, 38), "data");
    EXPECT_EQ(le32At(f, 42), 176400u);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), f.begin() + 46));
    EXPECT_EQ(entriesIn(dir.path()), 1u); // no temporary file left
}

// Only whole frames are taken from each block, whether the target is the caller's own
// format (written as it comes) or another one (converted); the rest of a block is dropped.
struct PartialFrameCase {
    const char* name;
    std::int16_t targetBits;
    // Byte counts of the successive Encode calls; the test makes exactly their sum of input.
    std::vector<std::int32_t> blocks;
    // Works out the expected sound from the same input and block sizes, without the encoder.
    std::vector<std::uint8_t> (*expected)(const std::vector<std::uint8_t>& pcm,
                                          const std::vector<std::int32_t>& blocks);
};

// A stereo 16-bit frame has 4 bytes, so each block contributes n - n % 4. The blocks 16383, 3,
// 4097 and 16384 keep 16380, 0, 4096 and 16384 bytes, 36860 in all.
std::vector<std::uint8_t> wholeFrames(const std::vector<std::uint8_t>& pcm,
                                      const std::vector<std::int32_t>& blocks) {
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    for (const std::int32_t n : blocks) {
        out.insert(out.end(), pcm.begin() + at, pcm.begin() + at + (n - n % 4));
        // Moves by the full block, so the bytes cut from its end are skipped and don't become the
        // start of the next block.
        at += static_cast<std::size_t>(n);
    }
    return out;
}

// 16-bit samples are signed and 8-bit WAV samples are unsigned, so narrowing keeps the high byte
// and flips its top bit: 0x8000 becomes 0x00 and 0x7FFF becomes 0xFF. The low byte is cut off
// without rounding.
std::vector<std::uint8_t> wholeFramesAs8Bit(const std::vector<std::uint8_t>& pcm,
                                            const std::vector<std::int32_t>& blocks) {
    const auto frames = wholeFrames(pcm, blocks);
    std::vector<std::uint8_t> out;
    // Samples are little-endian, so the high bytes stand at the odd positions.
    for (std::size_t i = 1; i < frames.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(frames[i] ^ 0x80)); // the high byte
    return out;
}

class EncWAVPartialFrames : public ::testing::TestWithParam<PartialFrameCase> {};

TEST_P(EncWAVPartialFrames, AreDroppedBlockByBlock) {
    const PartialFrameCase& c = GetParam();
    test::TempDir dir;
    const std::string out = dir.file("p.wav");
    std::size_t total = 0;
    for (const std::int32_t n : c.blocks)
        total += static_cast<std::size_t>(n);
    // Input of exactly the blocks' total size, so the last Encode call ends at the end of the
    // buffer.
    const auto pcm = noise(total, 9);
    EncWAV enc;
    enc.SetFormatX(44100, 2, c.targetBits);
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(out, 44100, 2, 16, block), SOUND_OK);
    std::size_t at = 0;
    for (const std::int32_t n : c.blocks) {
        ASSERT_EQ(enc.Encode(pcm.data() + at, n), SOUND_OK);
        at += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(enc.DeInit(), 0);
    const auto f = readFile(out);
    const auto want = c.expected(pcm, c.blocks);
    // The expected sound has an even length in both cases (36860 or 18430 bytes), so no pad byte
    // adds to the size.
    ASSERT_EQ(f.size(), 46 + want.size());
    EXPECT_EQ(le32At(f, 42), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), f.begin() + 46));
}

// Both cases use the same blocks and differ in the target's sample width alone. The names become
// part of the test names, where googletest accepts letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Targets, EncWAVPartialFrames,
    ::testing::Values(PartialFrameCase{"own_format", 16, {16383, 3, 4097, 16384}, wholeFrames},
                      PartialFrameCase{"eight_bit", 8, {16383, 3, 4097, 16384}, wholeFramesAs8Bit}),
    [](const auto& info) { return std::string(info.param.name); });

// A save with no sound still gets valid sizes: 46 - 8 = 38 for RIFF and 0 for the data chunk.
TEST(EncWAVFile, WithoutEncodeTheFileIsAnEmptyHeader) {
    test::TempDir dir;
    EncWAV enc;
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(dir.file("e.wav"), 44100, 2, 16, block), SOUND_OK);
    ASSERT_EQ(enc.DeInit(), 0);
    const auto f = readFile(dir.file("e.wav"));
    ASSERT_EQ(f.size(), 46u);
    EXPECT_EQ(le32At(f, 4), 38u);
    EXPECT_EQ(le32At(f, 42), 0u);
    EXPECT_EQ(enc.DeInit(), 0); // idle: nothing to finish
}

// 16385 is one byte more than the block size Init reports for this format. The refusal doesn't end
// the save: DeInit still succeeds and leaves a file with a header and no sound.
TEST(EncWAVFile, ABlockTooBigIsRefusedAndNothingIsWritten) {
    test::TempDir dir;
    EncWAV enc;
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(dir.file("b.wav"), 44100, 2, 16, block), SOUND_OK);
    const auto pcm = noise(16385);
    EXPECT_EQ(enc.Encode(pcm.data(), 16385), SOUND_BLOCK_TOO_BIG);
    ASSERT_EQ(enc.DeInit(), 0);
    EXPECT_EQ(readFile(dir.file("b.wav")).size(), 46u);
}

// Without a successful Init there is no save to write to, so Encode reports a failure even for
// valid samples.
TEST(EncWAVFile, EncodeOutsideASaveConvertsNothing) {
    EncWAV enc;
    const auto pcm = noise(64);
    EXPECT_EQ(enc.Encode(pcm.data(), 64), SOUND_CONVERT_FAILED);
}

// Covers a missing parent folder, a path that is itself a folder, and an empty path. A failed Init
// must leave the encoder idle and create nothing.
TEST(EncWAVFile, AnUncreatableDestinationFailsInitWithOne) {
    test::TempDir dir;
    EncWAV enc;
    std::int32_t block = 0;
    EXPECT_EQ(enc.Init(dir.file("missing/x.wav"), 44100, 2, 16, block), SOUND_BAD_FILE);
    EXPECT_EQ(enc.Init(dir.path(), 44100, 2, 16, block), SOUND_BAD_FILE); // a folder
    EXPECT_EQ(enc.Init("", 44100, 2, 16, block), SOUND_BAD_FILE);
    EXPECT_EQ(enc.Encode(nullptr, 0), SOUND_CONVERT_FAILED); // still idle
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}

TEST(EncWAVFile, AnExistingFileIsReplacedAndKeepsItsPermissions) {
    test::TempDir dir;
    const std::string out = dir.file("old.wav");
    test::writeFile(out, std::vector<std::uint8_t>(100000, 0x5A));
    // 0640 differs from the 0644 that the common umask 022 gives a new file, and from the 0600
    // usual for temporary files, so finding it again shows that the old file's mode was carried
    // over.
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    EncWAV enc;
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(out, 8000, 1, 16, block), SOUND_NO_CODEC); // rate differs from target
    // The refused Init must not have emptied or replaced the old file.
    EXPECT_EQ(readFile(out).size(), 100000u);
    enc.SetFormatX(8000, 1, 16);
    ASSERT_EQ(enc.Init(out, 8000, 1, 16, block), SOUND_OK);
    const auto pcm = noise(1000);
    encodeAll(enc, pcm);
    EXPECT_EQ(readFile(out).size(), 100000u); // untouched until the save completes
    ASSERT_EQ(enc.DeInit(), 0);
    EXPECT_EQ(readFile(out).size(), 1046u);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // st_mode also holds the file type, so it is masked down to the permission bits. They must be
    // those of the replaced file, although the data is now in a new one.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Renaming a finished file onto the link's own path would replace the link with a plain file. The
// save has to follow the link first: the link remains, and the file it names gets the 46 bytes.
TEST(EncWAVFile, ASymlinkedDestinationReplacesTheFileItPointsAt) {
    test::TempDir dir;
    const std::string real = dir.file("real.wav");
    const std::string link = dir.file("link.wav");
    test::writeFile(real, std::vector<std::uint8_t>(10, 1));
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    EncWAV enc;
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(link, 44100, 2, 16, block), SOUND_OK);
    ASSERT_EQ(enc.DeInit(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(real).size(), 46u);
}

// Four blocks of 10000 bytes hold whole 4-byte frames, so nothing is dropped and the file equals
// the input exactly, with no chunk or size field around it.
TEST(EncWAVFile, WithoutHeaderTheFileHoldsOnlyTheSound) {
    test::TempDir dir;
    EncWAV enc;
    enc.SetWriteWAVHeader(false);
    EXPECT_FALSE(enc.WriteWAVHeader());
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(dir.file("raw.wav"), 44100, 2, 16, block), SOUND_OK);
    const auto pcm = noise(40000);
    encodeAll(enc, pcm, 10000);
    ASSERT_EQ(enc.DeInit(), 0);
    EXPECT_EQ(readFile(dir.file("raw.wav")), pcm);
}

// The record is 18 bytes plus 32 extra ones. Its chunk body runs from 20 to 70, then come the data
// id and size, so the samples start at 78 instead of 46.
TEST(EncWAVFormat, AFiftyByteTargetMovesTheDataChunkTo70) {
    test::TempDir dir;
    auto target =
        test::formatRecord(WAVE_FORMAT_PCM, 2, 44100, 16, 4, std::vector<std::uint8_t>(32, 0xC3));
    ASSERT_EQ(target.size(), 50u);
    EncWAV enc;
    enc.SetFormat(target.data(), 50);
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(dir.file("f.wav"), 44100, 2, 16, block), SOUND_OK);
    const auto pcm = noise(4000);
    encodeAll(enc, pcm);
    ASSERT_EQ(enc.DeInit(), 0);
    const auto f = readFile(dir.file("f.wav"));
    ASSERT_EQ(f.size(), 78u + 4000);
    EXPECT_EQ(le32At(f, 16), 50u);
    // The extra bytes must reach the file too, even though plain PCM has no use for them.
    EXPECT_TRUE(std::equal(target.begin(), target.end(), f.begin() + 20));
    EXPECT_EQ(textAt(f, 70), "data");
    EXPECT_EQ(le32At(f, 74), 4000u);
    EXPECT_EQ(le32At(f, 4), f.size() - 8);
}

TEST(EncWAVFormat, SetFormatXWritesAPcmRecord) {
    test::TempDir dir;
    EncWAV enc;
    enc.SetFormatX(22050, 1, 8);
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(dir.file("x.wav"), 22050, 1, 16, block), SOUND_OK);
    // Three little-endian samples, 0x8000, 0x7FFF and 0x1234: the lowest, the highest, and one
    // whose low byte is lost. They become 0x00, 0xFF and 0x92.
    const std::vector<std::uint8_t> pcm = {0x00, 0x80, 0xFF, 0x7F, 0x34, 0x12};
    ASSERT_EQ(enc.Encode(pcm.data(), 6), SOUND_OK);
    ASSERT_EQ(enc.DeInit(), 0);
    const auto f = readFile(dir.file("x.wav"));
    ASSERT_EQ(f.size(), 50u);
    // The sample rate 22050 is 0x5622 and appears twice, because with one byte per frame the bytes
    // per second are the same number. The last two bytes are cbSize, 0.
    const std::vector<std::uint8_t> fmt = {0x01, 0x00, 0x01, 0x00, 0x22, 0x56, 0x00, 0x00, 0x22,
                                           0x56, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00};
    EXPECT_TRUE(std::equal(fmt.begin(), fmt.end(), f.begin() + 20));
    // 16-bit input narrowed to the 8-bit target; the odd data chunk is followed by its pad
    // byte, which the RIFF size counts and the data size does not.
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + 46, f.end()),
              (std::vector<std::uint8_t>{0x00, 0xFF, 0x92, 0x00}));
    // The file has 46 + 3 + 1 = 50 bytes: the data size is 3 without the pad byte, and the RIFF
    // size is 50 - 8 = 42 with it.
    EXPECT_EQ(le32At(f, 42), 3u);
    EXPECT_EQ(le32At(f, 4), 42u);
}

// Init must refuse a format pair it can't convert between before it creates anything, hence the
// empty folder at the end.
TEST(EncWAVFormat, TargetsTheStreamsCannotReachFailInitWithFour) {
    test::TempDir dir;
    EncWAV enc;
    const auto ima = test::formatRecord(WAVE_FORMAT_IMA_ADPCM, 2, 44100, 4, 2048, {0xF9, 0x07});
    enc.SetFormat(ima.data(), static_cast<std::int32_t>(ima.size()));
    std::int32_t block = 0;
    EXPECT_EQ(enc.Init(dir.file("i.wav"), 44100, 2, 16, block), SOUND_NO_CODEC);
    // The ADPCM target set before stays in force, so the next Init is refused for the same reason
    // as the first.
    enc.SetFormat(nullptr, 18); // unreadable: ignored
    EXPECT_EQ(enc.Init(dir.file("i.wav"), 44100, 2, 16, block), SOUND_NO_CODEC);
    enc.SetFormatX(44100, 2, 16);
    // The target is now usable, so this refusal comes from the source format with its negative
    // channel count.
    EXPECT_EQ(enc.Init(dir.file("i.wav"), 44100, -2, 16, block), SOUND_NO_CODEC);
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}

// Samples given in their own format are written under the caller's record, as it is: its
// 18 bytes and cbSize extra bytes (and a zero byte that makes an odd chunk even, which sox
// and ffmpeg both read), a "fact" chunk with the frame count unless it is plain PCM, then
// the samples.
struct OwnRecordCase {
    const char* name;
    std::vector<std::uint8_t> record; // as the caller holds it
    // 18 plus cbSize, counted without the zero byte that evens out an odd record and without bytes
    // the caller holds beyond it.
    std::size_t fmtSize;              // of the record written
    // Whether a "fact" chunk is expected; it moves the samples back by 12 bytes.
    bool fact;
    const char* soxEncoding; // what sox reads the file as
};

class EncWAVOwnRecord : public ::testing::TestWithParam<OwnRecordCase> {};

// Runs each record with and without a header, then reads the file back in independent ways: by
// offsets, by its chunks, with the WAV decoder and, where installed, with sox.
TEST_P(EncWAVOwnRecord, IsWrittenUnchangedWithItsSamples) {
    const OwnRecordCase& c = GetParam();
    const WAVEFORMATEX f = WAVEFORMATEX::fromBytes(c.record.data());
    const std::size_t frames = 5000;
    // Random bytes include bit patterns that aren't ordinary numbers when taken as floats. They
    // must come out unchanged, so any conversion on the way would show up here.
    const auto samples = noise(frames * f.nBlockAlign, 4);
    for (const bool header : {true, false}) {
        SCOPED_TRACE(header ? "with header" : "without header");
        test::TempDir dir;
        const std::string out = dir.file("own.wav");
        EncWAV enc;
        enc.SetWriteWAVHeader(header);
        std::int32_t block = 0;
        ASSERT_EQ(enc.InitOwnFormat(out, c.record.data(),
                                    static_cast<std::int32_t>(c.record.size()), block),
                  SOUND_OK);
        EXPECT_EQ(block, 16384);
        // Whole frames a block, as the save job hands them.
        encodeAll(enc, samples, 16384 - 16384 % f.nBlockAlign);
        ASSERT_EQ(enc.DeInit(), 0);

        const auto file = readFile(out);
        if (!header) {
            // Without a header the record serves to describe the samples and leaves no trace in
            // the file.
            EXPECT_EQ(file, samples);
            continue;
        }
        // Adds up the chunks before the samples: 20 bytes up to the record, the record and its pad
        // byte, 12 for "fact" (8 of header, 4 of count) and 8 for the data header. The 19-byte
        // record gives 20 + 19 + 1 + 12 + 8 = 60; plain PCM gives 46.
        const std::size_t dataAt = 20 + c.fmtSize + c.fmtSize % 2 + (c.fact ? 12 : 0) + 8;
        ASSERT_EQ(file.size(), dataAt + samples.size());
        EXPECT_EQ(le32At(file, 4), file.size() - 8);
        const auto chunks = test::chunksOf(file);
        ASSERT_EQ(chunks.size(), c.fact ? 3u : 2u);
        EXPECT_EQ(chunks[0].id, "fmt ");
        // Cut to fmtSize first, so trailing bytes in the caller's buffer aren't expected in the
        // file.
        std::vector<std::uint8_t> fmt(c.record.begin(),
                                      c.record.begin() + static_cast<std::ptrdiff_t>(c.fmtSize));
        // Adds one zero byte to an odd record, so 19 bytes are compared as 20; the decoder below
        // must return the same 20.
        fmt.resize(fmt.size() + fmt.size() % 2, 0);
        EXPECT_EQ(chunks[0].body, fmt);
        if (c.fact) {
            EXPECT_EQ(chunks[1].id, "fact");
            EXPECT_EQ(chunks[1].body.size(), 4u);
            // Going back 12 from the samples passes the 8-byte data header and the 4-byte count,
            // which is where the count starts.
            EXPECT_EQ(le32At(file, dataAt - 12), frames);
        }
        EXPECT_EQ(chunks.back().id, "data");
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), file.begin() + dataAt));

        // The WAV reader finds the same record and samples again.
        DecWAV back;
        ASSERT_EQ(back.OpenSource(out), SOUND_OK);
        EXPECT_EQ(std::vector<std::uint8_t>(back.WFXPointer(), back.WFXPointer() + back.WFXSize()),
                  fmt);
        // One byte larger than the sound, so a reader that ran on past the data chunk would return
        // too many bytes and fail the comparison.
        std::vector<std::uint8_t> read(samples.size() + 1);
        std::int32_t got = 0;
        // The result isn't checked because a read that reaches the end may report the end of the
        // data; the byte count and the bytes decide.
        back.Read(read.data(), static_cast<std::int32_t>(read.size()), got);
        // A negative count would turn into a huge size in the cast, so it is raised to 0 and then
        // fails the comparison.
        read.resize(static_cast<std::size_t>(std::max(got, 0)));
        EXPECT_EQ(read, samples);

        // Without sox these four checks are left out and the rest of the test still counts.
        if (test::haveSox()) { // and so does sox
            EXPECT_EQ(test::soxInfo("-c", out), std::to_string(f.nChannels));
            EXPECT_EQ(test::soxInfo("-r", out), std::to_string(f.nSamplesPerSec));
            EXPECT_EQ(test::soxInfo("-s", out), std::to_string(frames));
            EXPECT_EQ(test::soxInfo("-e", out), c.soxEncoding);
        }
    }
}

// The names sox prints for the encodings; they are compared as whole strings.
constexpr const char* kFloat = "Floating Point PCM";
constexpr const char* kInteger = "Signed Integer PCM";

// Four bytes that cbSize doesn't count. The record's length has to be taken from cbSize, giving 18
// + 22 = 40, and not from the 44 bytes the caller passes.
std::vector<std::uint8_t> withTrailingBytes(std::vector<std::uint8_t> record) {
    record.insert(record.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    return record;
}

// The sizes are 18 for a record with no extra bytes, 40 for an extensible one with 22, and 19 for
// the one with a single extra byte.
INSTANTIATE_TEST_SUITE_P(
    Records, EncWAVOwnRecord,
    ::testing::Values(
        OwnRecordCase{"float_32_stereo",
                      test::formatRecord(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, 8), 18, true,
                      kFloat},
        OwnRecordCase{"float_64_mono", test::formatRecord(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 64, 8),
                      18, true, kFloat},
        OwnRecordCase{"float_extensible_quad",
                      test::formatRecord(WAVE_FORMAT_EXTENSIBLE, 4, 48000, 32, 16,
                                         test::extensibleExtra(32, WAVE_FORMAT_IEEE_FLOAT, 0x33)),
                      40, true, kFloat},
        // A chunk longer than its record: the record alone is written.
        OwnRecordCase{
            "extensible_with_bytes_beyond_its_record",
            withTrailingBytes(test::formatRecord(WAVE_FORMAT_EXTENSIBLE, 2, 96000, 24, 6,
                                                 test::extensibleExtra(24, WAVE_FORMAT_PCM))),
            40, true, kInteger},
        OwnRecordCase{"odd_record_is_padded",
                      test::formatRecord(WAVE_FORMAT_IEEE_FLOAT, 2, 8000, 32, 8, {0x42}), 19, true,
                      kFloat},
        OwnRecordCase{"plain_pcm_needs_no_frame_count", test::pcmRecord(2, 44100, 24), 18, false,
                      kInteger}),
    [](const auto& info) { return std::string(info.param.name); });

// sox's own float files, written again from their record and samples, come out byte for
// byte as sox wrote them: the header says what sox says.
TEST(EncWAVOwnRecord, AFloatFileIsWrittenAsSoxWritesIt) {
    // Reported as skipped, so a machine without sox doesn't count this as a pass.
    if (!test::haveSox())
        GTEST_SKIP() << "sox is not installed";
    for (const char* format : {"-c 2 -r 48000 -e float -b 32", "-c 1 -r 22050 -e float -b 64"}) {
        SCOPED_TRACE(format);
        test::TempDir dir;
        const std::string ref = dir.file("sox.wav"), out = dir.file("own.wav");
        // Makes 1.3 seconds of a sine tone with no input file: 62400 frames at 48000 Hz or 28665
        // at 22050 Hz.
        ASSERT_TRUE(
            test::sox("-n " + std::string(format) + " " + ref + " synth 1.3 sine 440 vol 0.7"));
        const auto soxFile = readFile(ref);
        const auto parts = test::splitWav(soxFile);
        // The record has to be the full 18 bytes with cbSize, since it goes to InitOwnFormat just
        // as it stands in the file.
        ASSERT_EQ(parts.fmt.size(), 18u);
        EncWAV enc;
        std::int32_t block = 0;
        ASSERT_EQ(enc.InitOwnFormat(out, parts.fmt.data(),
                                    static_cast<std::int32_t>(parts.fmt.size()), block),
                  SOUND_OK);
        // Both formats have frames of 8 bytes, and 16384 is a multiple of 8, so the default block
        // size doesn't cut a frame in two.
        encodeAll(enc, parts.data);
        ASSERT_EQ(enc.DeInit(), 0);
        EXPECT_EQ(readFile(out), soxFile);
    }
}

// The refusals are of two kinds: SOUND_NO_CODEC for a record that can't be used, and
// SOUND_BAD_FILE for a good record whose destination can't be created.
TEST(EncWAVOwnRecord, AnUnusableRecordIsRefusedAndChangesNothing) {
    test::TempDir dir;
    const std::string out = dir.file("keep.wav");
    test::writeFile(out, {'o', 'l', 'd'});
    const auto floatRecord = test::formatRecord(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, 8);
    auto cut = test::formatRecord(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 32, 8,
                                  test::extensibleExtra(32, WAVE_FORMAT_IEEE_FLOAT));
    cut.resize(30); // cbSize says 22 extra bytes, 12 are there
    // A block align of 0 gives no frame size, so neither whole frames nor a frame count could be
    // worked out from it.
    const auto noBlock = test::formatRecord(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, 0);
    EncWAV enc;
    enc.SetFormatX(8000, 1, 16);
    std::int32_t block = 0;
    EXPECT_EQ(enc.InitOwnFormat(out, nullptr, 18, block), SOUND_NO_CODEC);
    // 16 bytes end before cbSize, so the length of the record can't be known.
    EXPECT_EQ(enc.InitOwnFormat(out, floatRecord.data(), 16, block), SOUND_NO_CODEC);
    EXPECT_EQ(enc.InitOwnFormat(out, cut.data(), static_cast<std::int32_t>(cut.size()), block),
              SOUND_NO_CODEC);
    EXPECT_EQ(enc.InitOwnFormat(out, noBlock.data(), 18, block), SOUND_NO_CODEC);
    EXPECT_EQ(enc.InitOwnFormat(dir.file("missing/x.wav"), floatRecord.data(), 18, block),
              SOUND_BAD_FILE);
    EXPECT_EQ(enc.Encode(floatRecord.data(), 8), SOUND_CONVERT_FAILED); // idle
    // Comparing the content, and then the number of entries, shows that no refused call replaced
    // the old file or left another beside it.
    EXPECT_EQ(readFile(out), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    // The refused records left the PCM target in place: a save through Init still gets it.
    enc.SetFormatX(8000, 1, 16);
    ASSERT_EQ(enc.Init(out, 8000, 1, 16, block), SOUND_OK);
    ASSERT_EQ(enc.DeInit(), 0);
    const auto f = readFile(out);
    ASSERT_EQ(f.size(), 46u);
    EXPECT_EQ(WAVEFORMATEX::fromBytes(f.data() + 20), mdlMultimedia::MakePCMFormat(8000, 1, 16));
}

// Abandon gives up a save in progress, converted or in its own format: the destination is
// as it was, nothing is left beside it, and the encoder is idle and ready for the next.
TEST(EncWAVSave, AnAbandonedSaveLeavesTheDestinationAsItWas) {
    // Both kinds of save are tested, since one converts the samples and the other passes them on
    // as they are.
    const auto floatRecord = test::formatRecord(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32, 8);
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "own format" : "converted");
        test::TempDir dir;
        const std::string out = dir.file("keep.wav");
        const std::vector<std::uint8_t> old(700, 0x33);
        test::writeFile(out, old);
        EncWAV enc;
        enc.SetFormatX(44100, 2, 8); // a conversion to 8 bits
        std::int32_t block = 0;
        ASSERT_EQ(own ? enc.InitOwnFormat(out, floatRecord.data(), 18, block)
                      : enc.Init(out, 44100, 2, 16, block),
                  SOUND_OK);
        // 80 blocks are 1.25 MiB, so part of the sound has already gone to the unfinished file
        // when Abandon is called.
        const auto pcm = noise(16384 * 80); // more than one gathered write
        encodeAll(enc, pcm);
        enc.Abandon();
        // Checked straight after Abandon, before DeInit is called, so it is Abandon itself that
        // must clean up.
        EXPECT_EQ(readFile(out), old);
        EXPECT_EQ(entriesIn(dir.path()), 1u);
        EXPECT_EQ(enc.Encode(pcm.data(), 16), SOUND_CONVERT_FAILED); // idle
        EXPECT_EQ(enc.DeInit(), 0);                                  // nothing to finish
        enc.Abandon();                                               // idle: nothing happens
        EXPECT_EQ(readFile(out), old);

        // The next save works as ever.
        ASSERT_EQ(own ? enc.InitOwnFormat(out, floatRecord.data(), 18, block)
                      : enc.Init(out, 44100, 2, 16, block),
                  SOUND_OK);
        ASSERT_EQ(enc.Encode(pcm.data(), 800), SOUND_OK);
        ASSERT_EQ(enc.DeInit(), 0);
        // The own format needs 58 bytes of header, because "fact" adds 12 to the 46, and keeps all
        // 800 bytes. The converted save narrows 16 bits to 8, so 800 bytes become 400.
        EXPECT_EQ(readFile(out).size(), own ? 58u + 800 : 46u + 400);
    }
}

// Source and destination are the same path. The decoder must go on reading the old bytes while the
// encoder writes new ones, which works as long as the file is replaced as a whole at the end and
// not written over in place.
TEST(EncWAVSave, AFileBeingReadStaysReadableUntilTheSaveCompletes) {
    test::TempDir dir;
    const std::string path = dir.file("same.wav");
    const auto original = noise(88200, 9);
    test::writeFile(path, test::pcmWav(2, 44100, 16, original));
    DecWAV source;
    ASSERT_EQ(source.OpenSource(path), SOUND_OK);
    EncWAV enc;
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(path, 44100, 2, 16, block), SOUND_OK);
    std::vector<std::uint8_t> buf(16384);
    std::vector<std::uint8_t> copied;
    for (;;) {
        std::int32_t got = 0;
        const eSoundResult r = source.Read(buf.data(), 16384, got);
        // Kept before the inversion below changes the buffer, so this is what the decoder really
        // delivered.
        copied.insert(copied.end(), buf.begin(), buf.begin() + got);
        // Inverted, so a reader that saw the new file would read different bytes.
        for (std::int32_t i = 0; i < got; ++i)
            buf[static_cast<std::size_t>(i)] ^= 0xFF;
        ASSERT_EQ(enc.Encode(buf.data(), got), SOUND_OK);
        // The read that reaches the end can bring the last bytes together with a result other than
        // SOUND_OK. They are therefore encoded first and the result is tested afterwards; the
        // other order would lose the tail of 88200 - 5 * 16384 = 6280 bytes.
        if (r != SOUND_OK)
            break;
    }
    // Equal bytes mean that no read saw the inverted sound. It is checked before DeInit, while the
    // destination is still the old file.
    ASSERT_EQ(copied, original);
    ASSERT_EQ(enc.DeInit(), 0);
    source.CloseSource();
    const auto f = readFile(path);
    ASSERT_EQ(f.size(), 46u + original.size());
    for (std::size_t i = 0; i < original.size(); ++i)
        ASSERT_EQ(f[46 + i], original[i] ^ 0xFF) << i;
}

TEST(EncWAVSave, DestroyingAnActiveEncoderLeavesNoTraceAndNoDamage) {
    test::TempDir dir;
    const std::string out = dir.file("keep.wav");
    const std::vector<std::uint8_t> old(500, 0x11);
    test::writeFile(out, old);
    {
        // The block ends without DeInit or Abandon, so it is left to the destructor to drop the
        // unfinished save.
        EncWAV enc;
        std::int32_t block = 0;
        ASSERT_EQ(enc.Init(out, 44100, 2, 16, block), SOUND_OK);
        const auto pcm = noise(16000);
        encodeAll(enc, pcm);
        // The save in progress is not in the folder, or (without unnamed files) only as a
        // hidden file beside the destination.
        EXPECT_EQ(entriesIn(dir.path()), unnamedFilesIn(dir.path()) ? 1u : 2u);
    }
    // A destructor that finished the save instead of dropping it would have replaced these 500
    // bytes.
    EXPECT_EQ(readFile(out), old);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// The file calls of a save, failing on request.
class FailingIo final : public platform::AtomicFileIo {
public:
    std::int64_t writeBudget = -1; // bytes that may still be written; -1: unlimited
    // Fails the write at offset 0 that comes after others, when the final sizes are put into the
    // header.
    bool failHeaderRewrite = false;
    bool failSync = false;
    bool failRename = false;

    // Behaves like a disk that fills up: with 10 bytes left, a write of 46 returns 10, and the
    // next one fails with ENOSPC. The caller therefore has to handle a short write before it sees
    // the error.
    ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset) override {
        // The first write at offset 0 finds written still at 0 and goes through; without that
        // condition the save would already fail at its start.
        if (failHeaderRewrite && offset == 0 && written > 0) {
            errno = EIO;
            return -1;
        }
        if (writeBudget >= 0) {
            if (writeBudget == 0) {
                errno = ENOSPC;
                return -1;
            }
            n = std::min<std::size_t>(n, static_cast<std::size_t>(writeBudget)); // short write
        }
        const ssize_t r = AtomicFileIo::pwrite(fd, data, n, offset);
        if (r > 0) {
            // Counts what really reached the file, which can be less than was asked for.
            written += r;
            if (writeBudget >= 0)
                writeBudget -= r;
        }
        return r;
    }
    // Reports the failure without calling the real fsync, as when the disk can't confirm the data.
    int fsync(int fd) override {
        if (failSync) {
            errno = EIO;
            return -1;
        }
        return AtomicFileIo::fsync(fd);
    }
    // EXDEV is the error rename gives across file systems. The real rename isn't called, so the
    // destination keeps its old file.
    int renameAt(int dir, const char* from, const char* to) override {
        if (failRename) {
            errno = EXDEV;
            return -1;
        }
        return AtomicFileIo::renameAt(dir, from, to);
    }

    // Bytes written so far; pwrite uses it to tell the rewriting of the header from the first
    // write.
    std::int64_t written = 0;
};

struct FailureCase {
    const char* name;
    // Passed on to FailingIo: the bytes that fit on the disk, with -1 for no limit.
    std::int64_t writeBudget;
    bool failHeaderRewrite, failSync, failRename;
    bool encodeFails; // else only DeInit reports it: the writes beneath Encode are gathered
};

// Writes are gathered up to this size, so an error on the disk appears when a batch is written out
// and not at the Encode call that brought the bytes.
constexpr std::int64_t kBatch = static_cast<std::int64_t>(platform::AtomicFile::kBatchBytes);
constexpr int kFailureBlocks = 160; // 2.5 MiB: more than two gathered writes
// The file's bytes (header and blocks) up to the end of its last full batch, and halfway
// into the tail after it, which only DeInit writes.
constexpr std::int64_t kFailureBytes = 46 + std::int64_t{kFailureBlocks} * 16384;
// Integer division leaves out the unfinished batch. Taking a batch of 1 MiB as an example, 2621486
// bytes hold two, which is 2097152, with a tail of 524334; half the tail more gives a budget of
// 2359319. Every full batch then fits, and the failure comes in DeInit.
constexpr std::int64_t kInTheTail = kFailureBytes / kBatch * kBatch + kFailureBytes % kBatch / 2;

class EncWAVWriteFailure : public ::testing::TestWithParam<FailureCase> {};

// Whatever step fails, DeInit must report it, the old file must remain and no temporary file may
// be left.
TEST_P(EncWAVWriteFailure, IsReportedAndLeavesTheOldDestination) {
    const FailureCase& c = GetParam();
    test::TempDir dir;
    const std::string out = dir.file("dest.wav");
    const std::vector<std::uint8_t> old(3000, 0x42);
    test::writeFile(out, old);

    auto io = std::make_unique<FailingIo>();
    // The failures are set up before the move below, because the encoder owns the object
    // afterwards.
    io->writeBudget = c.writeBudget;
    io->failHeaderRewrite = c.failHeaderRewrite;
    io->failSync = c.failSync;
    io->failRename = c.failRename;
    EncWAV enc(std::move(io));
    std::int32_t block = 0;
    // Init has to succeed in each case: the smallest budget, 46 + 16384, still has room for the
    // header.
    ASSERT_EQ(enc.Init(out, 44100, 2, 16, block), SOUND_OK);
    const auto pcm = noise(16384 * 4);
    eSoundResult worst = SOUND_OK;
    for (int i = 0; i < kFailureBlocks; ++i) {
        // Goes through the same four blocks of noise again and again, so 2.5 MiB are written from
        // a buffer of 64 KiB.
        const eSoundResult r = enc.Encode(pcm.data() + 16384 * (i % 4), 16384);
        // Keeps the first failure but goes on encoding, so the calls after a failed write are
        // exercised as well.
        if (r != SOUND_OK && worst == SOUND_OK)
            worst = r;
    }
    EXPECT_EQ(worst != SOUND_OK, c.encodeFails);
    // Must fail even if Encode has already reported the error, so a caller that looks at the end
    // result alone still learns of it.
    EXPECT_NE(enc.DeInit(), 0);
    EXPECT_EQ(readFile(out), old);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// The first budget ends inside the second block and the next exactly after the first one. Both run
// out when a full batch is written, so Encode reports them. In the other cases the full batches
// fit, and the failure waits for DeInit.
INSTANTIATE_TEST_SUITE_P(
    Failures, EncWAVWriteFailure,
    ::testing::Values(FailureCase{"disk_full_mid_block", 46 + 20000, false, false, false, true},
                      FailureCase{"disk_full_at_block_edge", 46 + 16384, false, false, false, true},
                      FailureCase{"disk_full_in_the_last_gathered_write", kInTheTail, false, false,
                                  false, false},
                      FailureCase{"header_rewrite_fails", -1, true, false, false, false},
                      FailureCase{"flush_fails", -1, false, true, false, false},
                      FailureCase{"rename_fails", -1, false, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncWAVWriteFailure, RoomForTheHeaderThatCannotBeWrittenFailsInit) {
    test::TempDir dir;
    auto io = std::make_unique<FailingIo>();
    // 10 bytes are fewer than the 46 of the header, so the failure has to appear in Init itself,
    // before any sound is passed.
    io->writeBudget = 10;
    EncWAV enc(std::move(io));
    std::int32_t block = 0;
    EXPECT_EQ(enc.Init(dir.file("h.wav"), 44100, 2, 16, block), SOUND_BAD_FILE);
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}

// A save killed in the middle (here: SIGKILL of a child process that is writing) leaves the
// earlier destination byte for byte as it was.
TEST(EncWAVSave, AKilledSaveLeavesTheOldDestinationIntact) {
    test::TempDir dir;
    const std::string out = dir.file("precious.wav");
    const auto old = test::pcmWav(2, 44100, 16, noise(50000, 11));
    test::writeFile(out, old);

    // The child sends one byte through this pipe when it is well into its save, so the parent
    // needs no guess at the timing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit alone, with a different code for each failure. Returning from
    // here would run the rest of the test and the folder's clean-up in a second process.
    if (child == 0) {
        ::close(ready[0]);
        EncWAV enc;
        std::int32_t block = 0;
        if (enc.Init(out, 44100, 2, 16, block) != SOUND_OK)
            ::_exit(2);
        const auto pcm = noise(16384, 5);
        // Has no end condition: the child goes on writing until it is killed.
        for (int i = 0;; ++i) {
            if (enc.Encode(pcm.data(), 16384) != SOUND_OK)
                ::_exit(3);
            // Reached after the 21st block, when 21 * 16384 = 344064 bytes have been encoded.
            if (i == 20) {
                const char c = 'x';
                if (::write(ready[1], &c, 1) != 1)
                    ::_exit(4);
            }
        }
    }
    ::close(ready[1]);
    char c = 0;
    // The parent has closed its own writing end, so if the child dies early the read returns 0 and
    // the test fails instead of waiting for ever.
    ASSERT_EQ(::read(ready[0], &c, 1), 1); // the child is mid-save
    ::close(ready[0]);
    // SIGKILL can't be caught, so no destructor or other clean-up of the encoder runs in the
    // child.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Waits until the child is gone, so nothing writes any more when the folder is examined.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Makes sure the signal ended the child, and not one of its own exit codes after a failed
    // step.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readFile(out), old);
    // Where the file system has unnamed files, nothing of the killed save remains.
    if (unnamedFilesIn(dir.path())) {
        // The kernel discards a file without a name when the last descriptor to it closes, which
        // the child's death brings about.
        EXPECT_EQ(entriesIn(dir.path()), 1u);
    }
}

} // namespace
} // namespace sonkara

namespace sonkara {
namespace {

// Keeps only the first bytes of what is written (the header) and drops the rest unwritten:
// a save of more than 4 GiB without 4 GiB of disk.
class HeaderOnlyIo final : public platform::AtomicFileIo {
public:
    // Far more than the 82 bytes of an RF64 header, so the later rewriting of its sizes is stored
    // in full.
    static constexpr off_t kKept = 4096;
    // Reports the full length as written, whatever is kept. A write of 200 bytes at offset 4000
    // stores 96 and returns 200, so the caller believes in a file of full size.
    ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset) override {
        if (offset < kKept) {
            const std::size_t kept =
                std::min<std::size_t>(n, static_cast<std::size_t>(kKept - offset));
            // A short write of the kept part counts as a failure, since the header is what the
            // test reads back.
            if (AtomicFileIo::pwrite(fd, data, kept, offset) != static_cast<ssize_t>(kept))
                return -1;
        }
        return static_cast<ssize_t>(n);
    }
};

// The low half comes first. The high half is widened before the shift, because shifting a 32-bit
// value by 32 bits is undefined.
std::uint64_t le64At(const std::vector<std::uint8_t>& f, std::size_t at) {
    return std::uint64_t{le32At(f, at)} | std::uint64_t{le32At(f, at + 4)} << 32;
}

// A save told that its sound may pass 4 GiB keeps room for the RF64 sizes: past 4 GiB it
// is an RF64 file whose "ds64" holds them, with an odd data chunk's pad byte counted;
// below, the room is a "JUNK" chunk of a plain RIFF file.
TEST(EncWAVRf64, ASaveOver4GiBIsWrittenAsRf64) {
    test::TempDir dir;
    const std::string out = dir.file("big.wav");
    EncWAV enc(std::make_unique<HeaderOnlyIo>());
    enc.SetFormatX(48000, 1, 8);
    // 4294983681 bytes in all: enough to pass the 32-bit limit, and odd so that a pad byte is
    // needed.
    const std::int64_t sound = (std::int64_t{1} << 32) + 16385; // odd, past 4 GiB
    // Given before Init, so room for the 64-bit sizes can be kept ahead of the first sample.
    enc.ExpectDataBytes(sound);
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(out, 48000, 1, 8, block), SOUND_OK);
    const std::vector<std::uint8_t> samples(16384, 0x80);
    // Passes the same block 262145 times, then a last one of a single byte.
    for (std::int64_t left = sound; left > 0; left -= 16384)
        ASSERT_EQ(enc.Encode(samples.data(),
                             static_cast<std::int32_t>(std::min<std::int64_t>(left, 16384))),
                  SOUND_OK);
    ASSERT_EQ(enc.DeInit(), 0);
    // The file ends at the kept part, since nothing beyond it was stored; the sizes in the header
    // still speak of the whole sound.
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(out)), HeaderOnlyIo::kKept);

    const auto f = readFile(out);
    EXPECT_EQ(textAt(f, 0), "RF64");
    // All ones in a 32-bit size field sends the reader to "ds64" for the real value; the data size
    // at 78 is marked the same way.
    EXPECT_EQ(le32At(f, 4), 0xFFFFFFFFu);
    EXPECT_EQ(textAt(f, 8), "WAVE");
    EXPECT_EQ(textAt(f, 12), "ds64");
    // Three sizes of 8 bytes and a table count of 4.
    EXPECT_EQ(le32At(f, 16), 28u);
    // The RIFF start, the whole "ds64" chunk, the format chunk's header and record, and the data
    // header: 82 bytes.
    const std::uint64_t header = 12 + 36 + 8 + 18 + 8;
    // 82 + 4294983681 + 1 - 8 = 4294983756, which no longer fits in 32 bits.
    EXPECT_EQ(le64At(f, 20), header + sound + 1 - 8); // the RIFF size, with the pad byte
    EXPECT_EQ(le64At(f, 28), static_cast<std::uint64_t>(sound));
    EXPECT_EQ(le64At(f, 36), static_cast<std::uint64_t>(sound)); // frames of one byte
    EXPECT_EQ(le32At(f, 44), 0u);                                // no table
    EXPECT_EQ(textAt(f, 48), "fmt ");
    EXPECT_EQ(le32At(f, 52), 18u);
    EXPECT_EQ(textAt(f, 74), "data");
    EXPECT_EQ(le32At(f, 78), 0xFFFFFFFFu);
}

TEST(EncWAVRf64, ASaveThatStaysSmallKeepsTheRoomAsJunk) {
    test::TempDir dir;
    const std::string out = dir.file("small.wav");
    EncWAV enc;
    enc.SetFormatX(8000, 1, 8);
    // Announces 5 GiB although 3 bytes follow, so the expected size alone must not make the file
    // RF64.
    enc.ExpectDataBytes(std::int64_t{5} << 30);
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(out, 8000, 1, 8, block), SOUND_OK);
    const std::vector<std::uint8_t> samples = {0x80, 0x81, 0x82};
    ASSERT_EQ(enc.Encode(samples.data(), 3), SOUND_OK);
    ASSERT_EQ(enc.DeInit(), 0);
    const auto f = readFile(out);
    // The reserved room takes 36 bytes, the format chunk 26 and the data header 8; the last 4 are
    // three samples and their pad byte.
    ASSERT_EQ(f.size(), 12u + 36 + 26 + 8 + 4);
    EXPECT_EQ(textAt(f, 0), "RIFF");
    EXPECT_EQ(le32At(f, 4), f.size() - 8);
    // Readers skip a "JUNK" chunk. It has the same 28 bytes of body as "ds64", so the chunks after
    // it stand at the same offsets in both kinds of file.
    EXPECT_EQ(textAt(f, 12), "JUNK");
    EXPECT_EQ(le32At(f, 16), 28u);
    EXPECT_EQ(textAt(f, 48), "fmt ");
    EXPECT_EQ(textAt(f, 74), "data");
    EXPECT_EQ(le32At(f, 78), 3u);
    // sox reads it as the three samples it holds.
    if (test::haveSox()) {
        // A reader that took the pad byte for sound would count 4.
        EXPECT_EQ(test::soxInfo("-s", out), "3");
    }
}

} // namespace
} // namespace sonkara
