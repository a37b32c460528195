/*
 * These tests run cPCM over in-memory byte sources and compare what it delivers with the bytes put
 * in. A converter is attached with InitConversion or InitPassThrough, optionally placed with
 * SeekToFrame and bounded with LimitFrames, and then drained by GetSamples or GetSamplesInto until
 * a count comes back short. The source's record of requested reads shows when and how much the
 * converter refills, and a recording hook shows which blocks were offered to it. Source and hook
 * are handed over by reference and are declared before the converter that uses them.
 */
#include "Control/sound/cPCM.h"
#include "Control/sound/cCallback.h"
#include "tests/acm/SoxTool.h"
#include "tests/conversion/ByteSource.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace sonkara {
namespace {

using test::ByteSource;
using test::extensibleExtra;
using test::formatRecord;
using test::pcmRecord;

// Keeps the arguments of each call so that tests can check when a block was offered and how long
// it was. With negate set it also rewrites the samples in place, which shows in the delivered
// bytes whether the hook's changes took effect.
class RecordingHook final : public cCallback {
public:
    // The two sizes have different units: spanSize counts 16-bit samples, datalength counts bytes.
    // A full 8000-byte block therefore shows as 4000 and 8000.
    struct Call {
        std::size_t spanSize;
        std::int32_t datalength;
        std::int16_t channels;
    };
    std::vector<Call> calls;
    bool negate = false;

    void Samples(std::span<std::int16_t> intSamples, std::int32_t datalength,
                 std::int16_t channels) override {
        calls.push_back({intSamples.size(), datalength, channels});
        // The loop is bounded by datalength, halved from bytes to samples, and not by the span,
        // because the span is the whole buffer while a last block may fill just part of it.
        // Negating -32768 gives 32768 as an int, which the cast wraps back to -32768.
        if (negate)
            for (std::int32_t i = 0; i < datalength / 2; ++i)
                intSamples[static_cast<std::size_t>(i)] =
                    static_cast<std::int16_t>(-intSamples[static_cast<std::size_t>(i)]);
    }
};

// The fixed seed makes the bytes repeatable: the same length and seed give the same data on each
// run, so a failure can be reproduced.
std::vector<std::uint8_t> noise(std::size_t n, unsigned seed = 1) {
    std::mt19937 g(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(g());
    return v;
}

// Pulls until a pull comes back short; returns everything delivered.
std::vector<std::uint8_t> pullAll(cPCM& pcm, std::int32_t step) {
    std::vector<std::uint8_t> all;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(step));
    for (;;) {
        // Starts at -1 so that a count left unset is not mistaken for an empty pull.
        std::int32_t got = -1;
        EXPECT_TRUE(pcm.GetSamples(buf.data(), step, got));
        all.insert(all.end(), buf.begin(), buf.begin() + got);
        // A full pull says nothing about the end, so output that is an exact multiple of step
        // costs one more, empty pull. With 9000 bytes and a step of 1000, the tenth pull returns
        // 0.
        if (got < step)
            return all;
    }
}

struct DepthCase {
    const char* name;
    std::vector<std::uint8_t> format;
    bool force16;       // InitConversion's argument
    bool sourceForce16; // the source's info().Force16Bit
    std::int16_t bits;  // expected output depth
};

class OutputDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(OutputDepth, FollowsTheSourceDepthAndTheSixteenBitRetry) {
    const DepthCase& c = GetParam();
    // No sample data is needed: the output depth, rate and channels are settled from the format
    // record during InitConversion.
    ByteSource src(c.format, {});
    src.force16 = c.sourceForce16;
    RecordingHook hook;
    cPCM pcm;
    ASSERT_TRUE(pcm.InitConversion(src, hook, c.force16));
    EXPECT_EQ(pcm.OutputBitsPerSample(), c.bits);
    EXPECT_EQ(pcm.OutputSamplerate(), 22050);
    EXPECT_EQ(pcm.OutputChannels(), 2);
}

// Either of the two force flags alone is enough to lift 8-bit PCM to 16 bits; with both off, 8-bit
// PCM and mu-law stay at 8, and the deeper PCM sources come down to 16.
INSTANTIATE_TEST_SUITE_P(
    Depths, OutputDepth,
    ::testing::Values(DepthCase{"pcm8_stays_8", pcmRecord(2, 22050, 8), false, false, 8},
                      DepthCase{"pcm16_stays_16", pcmRecord(2, 22050, 16), false, false, 16},
                      DepthCase{"pcm24_asks_16", pcmRecord(2, 22050, 24), false, false, 16},
                      DepthCase{"pcm32_asks_16", pcmRecord(2, 22050, 32), false, false, 16},
                      DepthCase{"mulaw_8", formatRecord(WAVE_FORMAT_MULAW, 2, 22050, 8, 2), false,
                                false, 8},
                      // 4 bits asks for 8 first; the codec refuses, the retry gets 16.
                      DepthCase{"ima_4bit_retries_16",
                                formatRecord(WAVE_FORMAT_IMA_ADPCM, 2, 22050, 4, 512, {0xF9, 0x01}),
                                false, false, 16},
                      DepthCase{"forced_by_caller", pcmRecord(2, 22050, 8), true, false, 16},
                      DepthCase{"forced_by_source", pcmRecord(2, 22050, 8), false, true, 16}),
    [](const auto& info) { return std::string(info.param.name); });

// After a failed InitConversion, GetSamples must return false, leave the caller's count as it was
// and not touch the source.
TEST(cPCMInit, FailsWithoutAStreamAndThenDeliversNothing) {
    RecordingHook hook;
    struct Case {
        std::vector<std::uint8_t> format;
        bool force16;
    };
    const std::vector<Case> cases = {
        {formatRecord(0x55, 2, 44100, 0, 1), false}, // no codec
        {std::vector<std::uint8_t>(10, 0), false},   // record too short
        {formatRecord(WAVE_FORMAT_IMA_ADPCM, 1, 8000, 4, 256, {0xF9, 0x01}), false}, // 8 then 16
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        ByteSource src(cases[i].format, noise(100));
        cPCM pcm;
        const bool opened = pcm.InitConversion(src, hook, cases[i].force16);
        // Tied to the position of the ADPCM entry in cases, the one that opens. Adding or
        // reordering entries means changing this index too.
        if (i == 2) {
            EXPECT_TRUE(opened); // the retry succeeds
            continue;
        }
        EXPECT_FALSE(opened);
        // An arbitrary marker: finding 77 again afterwards shows that the failing call did not
        // write to the count.
        std::int32_t returned = 77;
        std::uint8_t buf[16];
        EXPECT_FALSE(pcm.GetSamples(buf, 16, returned));
        EXPECT_EQ(returned, 77);
        EXPECT_TRUE(src.asked.empty());
    }
    // With the caller forcing 16 bits there is no retry, and mu-law to 16 works directly.
    ByteSource mu(formatRecord(WAVE_FORMAT_MULAW, 1, 8000, 8, 1), {});
    cPCM pcm;
    EXPECT_TRUE(pcm.InitConversion(mu, hook, true));
}

struct BlockCase {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint16_t bits;
    std::int32_t firstRead; // InputSize: half a second, rounded half to even
};

// The block is measured as half a second of output and then turned into source bytes. At 44100 Hz,
// 24-bit stereo gives 22050 frames, which are 88200 bytes as 16-bit output but 132300 bytes to
// read at 6 bytes a frame.
TEST(cPCMBlocks, HalfASecondPerRefillRoundedHalfToEven) {
    const std::vector<BlockCase> cases = {
        {11025, 1, 8, 5512},                           // 5512.5 -> 5512
        {22050, 1, 8, 11025},  {33075, 1, 8, 16538},   // 16537.5 -> 16538
        {44100, 2, 16, 88200}, {44100, 2, 24, 132300}, // 88200 output bytes from 3-byte samples
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // 200000 bytes exceed the largest first read in the table, so the source has more than one
        // block to give in each case.
        ByteSource src(pcmRecord(c.channels, c.rate, c.bits), noise(200000));
        RecordingHook hook;
        cPCM pcm;
        ASSERT_TRUE(pcm.InitConversion(src, hook, false));
        // Four bytes are enough to trigger one refill. The request seen by the source must still
        // be the whole block, not the size of the pull.
        std::uint8_t buf[4];
        std::int32_t got = 0;
        ASSERT_TRUE(pcm.GetSamples(buf, 4, got));
        ASSERT_EQ(src.asked.size(), 1u);
        EXPECT_EQ(src.asked[0], c.firstRead);
    }
}

TEST(cPCMPull, ZeroBytesReadsNothing) {
    ByteSource src(pcmRecord(1, 8000, 16), noise(100));
    RecordingHook hook;
    cPCM pcm;
    ASSERT_TRUE(pcm.InitConversion(src, hook, false));
    std::int32_t got = 5;
    // A null buffer is accepted when zero bytes are asked for. The count is still written, from 5
    // to 0, but no refill happens, so the end of the stream is not discovered either.
    EXPECT_TRUE(pcm.GetSamples(nullptr, 0, got));
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(src.asked.empty());
    EXPECT_FALSE(pcm.EndOfStream());
}

TEST(cPCMPull, ShortSourceEndsInTheFirstRefillYetDeliversEverything) {
    const auto data = noise(3000);
    ByteSource src(pcmRecord(1, 8000, 16), data); // one block is 8000 bytes
    RecordingHook hook;
    cPCM pcm;
    ASSERT_TRUE(pcm.InitConversion(src, hook, false));
    std::vector<std::uint8_t> buf(1500);
    // The 3000 bytes go out as 1000, 1000 and then 1000 of the 1500 asked for. Further pulls still
    // succeed and report 0.
    const std::vector<std::int32_t> expected = {1000, 1000, 1000, 0, 0};
    std::vector<std::uint8_t> delivered;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::int32_t got = -1;
        EXPECT_TRUE(pcm.GetSamples(buf.data(), i < 2 ? 1000 : 1500, got));
        EXPECT_EQ(got, expected[i]) << "pull " << i;
        // True from the first pull on, while 2000 bytes are still waiting to be delivered.
        // EndOfStream speaks of the source, so a consumer that stopped on it would lose the rest;
        // the short count is the sign that everything has been delivered.
        EXPECT_TRUE(pcm.EndOfStream()) << "pull " << i;
        // The clamp keeps a count still at -1 from placing the end iterator before the beginning.
        delivered.insert(delivered.end(), buf.begin(), buf.begin() + std::max(got, 0));
    }
    EXPECT_EQ(delivered, data);
    EXPECT_EQ(src.asked.size(), 1u); // later refills never read again
}

TEST(cPCMPull, LongSourceArrivesWholeAcrossRefillsAndPartialReads) {
    // 24-bit stereo arriving in odd-sized pieces: partial frames are carried to the next
    // conversion, and every frame comes out as its high 16 bits.
    const auto data = noise(6 * 30011, 7);
    // A piece of 1001 bytes holds 166 frames of 6 bytes and 5 bytes of the next one, so reads keep
    // ending inside a frame.
    for (std::int32_t chunk : {0, 1001}) {
        SCOPED_TRACE(chunk);
        ByteSource src(pcmRecord(2, 22050, 24), data);
        src.chunk = chunk;
        RecordingHook hook;
        cPCM pcm;
        ASSERT_TRUE(pcm.InitConversion(src, hook, false));
        const auto out = pullAll(pcm, 8000);
        // Three source bytes become two: 180066 bytes in, 120044 out. A lost or doubled partial
        // frame would change this size.
        ASSERT_EQ(out.size(), data.size() / 3 * 2);
        for (std::size_t i = 0; i < out.size() / 2; ++i) {
            // Samples are little-endian, so the byte dropped is the first of the three, at 3 * i,
            // and the upper two are kept in order.
            ASSERT_EQ(out[2 * i], data[3 * i + 1]) << i;
            ASSERT_EQ(out[2 * i + 1], data[3 * i + 2]) << i;
        }
        EXPECT_TRUE(pcm.EndOfStream());
    }
}

TEST(cPCMPull, AFailedReadEndsTheStreamAndKeepsWhatCameBefore) {
    const auto data = noise(40000);
    ByteSource src(pcmRecord(1, 8000, 16), data);
    // Read numbers count from 0, so the first read succeeds and the second fails.
    src.failFromRead = 1;
    RecordingHook hook;
    cPCM pcm;
    ASSERT_TRUE(pcm.InitConversion(src, hook, false));
    // The first block of 8000 bytes comes out as 3000, 3000 and 2000. The third pull runs into the
    // failed read, yet GetSamples still returns true: to the puller, a failed read looks like an
    // ordinary end with a short count.
    const auto out = pullAll(pcm, 3000);
    EXPECT_EQ(out, std::vector<std::uint8_t>(data.begin(), data.begin() + 8000));
    EXPECT_TRUE(pcm.EndOfStream());
    EXPECT_EQ(src.asked.size(), 2u);
}

TEST(cPCMHook, SeesEachSixteenBitBlockBeforeDeliveryAndMayChangeIt) {
    std::vector<std::int16_t> samples(6000);
    // Values run from -3000 to 2999. They are distinct, so a misplaced sample shows, and none is
    // -32768, so each has an exact negative.
    std::iota(samples.begin(), samples.end(), std::int16_t{-3000});
    const auto data = test::le16(samples);
    ByteSource src(pcmRecord(2, 4000, 16), data); // 8000-byte blocks
    RecordingHook hook;
    hook.negate = true;
    cPCM pcm;
    ASSERT_TRUE(pcm.InitConversion(src, hook, false));

    std::vector<std::uint8_t> buf(100);
    std::int32_t got = 0;
    ASSERT_TRUE(pcm.GetSamples(buf.data(), 100, got));
    // One small pull has already put the whole block through the hook. Later pulls from that block
    // must not offer it again, or the samples would be negated twice.
    ASSERT_EQ(hook.calls.size(), 1u); // before the first byte of the block
    EXPECT_EQ(hook.calls[0].datalength, 8000);
    EXPECT_EQ(hook.calls[0].channels, 2);
    EXPECT_EQ(hook.calls[0].spanSize, 4000u); // the whole buffer
    EXPECT_EQ(static_cast<std::int16_t>(readLE16(buf.data())), 3000);

    std::vector<std::uint8_t> rest = pullAll(pcm, 8000);
    rest.insert(rest.begin(), buf.begin(), buf.end());
    ASSERT_EQ(hook.calls.size(), 2u);
    // 6000 samples are 12000 bytes; after the first block of 8000, the hook is told of the 4000
    // valid bytes that remain.
    EXPECT_EQ(hook.calls[1].datalength, 4000);
    ASSERT_EQ(rest.size(), data.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(static_cast<std::int16_t>(readLE16(rest.data() + 2 * i)), -samples[i]);
}

// The hook's interface takes 16-bit samples, so 8-bit output has to bypass it. 9000 bytes span
// three blocks of at most 4000, and none of them may reach the hook.
TEST(cPCMHook, NeverSeesEightBitBlocks) {
    ByteSource src(pcmRecord(1, 8000, 8), noise(9000));
    RecordingHook hook;
    cPCM pcm;
    ASSERT_TRUE(pcm.InitConversion(src, hook, false));
    EXPECT_EQ(pullAll(pcm, 1000).size(), 9000u);
    EXPECT_TRUE(hook.calls.empty());
}

TEST(cPCMClose, AfterCloseNothingMoreIsReadOrDelivered) {
    ByteSource src(pcmRecord(1, 8000, 16), noise(40000));
    RecordingHook hook;
    cPCM pcm;
    ASSERT_TRUE(pcm.InitConversion(src, hook, false));
    std::vector<std::uint8_t> buf(100);
    std::int32_t got = 0;
    ASSERT_TRUE(pcm.GetSamples(buf.data(), 100, got));
    // Closing twice is allowed and succeeds both times. Buffered samples are dropped: just 100
    // bytes of the first 8000-byte block had been delivered.
    EXPECT_TRUE(pcm.CloseConverter());
    EXPECT_TRUE(pcm.CloseConverter());
    // Unlike a converter that failed to open, a closed one answers true with a count of 0.
    // EndOfStream stays false, so a loop waiting for that flag after closing would not finish; the
    // count is what ends it.
    EXPECT_TRUE(pcm.GetSamples(buf.data(), 100, got));
    EXPECT_EQ(got, 0);
    EXPECT_FALSE(pcm.EndOfStream());
    EXPECT_EQ(src.asked.size(), 1u);
}

TEST(cPCMBlocks, LargeCodecBlocksAtALowRateStillProgress) {
    // Half a second at 1000 Hz is 1000 bytes, less than one 2048-byte IMA block decodes to.
    std::vector<std::uint8_t> block(2048, 0x11);
    block[2] = 10;
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 3; ++i)
        data.insert(data.end(), block.begin(), block.end());
    ByteSource src(formatRecord(WAVE_FORMAT_IMA_ADPCM, 1, 1000, 4, 2048, {0xF9, 0x0F}), data);
    RecordingHook hook;
    cPCM pcm;
    ASSERT_TRUE(pcm.InitConversion(src, hook, false));
    // A mono block of 2048 bytes has a 4-byte header holding one sample and 2044 bytes of two
    // samples each, 4089 in all. That is 8178 bytes of output against a half-second target of
    // 1000, so the converter has to take a whole codec block even when it exceeds the target.
    EXPECT_EQ(pullAll(pcm, 777).size(), 3u * 4089 * 2);
}

struct StretchCase {
    const char* name;
    std::vector<std::uint8_t> format;
    std::vector<std::uint8_t> data;
    std::size_t frameBytes; // of the output
};

// Placed on a frame and bounded, the converter delivers exactly those frames of what it
// decodes from the start, whatever the codec's block and the size of the pulls.
TEST(cPCMStretch, StartsAtTheFrameAndStopsAfterTheCount) {
    const StretchCase cases[] = {
        {"PCM 16-bit stereo", pcmRecord(2, 22050, 16), noise(4 * 30000), 4},
        // 256-byte blocks of 505 frames; the last block is short.
        {"IMA ADPCM mono", formatRecord(WAVE_FORMAT_IMA_ADPCM, 1, 8000, 4, 256, {0xF9, 0x01}),
         noise(256 * 6 + 100), 2},
    };
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHook hook;
        std::vector<std::uint8_t> whole;
        {
            // The reference is one unplaced, unbounded run over the same data. The runs below are
            // compared with slices of it, so the test needs no knowledge of the codec's
            // arithmetic.
            ByteSource src(c.format, c.data);
            cPCM pcm;
            ASSERT_TRUE(pcm.InitConversion(src, hook, false));
            whole = pullAll(pcm, 4096);
        }
        const std::size_t total = whole.size() / c.frameBytes;
        ASSERT_GT(total, 3000u);
        // 504 and 505 are the last frame of the first ADPCM block and the first frame of the
        // second. An ADPCM block can be decoded only from its header, so a start inside one means
        // decoding and discarding the frames before it.
        for (std::size_t first : {std::size_t{0}, std::size_t{1}, std::size_t{504},
                                  std::size_t{505}, std::size_t{1717}, total - 1}) {
            for (std::int64_t frames :
                 {std::int64_t{1}, std::int64_t{37}, std::int64_t{2000}, std::int64_t{-1}}) {
                SCOPED_TRACE(std::to_string(first) + " + " + std::to_string(frames));
                ByteSource src(c.format, c.data);
                cPCM pcm;
                ASSERT_TRUE(pcm.InitConversion(src, hook, false));
                ASSERT_TRUE(pcm.SeekToFrame(static_cast<std::int64_t>(first)));
                // The bound counts from the start frame, not from frame 0: first 1717 with 37
                // frames delivers frames 1717 to 1753. A count of -1 sets no bound.
                pcm.LimitFrames(frames);
                EXPECT_EQ(pcm.StartFrame(), static_cast<std::int64_t>(first));
                // Frames expected: the bound, cut to what is left. Starting on the last frame with
                // a bound of 37 gives 1.
                const std::size_t n =
                    frames < 0 ? total - first
                               : std::min(total - first, static_cast<std::size_t>(frames));
                const auto from = whole.begin() + static_cast<std::ptrdiff_t>(first * c.frameBytes);
                // 333 is odd, so pulls end inside frames, and the bound must still hold to the
                // byte.
                EXPECT_EQ(pullAll(pcm, 333),
                          std::vector<std::uint8_t>(
                              from, from + static_cast<std::ptrdiff_t>(n * c.frameBytes)));
                EXPECT_TRUE(pcm.EndOfStream());
            }
        }
    }
}

TEST(cPCMStretch, ABoundReachedOnAPullsEdgeEndsThereAndIsTold) {
    ByteSource src(pcmRecord(1, 8000, 16), noise(2 * 8000));
    RecordingHook hook;
    cPCM pcm;
    ASSERT_TRUE(pcm.InitConversion(src, hook, false));
    // 500 mono 16-bit frames are exactly the 1000 bytes of one pull. The count comes back full, so
    // LimitReached and EndOfStream are what tell the caller that no more will follow, without
    // another pull. The source still has thousands of frames.
    pcm.LimitFrames(500);
    std::vector<std::uint8_t> buf(1000);
    std::int32_t got = 0;
    ASSERT_TRUE(pcm.GetSamples(buf.data(), 1000, got));
    EXPECT_EQ(got, 1000);
    EXPECT_TRUE(pcm.LimitReached());
    EXPECT_TRUE(pcm.EndOfStream());
    ASSERT_TRUE(pcm.GetSamples(buf.data(), 1000, got));
    EXPECT_EQ(got, 0);
}

TEST(cPCMStretch, AFramePastTheEndLeavesNothingToDeliver) {
    ByteSource src(pcmRecord(1, 8000, 16), noise(2 * 100));
    RecordingHook hook;
    cPCM pcm;
    ASSERT_TRUE(pcm.InitConversion(src, hook, false));
    // The source has 100 frames. Seeking beyond them is not an error; the stream is simply empty,
    // and as no bound was set, LimitReached stays false.
    ASSERT_TRUE(pcm.SeekToFrame(101));
    EXPECT_TRUE(pullAll(pcm, 64).empty());
    EXPECT_FALSE(pcm.LimitReached());
}

// tag and bits are what the converter should report. For the extensible records that is the plain
// PCM or float tag, not the extensible one.
struct OwnCase {
    const char* name;
    std::vector<std::uint8_t> format;
    std::uint16_t tag;
    std::int16_t bits;
};

// PCM of any depth and float come out as the very bytes they are, in their own depth,
// across refills and part frames; nothing but 16-bit PCM is offered to the hook.
TEST(cPCMPassThrough, DeliversTheSourcesOwnSamplesUnchanged) {
    const OwnCase cases[] = {
        {"PCM 8-bit", pcmRecord(1, 8000, 8), WAVE_FORMAT_PCM, 8},
        {"PCM 16-bit", pcmRecord(2, 22050, 16), WAVE_FORMAT_PCM, 16},
        {"PCM 24-bit", pcmRecord(2, 44100, 24), WAVE_FORMAT_PCM, 24},
        {"PCM 32-bit", pcmRecord(1, 48000, 32), WAVE_FORMAT_PCM, 32},
        {"float 32-bit", formatRecord(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, 8),
         WAVE_FORMAT_IEEE_FLOAT, 32},
        {"float 64-bit", formatRecord(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 64, 8),
         WAVE_FORMAT_IEEE_FLOAT, 64},
        {"extensible PCM 24-bit",
         formatRecord(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 24, 6, extensibleExtra(24, 1)),
         WAVE_FORMAT_PCM, 24},
        {"extensible float",
         formatRecord(WAVE_FORMAT_EXTENSIBLE, 1, 48000, 32, 4, extensibleExtra(32, 3)),
         WAVE_FORMAT_IEEE_FLOAT, 32},
    };
    for (const OwnCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte 2 of the format record is the low byte of the channel count, enough for these
        // cases. 24-bit stereo gives 3 * 2 = 6 bytes a frame.
        const std::size_t frame = static_cast<std::size_t>(c.bits / 8) * (c.format[2]);
        const auto data = noise(frame * 70001);
        ByteSource src(c.format, data);
        src.chunk = 1001; // reads that end inside frames
        RecordingHook hook;
        cPCM pcm;
        ASSERT_TRUE(pcm.InitPassThrough(src, hook));
        EXPECT_EQ(pcm.OutputFormatTag(), c.tag);
        EXPECT_EQ(pcm.OutputBitsPerSample(), c.bits);
        EXPECT_EQ(pcm.OutputBlockAlign(), static_cast<std::int32_t>(frame));
        EXPECT_EQ(pullAll(pcm, 5000), data);
        EXPECT_EQ(hook.calls.empty(), c.bits != 16 || c.tag != WAVE_FORMAT_PCM);
    }
}

TEST(cPCMPassThrough, CompressedSourcesAreLeftToTheConversion) {
    RecordingHook hook;
    for (const auto& format :
         {formatRecord(WAVE_FORMAT_MULAW, 1, 8000, 8, 1),
          formatRecord(WAVE_FORMAT_IMA_ADPCM, 1, 8000, 4, 256, {0xF9, 0x01})}) {
        ByteSource src(format, noise(1024));
        cPCM pcm;
        EXPECT_FALSE(pcm.InitPassThrough(src, hook));
        std::int32_t got = 7;
        // On an attached converter a pull of zero bytes succeeds, so false here shows that the
        // refused InitPassThrough left nothing attached. The count keeps its 7.
        EXPECT_FALSE(pcm.GetSamples(nullptr, 0, got)); // nothing is attached
        EXPECT_EQ(got, 7);
    }
}

TEST(cPCMPassThrough, PlacedAndBoundedLikeAnyConversion) {
    const auto data = noise(6 * 50000);
    ByteSource src(pcmRecord(2, 44100, 24), data);
    RecordingHook hook;
    cPCM pcm;
    ASSERT_TRUE(pcm.InitPassThrough(src, hook));
    ASSERT_TRUE(pcm.SeekToFrame(12345));
    pcm.LimitFrames(30000);
    // At 6 bytes a frame the stretch starts at byte 74070 and is 180000 bytes long, ending well
    // before the 300000 bytes of data do.
    const auto from = data.begin() + 6 * 12345;
    EXPECT_EQ(pullAll(pcm, 4096), std::vector<std::uint8_t>(from, from + 6 * 30000));
}

// Where the converter holds nothing, a source passed through is read straight into the
// consumer's buffer, a pull's worth, not through a half-second block of its own; pulls of
// any size still get every frame once, in order, and the hook sees (and changes) each
// delivered sample exactly once, also where a read ends inside a frame.
TEST(cPCMPassThrough, ReadsStraightIntoThePullAndTheHookSeesEachSampleOnce) {
    for (const std::int32_t chunk : {0, 1001}) {
        SCOPED_TRACE(chunk);
        const auto data = noise(4 * 100003);
        ByteSource src(pcmRecord(2, 44100, 16), data);
        src.chunk = chunk;
        RecordingHook hook;
        hook.negate = true;
        cPCM pcm;
        ASSERT_TRUE(pcm.InitPassThrough(src, hook));
        std::vector<std::uint8_t> all;
        // Sizes of 3, 1 and 17 bytes split 4-byte frames and even single samples between pulls,
        // while 88200 is a full half second. Mixing them makes the converter switch between
        // holding leftover bytes and holding none.
        const std::int32_t steps[] = {8000, 3, 4098, 1, 88200, 5000, 17, 8000, 8000};
        for (std::size_t i = 0;; ++i) {
            const std::int32_t step = steps[i % std::size(steps)];
            std::vector<std::uint8_t> buf(static_cast<std::size_t>(step));
            std::int32_t got = -1;
            ASSERT_TRUE(pcm.GetSamples(buf.data(), step, got));
            all.insert(all.end(), buf.begin(), buf.begin() + got);
            if (got < step)
                break;
        }
        ASSERT_EQ(all.size(), data.size());
        for (std::size_t s = 0; s < data.size() / 2; ++s) {
            const auto was = static_cast<std::int16_t>(data[2 * s] | data[2 * s + 1] << 8);
            const auto now = static_cast<std::int16_t>(all[2 * s] | all[2 * s + 1] << 8);
            // Negation exposes both mistakes: a sample the hook missed keeps its sign, and one it
            // saw twice gets its sign back.
            ASSERT_EQ(now, static_cast<std::int16_t>(-was)) << "sample " << s;
        }
        if (chunk == 0) {
            EXPECT_EQ(src.asked.front(), 8000); // the first pull, straight from the source
        }
    }
}

// Filling several buffers at once delivers what filling each in turn delivers: the same
// bytes and counts, the same hook calls, the same end and failure, for sources passed
// through (read into all the buffers in one go where nothing is held) and converted ones,
// placed and bounded or not, with reads that end inside a frame and reads that fail.
TEST(cPCMInto, FillsTheBuffersAsGetSamplesInTurnWould) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> format;
        bool passThrough;
        std::size_t dataBytes;
        std::vector<std::int32_t> sizes; // the buffers of one call
        std::int32_t chunk = 0;
        // Index of the first read that fails, counted from 0; -1 lets the reads succeed.
        int failFromRead = -1;
        // A negative seek skips SeekToFrame altogether, while limit is passed on as it is, -1
        // meaning no bound.
        std::int64_t seek = -1, limit = -1;
    };
    const Case cases[] = {
        {"16-bit stereo", pcmRecord(2, 44100, 16), true, 4 * 30011, {8000, 8000, 8000}},
        {"8-bit mono", pcmRecord(1, 8000, 8), true, 20000, {8000, 8000, 8000, 8000}},
        {"24-bit in whole frames", pcmRecord(2, 44100, 24), true, 6 * 9001, {7998, 7998}},
        {"reads ending inside frames",
         pcmRecord(2, 44100, 16),
         true,
         4 * 20000,
         {8000, 8000, 8000},
         1001},
        {"a read that fails", pcmRecord(2, 44100, 16), true, 4 * 20000, {8000, 8000, 8000}, 0, 4},
        {"placed and bounded",
         pcmRecord(2, 44100, 16),
         true,
         4 * 50000,
         {8000, 8000, 8000},
         0,
         -1,
         1234,
         40000},
        {"bounded on a buffer's edge",
         pcmRecord(2, 44100, 16),
         true,
         4 * 50000,
         {8000, 8000},
         0,
         -1,
         0,
         4000},
        {"mu-law, converted",
         formatRecord(WAVE_FORMAT_MULAW, 2, 22050, 8, 2),
         false,
         30001,
         {8000, 8000, 8000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = noise(c.dataBytes, 7);
        // Each converter needs its own source, since pulling moves the source along. Same data and
        // same settings make the two runs comparable: a fills its buffers in one call, b pulls
        // them one at a time.
        ByteSource srcA(c.format, data), srcB(c.format, data);
        for (ByteSource* s : {&srcA, &srcB}) {
            s->chunk = c.chunk;
            s->failFromRead = c.failFromRead;
        }
        RecordingHook hookA, hookB;
        cPCM a, b;
        if (c.passThrough) {
            ASSERT_TRUE(a.InitPassThrough(srcA, hookA));
            ASSERT_TRUE(b.InitPassThrough(srcB, hookB));
        } else {
            ASSERT_TRUE(a.InitConversion(srcA, hookA, false));
            ASSERT_TRUE(b.InitConversion(srcB, hookB, false));
        }
        if (c.seek >= 0) {
            ASSERT_TRUE(a.SeekToFrame(c.seek));
            ASSERT_TRUE(b.SeekToFrame(c.seek));
        }
        a.LimitFrames(c.limit);
        b.LimitFrames(c.limit);
        const std::size_t n = c.sizes.size();
        bool ended = false;
        // The cap keeps a converter that never comes up short from looping forever; the check of
        // ended after the loop then reports it.
        for (int call = 0; call < 1000 && !ended; ++call) {
            std::vector<std::vector<std::uint8_t>> into, each;
            std::vector<cPCM::Buffer> buffers;
            for (const std::int32_t size : c.sizes) {
                into.emplace_back(static_cast<std::size_t>(size), 0xEE);
                each.emplace_back(static_cast<std::size_t>(size), 0xEE);
            }
            for (auto& v : into)
                buffers.push_back({v.data(), static_cast<std::int32_t>(v.size())});
            // The different starting values matter. b stops at its first short buffer, leaving
            // later counts at 0, so a must write 0 itself for buffers it does not reach; an
            // untouched -1 would fail the comparison.
            std::vector<std::int32_t> gotA(n, -1), gotB(n, 0);
            ASSERT_TRUE(a.GetSamplesInto(buffers.data(), n, gotA.data()));
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(b.GetSamples(each[i].data(), c.sizes[i], gotB[i]));
                if (gotB[i] < c.sizes[i]) {
                    ended = true;
                    break;
                }
            }
            ASSERT_EQ(gotA, gotB) << "call " << call;
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_TRUE(std::equal(into[i].begin(), into[i].begin() + gotA[i], each[i].begin()))
                    << "call " << call << ", buffer " << i;
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(a.ReadFailed(), b.ReadFailed());
        // Pulls succeed even when a read fails, so ReadFailed is what separates a broken source
        // from one that simply ended.
        EXPECT_EQ(a.ReadFailed(), c.failFromRead >= 0);
        EXPECT_EQ(a.EndOfStream(), b.EndOfStream());
        ASSERT_EQ(hookA.calls.size(), hookB.calls.size());
        for (std::size_t i = 0; i < hookA.calls.size(); ++i)
            EXPECT_EQ(hookA.calls[i].datalength, hookB.calls[i].datalength) << "hook call " << i;
        // Passed through with nothing held, the buffers are read together.
        if (c.passThrough)
            EXPECT_GT(srcA.pieceReads, 0);
        else
            EXPECT_EQ(srcA.pieceReads, 0);
        // Pulling one buffer at a time does not use the source's piecewise read, so b is a
        // reference that takes a different path from a.
        EXPECT_EQ(srcB.pieceReads, 0);
    }
}

} // namespace
} // namespace sonkara
