/*
 * Runs small buffers through a conversion stream and compares the result with bytes worked out by
 * hand. Nearly all of it goes through one helper, which opens a stream between two format records,
 * asks for the output size, converts in a single call and returns just the bytes written. The
 * cases cover depth changes, G.711 expansion and the two ADPCM codecs, including short final
 * blocks and saturation. ADPCM blocks are built in the tests, so their headers and codes are known
 * exactly.
 */
#include "Platform/acm/AcmStream.h"
#include "tests/acm/SoxTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace sonkara::platform {
namespace {

using test::formatRecord;
using test::pcmRecord;

// Converts `in` in one call with room for everything; fails the test if the stream refuses.
std::vector<std::uint8_t> convert(const std::vector<std::uint8_t>& src,
                                  const std::vector<std::uint8_t>& dst,
                                  std::vector<std::uint8_t> in, std::uint32_t flags = 0) {
    // The handle starts as null so that a refused open can be told apart below. The failure is
    // already recorded by then, and the early return keeps the later calls from running without a
    // stream.
    HACMSTREAM has = nullptr;
    EXPECT_EQ(acmStreamOpen(&has, src.data(), src.size(), dst.data(), dst.size(), 0), 0u);
    if (has == nullptr)
        return {};
    std::uint32_t room = 0;
    // Asks how many output bytes this much input can need, so the single convert call has room for
    // everything.
    EXPECT_EQ(
        acmStreamSize(has, static_cast<std::uint32_t>(in.size()), &room, ACM_STREAMSIZEF_SOURCE),
        0u);
    std::vector<std::uint8_t> out(room);
    ACMSTREAMHEADER h;
    h.pbSrc = in.data();
    h.cbSrcLength = static_cast<std::uint32_t>(in.size());
    h.pbDst = out.data();
    h.cbDstLength = room;
    acmStreamPrepareHeader(has, &h, 0);
    // The block-align flag limits the call to whole source blocks. Input shorter than a block
    // therefore yields nothing unless the caller adds the end flag.
    EXPECT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_BLOCKALIGN | flags), 0u);
    // Drops the unused room, so callers can check the size as well as the content.
    out.resize(h.cbDstLengthUsed);
    acmStreamUnprepareHeader(has, &h, 0);
    acmStreamClose(has, 0);
    return out;
}

// Copies the values as they lie in memory, so the bytes are in the host's order. They match the
// little-endian sample data only on a little-endian machine. T must be a plain type that memcpy
// may copy.
template <typename T> std::vector<std::uint8_t> bytesOf(const std::vector<T>& v) {
    std::vector<std::uint8_t> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Both records and both buffers are raw bytes; samples wider than 8 bits are written low byte
// first, so {0x34, 0x12} is 0x1234.
struct DepthCase {
    const char* name;
    std::vector<std::uint8_t> src;
    std::vector<std::uint8_t> dst;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
};

class DepthRules : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthRules, FollowThePlainRules) {
    const DepthCase& c = GetParam();
    EXPECT_EQ(convert(c.src, c.dst, c.in), c.out);
}

const auto f32 = formatRecord(WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 32, 4);
const auto f64 = formatRecord(WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 64, 8);
// A NaN has no place on the sample scale; the float case below expects it to become silence, 0.
const float nanF = std::numeric_limits<float>::quiet_NaN();

// Depth changes go through signed values: 8-bit 0xFF is 127 and becomes 0x7F00 in 16 bits. Going
// down, 0xFFFF is -1, its high byte is still -1, and adding 128 gives 0x7F; rounding would have
// given 0x80. For floats, 1.0 scales to 32768 and clips to 32767, 0.5 / 32768 rounds to the even 0
// and 1.5 / 32768 to 2. For double to 8-bit, 0.25 * 128 + 128 = 160, which is 0xA0.
INSTANTIATE_TEST_SUITE_P(Samples, DepthRules,
                         ::testing::Values(
                             // 8-bit is unsigned, 128 is silence.
                             DepthCase{"u8_to_16",
                                       pcmRecord(1, 8000, 8),
                                       pcmRecord(1, 8000, 16),
                                       {0x00, 0x80, 0xFF},
                                       {0x00, 0x80, 0x00, 0x00, 0x00, 0x7F}},
                             // Narrowing keeps the high bits (no rounding).
                             DepthCase{"16_to_u8",
                                       pcmRecord(1, 8000, 16),
                                       pcmRecord(1, 8000, 8),
                                       {0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x7F},
                                       {0x00, 0x7F, 0x80, 0xFF}},
                             DepthCase{"24_to_16",
                                       pcmRecord(1, 8000, 24),
                                       pcmRecord(1, 8000, 16),
                                       {0xFF, 0x34, 0x12, 0x00, 0x00, 0x80},
                                       {0x34, 0x12, 0x00, 0x80}},
                             DepthCase{"32_to_16",
                                       pcmRecord(1, 8000, 32),
                                       pcmRecord(1, 8000, 16),
                                       {0xFF, 0xFF, 0x34, 0x12, 0x01, 0x00, 0xFF, 0xFF},
                                       {0x34, 0x12, 0xFF, 0xFF}},
                             DepthCase{"24_to_u8",
                                       pcmRecord(1, 8000, 24),
                                       pcmRecord(1, 8000, 8),
                                       {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80},
                                       {0xFF, 0x00}},
                             // Widening shifts left.
                             DepthCase{"16_to_24",
                                       pcmRecord(1, 8000, 16),
                                       pcmRecord(1, 8000, 24),
                                       {0x34, 0x12},
                                       {0x00, 0x34, 0x12}},
                             DepthCase{"16_to_32",
                                       pcmRecord(1, 8000, 16),
                                       pcmRecord(1, 8000, 32),
                                       {0xFF, 0xFF},
                                       {0x00, 0x00, 0xFF, 0xFF}},
                             DepthCase{"u8_to_32",
                                       pcmRecord(1, 8000, 8),
                                       pcmRecord(1, 8000, 32),
                                       {0x81},
                                       {0x00, 0x00, 0x00, 0x01}},
                             // Float is scaled, rounded half to even and clipped, never wrapped.
                             DepthCase{
                                 "float_to_16",
                                 f32,
                                 pcmRecord(1, 8000, 16),
                                 bytesOf(std::vector<float>{0.5f, -1.0f, 1.0f, 2.0f, -3.0f, nanF,
                                                            0.5f / 32768.0f, 1.5f / 32768.0f}),
                                 {0x00, 0x40, 0x00, 0x80, 0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0x00,
                                  0x00, 0x00, 0x00, 0x02, 0x00}},
                             DepthCase{"double_to_u8",
                                       f64,
                                       pcmRecord(1, 8000, 8),
                                       bytesOf(std::vector<double>{0.0, 1.0, -1.0, 0.25, -9e300}),
                                       {0x80, 0xFF, 0x00, 0xA0, 0x00}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Long enough for the vector loop and its tail: every sample keeps its two high bytes.
TEST(DepthRules, TwentyFourToSixteenOverManySamples) {
    // 1001 is odd, so a loop taking an even number of samples per step leaves a remainder. The i
    // >> 7 term shifts the pattern every 128 bytes; i * 131 alone would repeat every 256 bytes and
    // could hide a read from the wrong place.
    std::vector<std::uint8_t> in(3 * 1001);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
    const auto out = convert(pcmRecord(1, 8000, 24), pcmRecord(1, 8000, 16), in);
    ASSERT_EQ(out.size(), 2u * 1001);
    for (std::size_t i = 0; i < 1001; ++i) {
        // The lowest of the three input bytes is dropped; the middle and high ones become the low
        // and high output bytes.
        ASSERT_EQ(out[2 * i], in[3 * i + 1]) << i;
        ASSERT_EQ(out[2 * i + 1], in[3 * i + 2]) << i;
    }
}

TEST(G711, ExpandsToTheStandardLevels) {
    const auto mu = formatRecord(WAVE_FORMAT_MULAW, 1, 8000, 8, 1);
    const auto a = formatRecord(WAVE_FORMAT_ALAW, 1, 8000, 8, 1);
    // mu-law 0x00/0x80 are the extremes, 0xFF/0x7F are zero; A-law 0xD5/0x55 are +-8.
    EXPECT_EQ(convert(mu, pcmRecord(1, 8000, 16), {0x00, 0x80, 0xFF, 0x7F}),
              bytesOf(std::vector<std::int16_t>{-32124, 32124, 0, 0}));
    // A-law has no zero level, so the two codes nearest silence give 8 and -8.
    EXPECT_EQ(convert(a, pcmRecord(1, 8000, 16), {0xD5, 0x55, 0xAA, 0x2A}),
              bytesOf(std::vector<std::int16_t>{8, -8, 32256, -32256}));
    // Agrees with expanding to 16 bits and then keeping the high byte: -32124 >> 8 is -126, plus
    // 128 is 0x02, and 32124 >> 8 is 125, giving 0xFD.
    EXPECT_EQ(convert(mu, pcmRecord(1, 8000, 8), {0x00, 0x80, 0xFF}),
              (std::vector<std::uint8_t>{0x02, 0xFD, 0x80}));
}

// A stereo IMA ADPCM block built by hand: per channel a header (first sample, index), then
// 4-byte groups per channel.
TEST(ImaAdpcm, DecodesInterleavedGroupsLowNibbleFirst) {
    // 16 bytes hold an 8-byte stereo header and one 4-byte group per channel, so the block has 1 +
    // 8 = 9 frames, the value in the extra bytes.
    const auto ima = formatRecord(WAVE_FORMAT_IMA_ADPCM, 2, 8000, 4, 16, {0x09, 0x00});
    // The order of nibbles shows in the left channel. The byte 0x07 must give code 7 first and 0
    // second; taken the other way round, frame 1 would stay at 16 instead of reaching 27.
    std::vector<std::uint8_t> block = {0x10, 0x00, 0x00, 0x00,  // left: 16, index 0
                                       0xF0, 0xFF, 0x58, 0x00,  // right: -16, index 88
                                       0x07, 0x00, 0x00, 0x00,  // left codes 7,0,...
                                       0x08, 0x00, 0x00, 0x00}; // right codes 8,0,...
    const auto out = convert(ima, pcmRecord(2, 8000, 16), block);
    ASSERT_EQ(out.size(), 9u * 2 * 2);
    // A stereo 16-bit frame is 4 bytes, with the left sample first.
    auto sample = [&](std::size_t frame, std::size_t ch) {
        return static_cast<std::int16_t>(readLE16(out.data() + 4 * frame + 2 * ch));
    };
    // Frame 0 is the header sample itself; codes take effect from frame 1 on.
    EXPECT_EQ(sample(0, 0), 16);
    EXPECT_EQ(sample(0, 1), -16);
    // Code 7 at step 7: 7/8 + 7 + 3 + 1 = 11 -> 27; code 0 at index 8 (step 16): +2 -> 29.
    EXPECT_EQ(sample(1, 0), 27);
    // Depends on the index having moved from 0 to 8 after code 7. With the step still at 7, code 0
    // would add 7 / 8 = 0 and leave 27.
    EXPECT_EQ(sample(2, 0), 29);
    // Code 8 (minus zero) at step 32767 subtracts 4095 from -16.
    EXPECT_EQ(sample(1, 1), -16 - 4095);
}

TEST(BlockCodecs, AShortFinalBlockDecodesOnlyAtTheEndOfTheStream) {
    // 36 bytes in mono are a 4-byte header and eight groups, so (36 / 4 - 1) * 8 + 1 = 65 frames,
    // which is 0x41.
    const auto ima = formatRecord(WAVE_FORMAT_IMA_ADPCM, 1, 8000, 4, 36, {0x41, 0x00});
    std::vector<std::uint8_t> block(36);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 37 + 11);
    block[2] = 20; // a valid index
    const auto whole = convert(ima, pcmRecord(1, 8000, 16), block);
    ASSERT_EQ(whole.size(), 65u * 2);

    std::vector<std::uint8_t> cut(block.begin(), block.begin() + 14); // header + 2 groups + 2
    // The same 14 bytes are converted twice. Without the end flag they are only part of a block
    // and give no output.
    EXPECT_TRUE(convert(ima, pcmRecord(1, 8000, 16), cut).empty());
    const auto tail = convert(ima, pcmRecord(1, 8000, 16), cut, ACM_STREAMCONVERTF_END);
    // The header gives one frame and the two whole groups sixteen. The last 2 bytes do not fill a
    // group and add nothing.
    ASSERT_EQ(tail.size(), 17u * 2);
    // The comparison runs over the length of tail, so it asks only that the short result is the
    // beginning of the whole one.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin()));
}

TEST(BlockCodecs, MsAdpcmShortBlockIsAPrefixOfTheWholeBlock) {
    std::vector<std::uint8_t> extra(4 + 28);
    // Frames per block is given as 0, yet a whole block must still decode to 22 frames, so the
    // count has to follow from the block size.
    writeLE16(extra.data(), 0);
    writeLE16(extra.data() + 2, 7);
    const std::int16_t pairs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                      {240, 0}, {460, -208}, {392, -232}};
    for (int i = 0; i < 7; ++i) {
        writeLE16(extra.data() + 4 + 4 * i, static_cast<std::uint16_t>(pairs[i][0]));
        writeLE16(extra.data() + 6 + 4 * i, static_cast<std::uint16_t>(pairs[i][1]));
    }
    // 14 header bytes, 7 per channel, and 20 bytes of codes. In stereo each code byte holds one
    // nibble per channel, so it makes one frame.
    const auto ms = formatRecord(WAVE_FORMAT_ADPCM, 2, 8000, 4, 14 + 20, extra);
    std::vector<std::uint8_t> block(34);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 53 + 7);
    block[0] = 1;
    block[1] = 200; // a predictor past the table falls back to the first pair
    const auto whole = convert(ms, pcmRecord(2, 8000, 16), block);
    ASSERT_EQ(whole.size(), 22u * 4); // 2 header frames + 20 nibble frames
    std::vector<std::uint8_t> cut(block.begin(), block.begin() + 14 + 5);
    const auto tail = convert(ms, pcmRecord(2, 8000, 16), cut, ACM_STREAMCONVERTF_END);
    // 2 frames from the header samples plus one for each of the 5 code bytes left after the cut.
    ASSERT_EQ(tail.size(), 7u * 4);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin()));
}

} // namespace
} // namespace sonkara::platform

namespace sonkara::platform {
namespace {

TEST(BlockCodecs, MsAdpcmDeltaGrowthSaturatesAtFullScale) {
    // Every nibble the largest positive code: delta keeps growing, samples pin at 32767.
    std::vector<std::uint8_t> extra = {0, 0, 1, 0, 0x00, 0x01, 0x00, 0x00}; // one pair {256, 0}
    // In mono each byte holds two codes, so 200 bytes give 400 frames, and the two header samples
    // make 402.
    const auto ms = formatRecord(WAVE_FORMAT_ADPCM, 1, 8000, 4, 7 + 200, extra);
    // Fills everything with code 7, then the header fields are overwritten: pair 0, the largest
    // positive delta and two zero samples.
    std::vector<std::uint8_t> block(207, 0x77);
    block[0] = 0;
    writeLE16(block.data() + 1, 0x7FFF); // delta
    writeLE16(block.data() + 3, 0);
    writeLE16(block.data() + 5, 0);
    const auto out = convert(ms, pcmRecord(1, 8000, 16), block);
    ASSERT_EQ(out.size(), 402u * 2);
    // Starts at 2 because the first two outputs are the header's zeros. The first code already
    // gives 0 + 7 * 32767 = 229369, far over the limit. From then on the pair {256, 0} predicts
    // the previous sample, 32767, and each code adds more, so a delta or sum that wrapped negative
    // would show as a drop.
    for (std::size_t i = 2; i < 402; ++i)
        ASSERT_EQ(static_cast<std::int16_t>(readLE16(out.data() + 2 * i)), 32767) << i;
}

} // namespace
} // namespace sonkara::platform
