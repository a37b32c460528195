/*
 * Decodes the same ADPCM bytes in two ways and requires identical output: once with the routine
 * chosen for the parsed format, run over many blocks in one call, and once with the short-block
 * function, run on each block alone. A case is turned into a format record, parsed, and the result
 * is handed to both decoders. Input is pseudo-random with some header fields forced to extremes,
 * so no expected samples are written down.
 */
#include "Platform/acm/AcmFormat.h"
#include "Platform/acm/Codecs.h"
#include "Platform/base/WaveFormat.h"
#include "tests/acm/SoxTool.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace sonkara::platform {
namespace {

using test::formatRecord;

// The routine picked at open decodes many blocks side by side; every block must come out
// exactly as the one-block decoder gives it, whatever the block count (whole groups and a
// partial last one) and however wild the block headers.
struct LanesCase {
    const char* name;
    std::uint16_t tag;
    std::uint16_t channels;
    std::uint16_t blockAlign;
    std::vector<std::array<std::int16_t, 2>> coefs; // MS ADPCM only
};

// For IMA the extra bytes hold frames per block, low byte first: one frame from the header plus
// eight per further 4-byte group of a channel. A 2048-byte stereo block gives (256 - 1) * 8 + 1 =
// 2041, stored as F9 07. blockAlign must be at least 4 * channels, or the count falls below one.
std::vector<std::uint8_t> extraFor(const LanesCase& c) {
    if (c.tag == WAVE_FORMAT_IMA_ADPCM) {
        const std::uint16_t frames = (c.blockAlign / (4 * c.channels) - 1) * 8 + 1;
        return {static_cast<std::uint8_t>(frames), static_cast<std::uint8_t>(frames >> 8)};
    }
    std::vector<std::uint8_t> extra(4 + 4 * c.coefs.size());
    // Frames per block stays 0 here; the test reads the count from the parsed format instead.
    writeLE16(extra.data(), 0);
    writeLE16(extra.data() + 2, static_cast<std::uint16_t>(c.coefs.size()));
    for (std::size_t i = 0; i < c.coefs.size(); ++i) {
        writeLE16(extra.data() + 4 + 4 * i, static_cast<std::uint16_t>(c.coefs[i][0]));
        writeLE16(extra.data() + 6 + 4 * i, static_cast<std::uint16_t>(c.coefs[i][1]));
    }
    return extra;
}

class BlockDecoderLanes : public ::testing::TestWithParam<LanesCase> {};

TEST_P(BlockDecoderLanes, GiveEachBlockAsTheOneBlockDecoderDoes) {
    const LanesCase& c = GetParam();
    const auto record = formatRecord(c.tag, c.channels, 44100, 4, c.blockAlign, extraFor(c));
    const auto format = parseFormat(record.data(), record.size());
    ASSERT_TRUE(format);
    const bool ima = c.tag == WAVE_FORMAT_IMA_ADPCM;
    const BlockFn many = ima ? imaAdpcmDecoder(*format) : msAdpcmDecoder(*format);
    const ShortBlockFn one = ima ? imaAdpcmShortBlockTo16 : msAdpcmShortBlockTo16;
    const std::size_t outBlock = std::size_t{format->framesPerBlock} * c.channels * 2;

    // Seeded from the case, so a failing block comes out the same on the next run.
    std::mt19937 random(c.blockAlign * 31 + c.channels);
    for (std::size_t blocks : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 13u, 17u}) {
        std::vector<std::uint8_t> in(blocks * c.blockAlign);
        for (auto& b : in)
            b = static_cast<std::uint8_t>(random());
        // Some blocks with headers at the extremes: full-scale samples, the largest and
        // negative deltas, indexes past the tables.
        for (std::size_t b = 0; b < blocks; b += 2) {
            // Only even blocks are changed, so forced and random headers meet in one call. b % 4
            // gives blocks 0, 4, 8 one set of extremes and blocks 2, 6, 10 the other.
            std::uint8_t* h = in.data() + b * c.blockAlign;
            for (unsigned ch = 0; ch < c.channels; ++ch) {
                if (ima) {
                    // Only the first sample is forced; the index byte after it stays random.
                    writeLE16(h + 4 * ch, b % 4 == 0 ? 0x8000 : 0x7FFF);
                } else {
                    // An MS header groups fields by kind, not by channel: predictor bytes, deltas,
                    // then two samples per channel. In stereo they start at 0, 2, 6 and 10. The
                    // predictor bytes stay random.
                    writeLE16(h + c.channels + 2 * ch, b % 4 == 0 ? 0x7FFF : 0x8000);
                    writeLE16(h + 3 * c.channels + 2 * ch, 0x8000);
                    writeLE16(h + 5 * c.channels + 2 * ch, b % 4 == 0 ? 0x8000 : 0x7FFF);
                }
            }
        }
        // Both buffers start with the same fill, so a sample that just one decoder leaves
        // unwritten shows up as a difference, unless its bytes happen to be EE EE.
        std::vector<std::uint8_t> got(blocks * outBlock, 0xEE);
        many(*format, in.data(), blocks, got.data());
        for (std::size_t b = 0; b < blocks; ++b) {
            std::vector<std::uint8_t> want(outBlock, 0xEE);
            ASSERT_EQ(one(*format, in.data() + b * c.blockAlign, c.blockAlign, want.data()),
                      format->framesPerBlock);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin() + b * outBlock))
                << blocks << " blocks, block " << b;
        }
    }
}

const std::vector<std::array<std::int16_t, 2>> kStandardCoefs = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
// The largest pairs whose predictor sum still fits 32 bits, and ones that do not.
const std::vector<std::array<std::int16_t, 2>> kEdgeCoefs = {
    {32767, -32767}, {-32767, 32767}, {-32768, 32767}};
// With both header samples at -32768, as forced in block 0, the first pair sums to 2^30 + 2^30 =
// 2^31, one more than a signed 32-bit value can hold.
const std::vector<std::array<std::int16_t, 2>> kHugeCoefs = {{-32768, -32768}, {32767, 32767}};

INSTANTIATE_TEST_SUITE_P(
    Codecs, BlockDecoderLanes,
    ::testing::Values(LanesCase{"ms_stereo", WAVE_FORMAT_ADPCM, 2, 2048, kStandardCoefs},
                      LanesCase{"ms_mono", WAVE_FORMAT_ADPCM, 1, 1024, kStandardCoefs},
                      LanesCase{"ms_mono_odd_block", WAVE_FORMAT_ADPCM, 1, 8 + 7, kStandardCoefs},
                      LanesCase{"ms_stereo_edge_coefs", WAVE_FORMAT_ADPCM, 2, 300, kEdgeCoefs},
                      LanesCase{"ms_stereo_huge_coefs", WAVE_FORMAT_ADPCM, 2, 300, kHugeCoefs},
                      LanesCase{"ms_three_channels", WAVE_FORMAT_ADPCM, 3, 21 + 30, kStandardCoefs},
                      LanesCase{"ima_stereo", WAVE_FORMAT_IMA_ADPCM, 2, 2048, {}},
                      LanesCase{"ima_mono", WAVE_FORMAT_IMA_ADPCM, 1, 1024, {}},
                      LanesCase{"ima_header_only", WAVE_FORMAT_IMA_ADPCM, 2, 8, {}},
                      LanesCase{"ima_three_channels", WAVE_FORMAT_IMA_ADPCM, 3, 36, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sonkara::platform
