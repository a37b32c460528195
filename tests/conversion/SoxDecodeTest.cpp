/*
 * The test here has sox encode a synthesised signal into a WAV file, then decodes that file twice,
 * once with sox and once through DecWAV and cPCM, and compares the two raw outputs. Sox's decoding
 * is the reference, so no expected samples are stored. Each CodecCase picks the encoding, layout
 * and signal, and the converter's output depth, channels and rate are checked before any samples
 * are pulled.
 */
#include "Control/sound/DecWAV.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cPCM.h"
#include "tests/acm/SoxTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

namespace sonkara {
namespace {

// InitConversion takes a hook by reference. This one leaves the samples alone, so the output can
// match sox byte for byte.
class NoHook final : public cCallback {
public:
    void Samples(std::span<std::int16_t>, std::int32_t, std::int16_t) override {}
};

struct CodecCase {
    const char* name;
    const char* encoding; // sox -e
    int channels;
    int rate;
    const char* signal; // sox synth arguments
    bool force16;       // G.711 would otherwise come out as 8 bits
};

class SoxDecode : public ::testing::TestWithParam<CodecCase> {};

// A file made by sox, read by the WAV decoder and converted by cPCM, gives exactly the
// 16-bit samples sox decodes from it.
TEST_P(SoxDecode, MatchesSoxByteForByte) {
    if (!test::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const CodecCase& c = GetParam();
    test::TempDir dir;
    const std::string wav = dir.file("in.wav");
    const std::string raw = dir.file("sox.raw");
    ASSERT_TRUE(test::sox("-n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                          " -e " + c.encoding + " " + wav + " synth " + c.signal));
    ASSERT_TRUE(test::sox(wav + " -e signed-integer -b 16 -t raw " + raw));
    const auto expected = test::readFile(raw);
    // Guards against a near-empty decode, where the comparison below would prove little.
    ASSERT_GT(expected.size(), 1000u);

    DecWAV source;
    ASSERT_EQ(source.OpenSource(wav), SOUND_OK);
    NoHook hook;
    cPCM pcm;
    ASSERT_TRUE(pcm.InitConversion(source, hook, c.force16));
    ASSERT_EQ(pcm.OutputBitsPerSample(), 16);
    ASSERT_EQ(pcm.OutputChannels(), c.channels);
    ASSERT_EQ(pcm.OutputSamplerate(), c.rate);

    // Only a full 8000-byte pull goes round again. The 1.3 s mono case at 8000 Hz has 10400
    // samples, or 20800 bytes, and arrives as 8000, 8000 and 4800.
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buf(8000);
    std::int32_t got = 0;
    do {
        ASSERT_TRUE(pcm.GetSamples(buf.data(), 8000, got));
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    } while (got == 8000);
    pcm.CloseConverter();
    // Must come before the comparison: std::mismatch walks the length of out and would run past a
    // shorter expected.
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "first difference at byte "
                                 << (std::mismatch(out.begin(), out.end(), expected.begin()).first -
                                     out.begin());
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, SoxDecode,
    ::testing::Values(
        CodecCase{"mulaw_mono", "u-law", 1, 8000, "1.3 sine 300-3300", true},
        CodecCase{"mulaw_stereo_noise", "u-law", 2, 11025, "0.7 whitenoise vol 0.9", true},
        CodecCase{"alaw_mono", "a-law", 1, 8000, "1.3 sine 300-3300", true},
        CodecCase{"alaw_stereo_noise", "a-law", 2, 16000, "0.7 whitenoise vol 0.9", true},
        CodecCase{"ima_mono", "ima-adpcm", 1, 8000, "1.3 sine 300-3300", false},
        CodecCase{"ima_stereo_noise", "ima-adpcm", 2, 22050, "0.9 whitenoise vol 0.9", false},
        CodecCase{"ms_mono", "ms-adpcm", 1, 8000, "1.3 sine 300-3300", false},
        CodecCase{"ms_stereo_noise", "ms-adpcm", 2, 44100, "0.9 whitenoise vol 0.9", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sonkara
