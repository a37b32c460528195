/*
 * Checks sound decoding by making real encoded files and comparing the result with independent
 * references: ffmpeg's 16-bit output, mpg123's length and, for lossless formats, the source WAV
 * itself. The parameterized fixture makes one file and its reference for each format case, and its
 * tests then go through the stream decoder, the frame reader, or the threaded read-ahead. A full
 * read from the start serves as the yardstick for seeks, prefetches and threaded reads. The
 * remaining tests cover refused and truncated files, files long enough for threads, and which
 * decoder the registry picks. Everything is compiled only when SONKARA_SNDFILE is set.
 */
#include "Control/sound/DecoderTable.h"
#include "Control/sound/FrameReaders.h"
#include "Control/sound/cDecoderRegistry.h"

#if SONKARA_SNDFILE
#include "Control/sound/DecWAV.h"
#include "Control/sound/sndfile/DecSndfile.h"
#include "Control/sound/sndfile/SndfileReadAhead.h"
#include "Control/sound/sndfile/cSndfileFrameReader.h"
#include "Platform/base/WaveFormat.h"

#include "tests/support/FormatFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

namespace sonkara {
namespace {

constexpr int kFrames = 30011; // odd, and not a multiple of any codec's block

using test::FormatCase;

// A sample of the decoder's bytes on the 16-bit scale, as ffmpeg's s16le gives it.
std::int16_t to16(const std::uint8_t* p, int bits) {
    // Samples are little-endian, so dropping p[0] keeps the top 16 of 24 bits: 56 34 12 gives
    // 0x1234. This truncates rather than rounds, which the 1 LSB tolerance in the tests allows
    // for. Any depth other than 24 is read as 16 bits, so a case of another depth needs its own
    // branch.
    if (bits == 24)
        return static_cast<std::int16_t>(p[1] | p[2] << 8);
    return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

// Needs at least 44 bytes, and takes all that follows as sound, so it only suits files with no
// chunk after the data.
std::vector<std::uint8_t> dataOf(const std::vector<std::uint8_t>& wav) {
    // pcmWav's canonical 44-byte header.
    return {wav.begin() + 44, wav.end()};
}

// Reads the whole stream in pieces that split frames, as the converter may.
std::vector<std::uint8_t> readAll(DecSndfile& dec, std::int32_t piece) {
    std::vector<std::uint8_t> all;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(piece));
    // The bound turns a decoder that keeps answering SOUND_OK without reaching an end into a
    // finished, wrong result instead of a hung test.
    for (int guard = 0; guard < 100000; ++guard) {
        std::int32_t got = 0;
        const eSoundResult r = dec.Read(buf.data(), piece, got);
        EXPECT_GE(got, 0);
        // Appended before the result is looked at, because the read that meets the end can still
        // deliver the last bytes. A failed read may set the count to -1, which max turns into
        // nothing to append.
        all.insert(all.end(), buf.begin(), buf.begin() + std::max(got, 0));
        if (r != SOUND_OK)
            break;
    }
    return all;
}

class DecSndfileFormats : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // file that exists. The reference holds interleaved samples, so its size is frames times
        // channels.
        path = test::makeFormatFile(dir.path(), GetParam(), kFrames);
        ASSERT_FALSE(path.empty()) << "the encoder failed for " << GetParam().name;
        reference = test::referenceS16(path, GetParam().decoder);
    }
    test::TempDir dir;
    std::string path;
    std::vector<std::int16_t> reference;
};

TEST_P(DecSndfileFormats, DecodesEveryFrameOfTheReferenceAtTheSourcesPrecision) {
    const FormatCase& c = GetParam();
    DecSndfile dec;
    ASSERT_EQ(dec.OpenSource(path), SOUND_OK);
    // Opus decodes at 48 kHz whatever rate went into the encoder; the other cases keep the 44.1
    // kHz of their source.
    const int rate = std::string(c.file).ends_with(".opus") ? 48000 : 44100;
    EXPECT_EQ(dec.samplerate(), rate);
    EXPECT_EQ(dec.channels(), c.channels);
    EXPECT_EQ(dec.bitspersample(), c.bits);
    const WAVEFORMATEX wfx = WAVEFORMATEX::fromBytes(dec.WFXPointer(), dec.WFXSize());
    EXPECT_EQ(wfx.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wfx.nBlockAlign, c.channels * c.bits / 8);
    EXPECT_EQ(wfx.nAvgBytesPerSec, static_cast<std::uint32_t>(rate) * wfx.nBlockAlign);

    // 10007 is a prime, so pieces do not line up with frames: with 4-byte frames the first one
    // ends 3 bytes into frame 2501.
    const std::vector<std::uint8_t> bytes = readAll(dec, 10007);
    EXPECT_TRUE(dec.EndOfStream());
    const std::size_t frameBytes = wfx.nBlockAlign;
    // Both size checks are fatal because the sample loop below indexes bytes by the reference's
    // length.
    ASSERT_EQ(bytes.size() % frameBytes, 0u);
    const std::size_t frames = bytes.size() / frameBytes;
    ASSERT_EQ(frames * c.channels, reference.size()) << "frames differ from ffmpeg's decoding";
    // Milliseconds are rounded to the nearest: 30011 frames at 44100 Hz are 680.52 ms, so 681.
    EXPECT_EQ(dec.Duration(), std::lround(frames * 1000.0 / rate));
    // Only the length is compared here: a second MP3 decoder has to agree on how many samples
    // remain once the encoder's delay and padding are trimmed.
    if (std::string(c.file).ends_with(".mp3")) {
        EXPECT_EQ(test::mpg123S16(path).size(), reference.size()) << "mpg123's gapless length";
    }

    int worst = 0;
    // Sample i starts at i times the sample's bytes, so sample 5 of a 24-bit stream is at byte 15.
    for (std::size_t i = 0; i < reference.size(); ++i)
        worst = std::max(worst, std::abs(to16(&bytes[i * (c.bits / 8)], c.bits) - reference[i]));
    EXPECT_LE(worst, 1) << "samples off the reference by more than 1 LSB";
    if (c.lossless) {
        // The encoder's input is expected beside the encoded file under this name. Comparing whole
        // bytes also covers the low byte of 24-bit samples, which to16 drops.
        const auto source = dataOf(test::readFile(dir.file(std::string(c.name) + "-source.wav")));
        EXPECT_TRUE(bytes == source) << "a lossless source is not decoded bit for bit";
    }
}

TEST_P(DecSndfileFormats, SeeksToAFrameExactly) {
    const FormatCase& c = GetParam();
    DecSndfile dec;
    ASSERT_EQ(dec.OpenSource(path), SOUND_OK);
    // Leaves the decoder at the end of its stream, so the first seek below also proves that it can
    // come back from there.
    const std::vector<std::uint8_t> all = readAll(dec, 65536);
    const std::size_t fb = static_cast<std::size_t>(c.channels * c.bits / 8);
    // Scattered, forwards and backwards: each seek starts from where the last one left.
    for (const std::int32_t frame : {kFrames / 2 + 3, 1, 0, 4099, 20000, 9001, 25013, 12000}) {
        // A block is one frame for this decoder, so the value is a frame number: frame 4099 of a
        // 16-bit stereo stream is byte 16396 of the full read.
        eSeekMode mode = SEEK_BY_BLOCKS;
        ASSERT_EQ(dec.SeekTo(frame, mode), SOUND_OK);
        // The position is in rounded milliseconds, too coarse to tell neighbouring frames apart
        // (4099 at 44100 Hz reads 93), so the bytes below are what prove the seek exact.
        EXPECT_EQ(dec.position(), std::lround(frame * 1000.0 / dec.samplerate()));
        std::vector<std::uint8_t> got(fb * 100);
        std::int32_t n = 0;
        dec.Read(got.data(), static_cast<std::int32_t>(got.size()), n);
        // The highest target, 25013, leaves far more than 100 frames, so a short count here is an
        // error and not the end of the stream.
        ASSERT_EQ(n, static_cast<std::int32_t>(got.size()));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + frame * fb)) << frame;
    }
    eSeekMode mode = SEEK_BY_BLOCKS;
    EXPECT_EQ(dec.SeekTo(kFrames * 2, mode), SOUND_BAD_POSITION);
    mode = SEEK_BY_MILLISECONDS;
    EXPECT_EQ(dec.SeekTo(-1, mode), SOUND_BAD_POSITION);
}

TEST_P(DecSndfileFormats, FrameReaderReadsAnyStretchAsTheStreamHolds) {
    const FormatCase& c = GetParam();
    auto reader = cSndfileFrameReader::open(path);
    ASSERT_TRUE(reader);
    // The reader counts in frames and hands out 16-bit samples even for deeper sources, so buffers
    // are sized as frames times channels.
    EXPECT_EQ(reader->frameCount() * c.channels, reference.size());
    EXPECT_EQ(reader->channels(), c.channels);
    EXPECT_EQ(reader->bitsPerSample(), c.bits);
    EXPECT_EQ(reader->formatCode(), c.code);
    std::vector<std::int16_t> all(reference.size());
    ASSERT_EQ(reader->read(0, reader->frameCount(), all.data()), reader->frameCount());
    int worst = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        worst = std::max(worst, std::abs(all[i] - reference[i]));
    EXPECT_LE(worst, 1);

    // Backwards, forwards and past the end; a reopened reader has its own position.
    auto other = reader->reopen();
    ASSERT_TRUE(other);
    const auto ch = static_cast<std::size_t>(c.channels);
    // Odd starts go to the first reader and even ones to the reopened one. The first reader stands
    // at the end, so 7 takes it back, and 507 continues exactly where that read stopped. In a
    // stream of 30011 frames the start at 29990 leaves only 21 of the 500 asked for.
    for (const std::uint64_t first : {20000u, 7u, 7u + 500u, 29990u}) {
        std::vector<std::int16_t> part(500 * ch);
        cFrameReader& from = first % 2 ? static_cast<cFrameReader&>(*reader) : *other;
        const std::uint64_t n = from.read(first, 500, part.data());
        EXPECT_EQ(n, std::min<std::uint64_t>(500, reader->frameCount() - first)) << first;
        EXPECT_TRUE(std::equal(part.begin(), part.begin() + static_cast<long>(n * ch),
                               all.begin() + static_cast<long>(first * ch)))
            << first;
    }
    std::int16_t none[8];
    // A read that begins at the end gives 0 frames and does not count as a failure, as the
    // failed() checks below confirm. The buffer has room for one frame of up to eight channels.
    EXPECT_EQ(reader->read(reader->frameCount(), 1, none), 0u);
    EXPECT_FALSE(reader->failed());
    EXPECT_FALSE(other->failed());
}

TEST_P(DecSndfileFormats, PrefetchedFramesAreTheFramesReadInTurn) {
    const FormatCase& c = GetParam();
    auto reader = cSndfileFrameReader::open(path);
    ASSERT_TRUE(reader);
    const auto ch = static_cast<std::size_t>(c.channels);
    std::vector<std::int16_t> all(reader->frameCount() * ch);
    ASSERT_EQ(reader->read(0, reader->frameCount(), all.data()), reader->frameCount());
    // The plain read comes from one reader and the prefetch runs on the other, so frames already
    // read by the first cannot stand in for prefetched ones.
    auto other = reader->reopen();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->frameCount(), reader->frameCount());

    // Enough positions for several threads, out of order, one twice, one past the end.
    std::vector<std::uint64_t> at;
    // Positions are 3, 44, 85 and so on: 732 of them in 30011 frames. Frame 4 is not among them,
    // which the last check of this test depends on.
    for (std::uint64_t f = 3; f < reader->frameCount(); f += 41)
        at.push_back(f);
    // Turns the first half round, so the list falls from 14968 to 3 and then climbs from 15009;
    // the repeated front entry is therefore 14968.
    std::reverse(at.begin(), at.begin() + static_cast<long>(at.size() / 2));
    at.push_back(at.front());
    at.push_back(reader->frameCount() + 5);
    // Guards the size of the list: a kFrames below about 21000 would fail here instead of quietly
    // testing a short prefetch.
    ASSERT_GT(at.size(), 512u);
    other->prefetch(at.data(), at.size());
    // Mismatches are counted and reported once, so a broken prefetch does not print hundreds of
    // failures.
    std::size_t wrong = 0;
    std::int16_t v[8];
    for (const std::uint64_t f : at) {
        if (f >= reader->frameCount()) {
            EXPECT_FALSE(other->readFrame(f, v, true));
            continue;
        }
        ASSERT_TRUE(other->readFrame(f, v, true)) << f;
        wrong += !std::equal(v, v + ch, all.begin() + static_cast<long>(f * ch));
    }
    EXPECT_EQ(wrong, 0u) << "frames that differ from the stream's";
    // A frame the prefetch did not ask for is still read.
    ASSERT_TRUE(other->readFrame(4, v, true));
    EXPECT_TRUE(std::equal(v, v + ch, all.begin() + static_cast<long>(4 * ch)));
    // Asking for a position past the end was refused above, yet it must not mark the reader as
    // failed.
    EXPECT_FALSE(other->failed());
}

// The formats decoded ahead on threads: FLAC and MPEG (in a WAV file too); the others are
// decoded in turn.
class DecSndfileReadAhead : public DecSndfileFormats {};

// Picks rows by format code, so a new row with one of these codes joins the suite by itself. The
// list has to agree with SndfileReadAhead::Suits, which the test asserts for each row chosen.
std::vector<FormatCase> readAheadCases() {
    std::vector<FormatCase> cases;
    for (const FormatCase& c : test::formatCases())
        if (c.code == 0xF1AC || c.code == 0x0055 || c.code == 0x0050)
            cases.push_back(c);
    return cases;
}

TEST_P(DecSndfileReadAhead, ReadAheadOnThreadsGivesTheFramesOfAPlainRead) {
    const FormatCase& c = GetParam();
    ASSERT_TRUE(SndfileReadAhead::Suits(sndfile::OpenSource(path).info.format)) << c.name;
    DecSndfile dec;
    ASSERT_EQ(dec.OpenSource(path), SOUND_OK);
    const std::vector<std::uint8_t> all = readAll(dec, 65536);
    sndfile::OpenedSource opened = sndfile::OpenSource(path);
    ASSERT_TRUE(opened.file);
    // The frame size is derived from the bytes read: 120044 bytes over 30011 stereo 16-bit frames
    // give 4. The next check catches a remainder that the division would hide.
    const std::size_t fb = all.size() / static_cast<std::size_t>(opened.info.frames);
    ASSERT_EQ(fb * static_cast<std::size_t>(opened.info.frames), all.size());
    // Small segments, so that many pass through every slot; from the start and from a
    // frame inside a segment; taken in pieces that do not match the segments.
    for (const std::int64_t first : {std::int64_t{0}, std::int64_t{7001}}) {
        SCOPED_TRACE(first);
        SndfileReadAhead ahead(path, opened.info, first, 3, 997);
        std::vector<std::uint8_t> got;
        std::vector<std::uint8_t> piece(1500 * fb);
        for (int guard = 0; guard < 100000; ++guard) {
            // The count is in frames, and fewer than asked for means the end. From frame 0, 30011
            // frames come as 20 full takes and one of 11; from 7001, the 23010 left come as 15 and
            // one of 510. A negative count would be a failure.
            const std::int64_t n = ahead.take(piece.data(), 1500);
            ASSERT_GE(n, 0);
            got.insert(got.end(), piece.begin(), piece.begin() + static_cast<long>(n * fb));
            if (n < 1500)
                break;
        }
        ASSERT_EQ(got.size(), all.size() - static_cast<std::size_t>(first) * fb);
        if (c.lossless) {
            EXPECT_TRUE(std::equal(got.begin(), got.end(),
                                   all.begin() + static_cast<long>(first * static_cast<long>(fb))))
                << "frames that differ from a plain read's";
        } else {
            // A lossy decoder started at a segment may round a few samples the other way.
            int worst = 0;
            // Both sides are read as 16-bit samples without looking at c.bits, so this branch
            // holds for lossy cases of that depth.
            for (std::size_t i = 0; i + 1 < got.size(); i += 2)
                worst = std::max(
                    worst, std::abs(to16(&got[i], 16) -
                                    to16(&all[static_cast<std::size_t>(first) * fb + i], 16)));
            EXPECT_LE(worst, 1) << "samples off a plain read's by more than 1 LSB";
        }
        EXPECT_EQ(ahead.take(piece.data(), 10), 0) << "nothing after the end";
    }
    // Dropped while its threads are busy: nothing waits forever.
    { SndfileReadAhead busy(path, opened.info, 0, 4, 64); }
}

// The case name becomes part of the test's name, so each must be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(All, DecSndfileFormats, ::testing::ValuesIn(test::formatCases()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(All, DecSndfileReadAhead, ::testing::ValuesIn(readAheadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecSndfile, RefusesWhatIsNoSoundAndMoreThanEightChannels) {
    test::TempDir dir;
    test::writeFile(dir.file("junk.flac"), test::pattern(4000));
    test::writeFile(dir.file("empty.flac"), {});
    const test::FormatCase nine{"Nine", "n.aiff", 9, 16, true, 1, "sox %IN% %OUT%", ""};
    const std::string aiff9 = test::makeFormatFile(dir.path(), nine, 100);
    // The nine-channel file has to be really made; otherwise its refusal below would only show
    // that a missing file is refused.
    ASSERT_FALSE(aiff9.empty());
    // One decoder takes all four paths in turn, so each refusal must also leave it with nothing
    // open: the Read after it answers SOUND_BAD_FILE.
    DecSndfile dec;
    for (const std::string& p :
         {dir.file("junk.flac"), dir.file("empty.flac"), aiff9, dir.file("missing.flac")}) {
        EXPECT_EQ(dec.OpenSource(p), SOUND_BAD_FILE) << p;
        EXPECT_FALSE(cSndfileFrameReader::open(p)) << p;
        EXPECT_FALSE(OpenFrameReader(p).reader) << p;
        std::uint8_t b[4];
        std::int32_t got = 0;
        EXPECT_EQ(dec.Read(b, 4, got), SOUND_BAD_FILE);
    }
}

TEST(DecSndfile, AnMp3CutShortDeliversWhatDecodesAndThenFails) {
    test::TempDir dir;
    const FormatCase& mp3 = test::formatCases()[4];
    // Ties row 4 to the MP3 case, so reordering the table fails here. The long-file test below
    // uses the same row number without such a check.
    ASSERT_STREQ(mp3.name, "Mp3");
    const std::string whole = test::makeFormatFile(dir.path(), mp3, kFrames);
    ASSERT_FALSE(whole.empty());
    std::vector<std::uint8_t> bytes = test::readFile(whole);
    bytes.resize(bytes.size() / 2);
    test::writeFile(dir.file("cut.mp3"), bytes);

    DecSndfile full;
    ASSERT_EQ(full.OpenSource(whole), SOUND_OK);
    const std::vector<std::uint8_t> all = readAll(full, 65536);
    DecSndfile cut;
    ASSERT_EQ(cut.OpenSource(dir.file("cut.mp3")), SOUND_OK);
    // The length comes from the front of the file, which the cut leaves in place, so the decoder
    // cannot know at opening that half is gone.
    EXPECT_EQ(cut.Duration(), full.Duration()) << "the length its header declares";

    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> buf(10007);
    eSoundResult last = SOUND_OK;
    std::int32_t lastCount = 0;
    for (int guard = 0; guard < 10000 && last == SOUND_OK; ++guard) {
        last = cut.Read(buf.data(), static_cast<std::int32_t>(buf.size()), lastCount);
        got.insert(got.begin() + static_cast<long>(got.size()), buf.begin(),
                   buf.begin() + std::max(lastCount, 0));
    }
    // Callers can tell the two apart: a stream that finishes gives an end result, while one that
    // breaks off gives SOUND_BAD_FILE with a count of -1.
    EXPECT_EQ(last, SOUND_BAD_FILE) << "the missing half is a failure, not an end";
    EXPECT_EQ(lastCount, -1);
    // Everything that decodes comes first: about half the frames, as the full file has them
    // (the last MPEG frame before the cut may decode differently).
    ASSERT_GT(got.size(), all.size() / 3);
    ASSERT_LT(got.size(), all.size() * 2 / 3);
    // Leaves out the last 9216 bytes: 2304 stereo 16-bit frames, or two MPEG frames of 1152. The
    // lower bound above, a third of some 120000 bytes, keeps this subtraction from going below
    // zero.
    const std::size_t settled = got.size() - 4 * 2 * 1152;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(settled), all.begin()));
}

TEST(DecSndfile, LongFlacAndMp3ReadAheadAsTheyReadInTurnAndAfterASeek) {
    // Long enough for the decoder to read ahead on threads (where the machine has two
    // processors); a FLAC and an MP3 frame of a plain read agree with it.
    constexpr int kLong = 5 * SndfileReadAhead::kSegmentFrames + 1234;
    test::TempDir dir;
    // Row 0 is the FLAC case and row 4 the MP3 one, so both the lossless and the lossy path are
    // read at length.
    for (const std::size_t row : {std::size_t{0}, std::size_t{4}}) {
        const FormatCase& c = test::formatCases()[row];
        SCOPED_TRACE(c.name);
        const std::string path = test::makeFormatFile(dir.path(), c, kLong);
        ASSERT_FALSE(path.empty());
        const std::vector<std::int16_t> reference = test::referenceS16(path, c.decoder);
        DecSndfile dec;
        ASSERT_EQ(dec.OpenSource(path), SOUND_OK);
        const std::vector<std::uint8_t> all = readAll(dec, 10007);
        // Two bytes for each reference sample: the sizes only match for 16-bit rows, and the fixed
        // 16s and 2s below build on that.
        ASSERT_EQ(all.size(), reference.size() * 2);
        int worst = 0;
        for (std::size_t i = 0; i < reference.size(); ++i)
            worst = std::max(worst, std::abs(to16(&all[2 * i], 16) - reference[i]));
        EXPECT_LE(worst, 1);
        eSeekMode mode = SEEK_BY_BLOCKS;
        // Both rows have 4-byte frames, so frame 70001 starts at byte 280004 of the full read. The
        // decoder stands at its end here and has to start over from the middle.
        ASSERT_EQ(dec.SeekTo(70001, mode), SOUND_OK);
        const std::vector<std::uint8_t> rest = readAll(dec, 65536);
        ASSERT_EQ(rest.size(), all.size() - 70001 * 4);
        // Segments that start elsewhere may round a lossy sample the other way.
        int apart = 0;
        for (std::size_t i = 0; i < rest.size(); i += 2)
            apart = std::max(apart, std::abs(to16(&rest[i], 16) - to16(&all[70001 * 4 + i], 16)));
        EXPECT_LE(apart, c.lossless ? 0 : 1);
        // Only the lossy row goes on to the truncated file.
        if (c.lossless)
            continue;
        // Cut short: what decodes comes first, then a failed read, as read in turn.
        std::vector<std::uint8_t> bytes = test::readFile(path);
        bytes.resize(bytes.size() / 2);
        test::writeFile(dir.file("cut.mp3"), bytes);
        DecSndfile cut;
        ASSERT_EQ(cut.OpenSource(dir.file("cut.mp3")), SOUND_OK);
        std::vector<std::uint8_t> got, buf(65536);
        std::int32_t n = 0;
        eSoundResult r = SOUND_OK;
        for (int guard = 0; guard < 10000 && r == SOUND_OK; ++guard) {
            r = cut.Read(buf.data(), static_cast<std::int32_t>(buf.size()), n);
            got.insert(got.end(), buf.begin(), buf.begin() + std::max(n, 0));
        }
        EXPECT_EQ(r, SOUND_BAD_FILE);
        EXPECT_EQ(n, -1);
        ASSERT_GT(got.size(), all.size() / 3);
        ASSERT_LT(got.size(), all.size() * 2 / 3);
        // Drops the same 9216 bytes at the cut as the shorter test does. The seek to frame 70001
        // shows the full read to be over 280000 bytes, so a third of it is well above that margin.
        EXPECT_TRUE(std::equal(got.begin(), got.end() - 4 * 2 * 1152, all.begin()));
    }
}

class RegistryOrder : public ::testing::Test {
protected:
    void SetUp() override {
        AddDecoders(reg);
        // Keeps each reported number and text in order, so a test can check both that an error
        // came and that none did.
        reg.setErrorCallback([this](std::int32_t n, const std::string& t) {
            errors.push_back({n, t});
        });
    }
    test::TempDir dir;
    cDecoderRegistry reg;
    std::vector<std::pair<std::int32_t, std::string>> errors;
};

TEST_F(RegistryOrder, WavStaysDecWAVsAndTheRestGoesToDecSndfile) {
    // Fatal, because the lines below take decoders 0 and 1 by index. The order matters: it decides
    // who is asked first for a name that both accept.
    ASSERT_EQ(reg.DecoderCount(), 2);
    EXPECT_TRUE(dynamic_cast<DecWAV*>(&reg.Decoder(0)));
    EXPECT_TRUE(dynamic_cast<DecSndfile*>(&reg.Decoder(1)));

    test::writeFile(dir.file("a.wav"), test::pcmWav(2, 44100, 16, test::pattern(400)));
    ASSERT_EQ(reg.OpenFile(dir.file("a.wav")), 0);
    EXPECT_EQ(reg.CurrentSource(), &reg.Decoder(0));

    const std::string flac = test::makeFormatFile(dir.path(), test::formatCases()[0], 1000);
    ASSERT_EQ(reg.OpenFile(flac), 0);
    EXPECT_EQ(reg.CurrentSource(), &reg.Decoder(1));
    EXPECT_EQ(reg.Info_Channels(), 2);
    EXPECT_EQ(reg.Info_BitsPerSample(), 16);
    EXPECT_EQ(reg.Info_Samplerate(), 44100);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RegistryOrder, AFileTheFirstDecoderRefusesGoesToTheNextThatTakesItsExtension) {
    // An AIFF file under a WAV name: DecWAV refuses it, DecSndfile reads it.
    const test::FormatCase aiff{"Aiff", "x.aiff", 2, 16, true, 1, "sox %IN% %OUT%", ""};
    const std::string made = test::makeFormatFile(dir.path(), aiff, 500);
    ASSERT_FALSE(made.empty());
    // Only the name changes. The content still begins as an AIFF file and not as RIFF, so the
    // extension leads to DecWAV first and the content makes it refuse.
    ASSERT_EQ(std::rename(made.c_str(), dir.file("x.wav").c_str()), 0);
    EXPECT_EQ(reg.OpenFile(dir.file("x.wav")), 0);
    EXPECT_EQ(reg.CurrentSource(), &reg.Decoder(1));
    // A refusal on the way is not reported when a later decoder opens the file.
    EXPECT_TRUE(errors.empty());
}

TEST_F(RegistryOrder, WhatNoDecoderReadsIsRefused) {
    test::writeFile(dir.file("junk.flac"), test::pattern(300));
    test::writeFile(dir.file("junk.wav"), test::pattern(300));
    // This holds a valid WAV under an unknown extension, so the refusal shows that the name alone
    // decides which decoders are asked.
    test::writeFile(dir.file("song.xyz"), test::pcmWav(2, 44100, 16, test::pattern(400)));
    // The result is 3 when a decoder takes the extension but none can read the file, and 2 when no
    // decoder takes the extension.
    EXPECT_EQ(reg.OpenFile(dir.file("junk.flac")), 3);
    EXPECT_EQ(reg.OpenFile(dir.file("junk.wav")), 3);
    EXPECT_EQ(reg.CurrentSource(), &reg.Decoder(0)); // the first that took the name, closed
    EXPECT_EQ(reg.OpenFile(dir.file("song.xyz")), 2);
    // One error for each failed file, even for junk.wav, whose name both decoders take. The number
    // is 1 in both situations, so only the text and OpenFile's result tell them apart.
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {1, "Could not open file"}, {1, "Could not open file"}, {1, "Format not supported"}};
    EXPECT_EQ(errors, expected);
}

} // namespace
} // namespace sonkara
#endif
