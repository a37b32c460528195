// Single frames decoded for the graph: each must be exactly what a conversion stream to
// 16-bit PCM makes of the same bytes, for every frame of every format, short final blocks
// included.
#include "Platform/acm/FrameDecoder.h"
#include "Platform/acm/AcmStream.h"
#include "Platform/base/WaveFormat.h"
#include "tests/acm/SoxTool.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace sonkara::platform {
namespace {

using test::formatRecord;

// The whole data through a stream, with the end flag: what playback hears.
std::vector<std::int16_t> streamDecode(const std::vector<std::uint8_t>& record,
                                       const std::vector<std::uint8_t>& data, unsigned channels,
                                       std::uint32_t rate) {
    // Same rate and channel count as the source, so the stream changes only the sample format and
    // frames stay one to one.
    const auto pcm = formatRecord(WAVE_FORMAT_PCM, static_cast<std::uint16_t>(channels), rate, 16,
                                  static_cast<std::uint16_t>(2 * channels));
    HACMSTREAM s = nullptr;
    // EXPECT and not ASSERT, because ASSERT macros return without a value and this function
    // returns a vector.
    EXPECT_EQ(acmStreamOpen(&s, record.data(), record.size(), pcm.data(), pcm.size(), 0), 0u);
    std::uint32_t room = 0;
    EXPECT_EQ(
        acmStreamSize(s, static_cast<std::uint32_t>(data.size()), &room, ACM_STREAMSIZEF_SOURCE),
        0u);
    std::vector<std::uint8_t> in(data), out(room);
    ACMSTREAMHEADER h;
    h.pbSrc = in.data();
    h.cbSrcLength = static_cast<std::uint32_t>(in.size());
    h.pbDst = out.data();
    h.cbDstLength = room;
    acmStreamPrepareHeader(s, &h, 0);
    // Without the end flag a short final block would give no samples, and the expected data would
    // stop at the last whole block.
    EXPECT_EQ(acmStreamConvert(s, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END), 0u);
    acmStreamUnprepareHeader(s, &h, 0);
    acmStreamClose(s, 0);
    // The length comes from what the call wrote, not from room, which is only the size asked for
    // beforehand.
    std::vector<std::int16_t> samples(h.cbDstLengthUsed / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = readLE16s(out.data() + 2 * i);
    return samples;
}

// One format and the amount of data to decode with it. The size also seeds the random bytes, so it
// fixes the content of the case too.
struct FrameCase {
    const char* name;
    std::vector<std::uint8_t> record;
    std::size_t dataBytes; // random bytes: every byte pattern decodes to something
};

// Builds the 32 extra bytes of an MS ADPCM record: frames per block, the pair count, then the
// pairs. Callers pass 500, which fits both block sizes used here: 2 + (256 - 7) * 2 in mono and 2
// + (512 - 14) in stereo.
std::vector<std::uint8_t> msExtra(std::uint16_t samplesPerBlock) {
    // The seven standard predictor pairs.
    const std::int16_t coefs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                      {240, 0}, {460, -208}, {392, -232}};
    std::vector<std::uint8_t> extra(4 + 4 * 7);
    writeLE16(extra.data(), samplesPerBlock);
    writeLE16(extra.data() + 2, 7);
    for (int i = 0; i < 7; ++i) {
        writeLE16(extra.data() + 4 + 4 * i, static_cast<std::uint16_t>(coefs[i][0]));
        writeLE16(extra.data() + 6 + 4 * i, static_cast<std::uint16_t>(coefs[i][1]));
    }
    return extra;
}

class FrameDecoderTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameDecoderTest, EachFrameIsWhatTheStreamDecodes) {
    const FrameCase& c = GetParam();
    const auto decoder = FrameDecoder::open(c.record.data(), c.record.size());
    ASSERT_TRUE(decoder);
    const unsigned channels = decoder->format().channels;
    std::mt19937 random(static_cast<unsigned>(c.dataBytes));
    std::vector<std::uint8_t> data(c.dataBytes);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    // Byte 3 of a little-endian float holds the sign and the upper exponent bits. Clearing 0x40
    // there keeps the exponent field at 127 or less, so the magnitude stays below 2 and infinity
    // and NaN cannot occur. Values between 1 and 2 remain, so clipping is still covered.
    if (decoder->format().isFloat) // keep floats finite and mostly in range
        for (std::size_t i = 3; i < data.size(); i += 4)
            data[i] = static_cast<std::uint8_t>(data[i] & 0xBF);
    const auto expected = streamDecode(c.record, data, channels, decoder->format().rate);
    // expected is interleaved, so dividing by channels gives frames. The counts must agree before
    // the loop, since it indexes expected by the decoder's count.
    ASSERT_EQ(decoder->framesIn(data.size()), expected.size() / channels);

    for (std::uint64_t f = 0; f < decoder->framesIn(data.size()); ++f) {
        const std::uint64_t at = decoder->frameOffset(f);
        const std::size_t n = decoder->frameBytes(f);
        // The bytes a frame needs must lie inside the data, which matters most in the short last
        // block, where a whole block's length would run past the end.
        ASSERT_LE(at + n, data.size()) << "frame " << f;
        ASSERT_LE(n, decoder->maxFrameBytes());
        // Room for eight channels; the cases here use one or two.
        std::int16_t v[8];
        // The pointer is already moved to the frame's offset, while f remains the index within the
        // whole data.
        decoder->decode(f, data.data() + at, v);
        for (unsigned ch = 0; ch < channels; ++ch)
            ASSERT_EQ(v[ch], expected[f * channels + ch]) << "frame " << f << " channel " << ch;
    }
}

// The IMA extra bytes F9 01 are 505 frames: (256 / 4 - 1) * 8 + 1 in mono, and the same for 512
// bytes in stereo. The 21-byte mono tail is a 4-byte header, four whole groups and one spare byte,
// so it adds 1 + 4 * 8 = 33 frames. The MS tails end after 13 and 19 bytes of codes.
INSTANTIATE_TEST_SUITE_P(
    Formats, FrameDecoderTest,
    ::testing::Values(
        FrameCase{"pcm24", formatRecord(WAVE_FORMAT_PCM, 2, 8000, 24, 6), 600},
        FrameCase{"pcm32", formatRecord(WAVE_FORMAT_PCM, 1, 8000, 32, 4), 400},
        FrameCase{"pcm12", formatRecord(WAVE_FORMAT_PCM, 2, 8000, 12, 4), 400},
        FrameCase{"float32", formatRecord(WAVE_FORMAT_IEEE_FLOAT, 2, 8000, 32, 8), 800},
        FrameCase{"muLaw", formatRecord(WAVE_FORMAT_MULAW, 1, 8000, 8, 1), 256},
        FrameCase{"aLaw", formatRecord(WAVE_FORMAT_ALAW, 2, 8000, 8, 2), 512},
        // Three whole blocks and a short one cut inside a group.
        FrameCase{"imaMono", formatRecord(WAVE_FORMAT_IMA_ADPCM, 1, 8000, 4, 256, {0xF9, 1}),
                  3 * 256 + 21},
        FrameCase{"imaStereo", formatRecord(WAVE_FORMAT_IMA_ADPCM, 2, 8000, 4, 512, {0xF9, 1}),
                  2 * 512 + 45},
        FrameCase{"msMono", formatRecord(WAVE_FORMAT_ADPCM, 1, 8000, 4, 256, msExtra(500)),
                  3 * 256 + 20},
        FrameCase{"msStereo", formatRecord(WAVE_FORMAT_ADPCM, 2, 8000, 4, 512, msExtra(500)),
                  2 * 512 + 33}),
    [](const auto& info) { return std::string(info.param.name); });

// The decoder keeps the ADPCM block it decoded last: frames asked for in any order,
// backwards, across blocks and from another block's bytes are still the stream's frames.
class FrameDecoderAnyOrder : public ::testing::TestWithParam<std::vector<std::uint8_t>> {};

// Uses four whole stereo blocks and no short one, so frames / 4 is the block length: 500 frames
// for MS and 505 for IMA. The stream output, decoded once from front to back, is the reference for
// each jump.
TEST_P(FrameDecoderAnyOrder, FramesInAnyOrderAreTheStreams) {
    const auto& record = GetParam();
    const auto decoder = FrameDecoder::open(record.data(), record.size());
    ASSERT_TRUE(decoder);
    std::mt19937 random(7);
    std::vector<std::uint8_t> data(4 * 512);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    const auto expected = streamDecode(record, data, 2, 8000);
    const std::uint64_t frames = decoder->framesIn(data.size());
    const std::uint64_t perBlock = frames / 4;
    ASSERT_EQ(frames, 4 * perBlock);
    // An ASSERT in here leaves only the lambda, so the test goes on with the next frame after a
    // mismatch.
    auto check = [&](const std::vector<std::uint8_t>& bytes, const std::vector<std::int16_t>& want,
                     std::uint64_t f) {
        std::int16_t v[2];
        decoder->decode(f, bytes.data() + decoder->frameOffset(f), v);
        ASSERT_EQ(v[0], want[2 * f]) << "frame " << f;
        ASSERT_EQ(v[1], want[2 * f + 1]) << "frame " << f;
    };
    // Chosen to move backwards inside block 0, step over the edge into block 1, jump to the last
    // frame, return to block 0 and then go from the start of block 2 back to the end of block 1.
    for (const std::uint64_t f :
         {perBlock - 1, std::uint64_t{3}, std::uint64_t{0}, std::uint64_t{1}, perBlock - 2,
          perBlock, frames - 1, std::uint64_t{2}, 2 * perBlock, 2 * perBlock - 1})
        check(data, expected, f);
    for (int i = 0; i < 300; ++i)
        check(data, expected, random() % frames);
    // The same block index holding other bytes (another file): decoded afresh.
    std::vector<std::uint8_t> other(data);
    // Only block 0 differs from data; the other three blocks are the same bytes.
    for (std::size_t i = 0; i < 512; ++i)
        other[i] = static_cast<std::uint8_t>(random());
    const auto otherExpected = streamDecode(record, other, 2, 8000);
    // Leaves block 0 of data as the block decoded last. The next call asks for the same block
    // index from other, so a decoder that remembered the index alone would answer with the old
    // samples.
    check(data, expected, perBlock - 100);
    check(other, otherExpected, perBlock - 50);
    // An earlier frame of the same new block, which must also come from the new bytes.
    check(other, otherExpected, 10);
}

// The parameter is a bare byte vector with no name in it, so the test name is taken from its
// position; keep the lambda in step with the order of the values.
INSTANTIATE_TEST_SUITE_P(
    Codecs, FrameDecoderAnyOrder,
    ::testing::Values(formatRecord(WAVE_FORMAT_ADPCM, 2, 8000, 4, 512, msExtra(500)),
                      formatRecord(WAVE_FORMAT_IMA_ADPCM, 2, 8000, 4, 512, {0xF9, 1})),
    [](const auto& info) { return info.index == 0 ? std::string("ms") : std::string("ima"); });

// open must report failure through its result, before a frame is asked for. For example, 24-bit
// mono needs 3 bytes per frame, so a block align of 5 is refused. EXPECT lets the loop go on, so
// one accepted record does not hide the others.
TEST(FrameDecoder, RefusesWhatNoStreamDecodes) {
    for (const auto& record :
         {formatRecord(0x55, 1, 8000, 16, 2),                 // an unknown tag
          formatRecord(WAVE_FORMAT_PCM, 1, 8000, 24, 5),      // block align against the depth
          formatRecord(WAVE_FORMAT_PCM, 1, 8000, 16, 4),      // 16 bits in 4 bytes
          formatRecord(WAVE_FORMAT_IMA_ADPCM, 1, 8000, 4, 6), // no whole header unit
          formatRecord(WAVE_FORMAT_PCM, 1, 0, 16, 2)})        // no rate
        EXPECT_FALSE(FrameDecoder::open(record.data(), record.size()));
}

} // namespace
} // namespace sonkara::platform
