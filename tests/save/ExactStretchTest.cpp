// A save writes exactly the stretch asked for: from the frame at SaveFrom, SaveLength's
// worth of frames or to the end of the data, frame for frame what sox decodes from the
// source, whatever the converter's block and the codec's block.
#include "Control/sound/DecWAV.h"
#include "Control/sound/EncWAV.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cSaveJob.h"
#include "Platform/base/WaveFormat.h"
#include "tests/acm/SoxTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

struct NoHook final : cCallback {
    void Samples(std::span<std::int16_t>, std::int32_t, std::int16_t) override {}
};

struct Events final : cSaveJob::Host {
    std::vector<std::string> seen;
    void raiseProgress(std::int32_t p) override { seen.push_back("Progress " + std::to_string(p)); }
    void raiseDone() override { seen.push_back("Done"); }
    void raiseAborted() override { seen.push_back("Aborted"); }
    void raiseError(std::int32_t n, const std::string&) override {
        seen.push_back("Error " + std::to_string(n));
    }
    void yieldToHost() override {}
};

struct Format {
    const char* name;
    const char* soxFormat; // how sox writes the source
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint16_t savedBits;  // the depth the save writes
    const char* soxDecode;    // how sox decodes the source for the comparison
    std::uint16_t decodeBits; // the depth of that decoding
};

const Format kFormats[] = {
    {"PCM 8-bit mono", "-e unsigned -b 8", 8000, 1, 8, "-e unsigned -b 8", 8},
    {"PCM 16-bit stereo", "-e signed -b 16", 44100, 2, 16, "-e signed -b 16", 16},
    {"PCM 24-bit stereo", "-e signed -b 24", 48000, 2, 16, "-e signed -b 24", 24},
    {"mu-law mono", "-e u-law", 8000, 1, 8, "-e signed -b 16", 16},
    // 22050 Hz stereo: 505 frames a block, so 1000 ms starts 335 frames into one.
    {"IMA ADPCM stereo", "-e ima-adpcm", 22050, 2, 16, "-e signed -b 16", 16},
};

struct Request {
    const char* name;
    std::int32_t from, length;
};

const Request kRequests[] = {
    {"(1000, 500)", 1000, 500},
    {"(0, 0): all", 0, 0},
    {"past the end", 2000, 5000},
    {"1 ms", 1000, 1},
};

// sox's decoding, taken to the depth the save writes as the converter does: the high
// bits of each sample (8 bits unsigned).
std::vector<std::uint8_t> narrowed(const std::vector<std::uint8_t>& decoded, int fromBits,
                                   int toBits) {
    if (fromBits == toBits)
        return decoded;
    const std::size_t in = static_cast<std::size_t>(fromBits) / 8;
    const std::size_t out = static_cast<std::size_t>(toBits) / 8;
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i + in <= decoded.size(); i += in)
        for (std::size_t b = in - out; b < in; ++b)
            v.push_back(toBits == 8 ? static_cast<std::uint8_t>(decoded[i + b] ^ 0x80)
                                    : decoded[i + b]);
    return v;
}

} // namespace

TEST(ExactStretch, EverySaveHoldsExactlyTheFramesAskedFor) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const std::string src = dir.file("src.wav"), raw = dir.file("src.raw");
        ASSERT_TRUE(sox("-n -r " + std::to_string(f.rate) + " -c " + std::to_string(f.channels) +
                        " " + f.soxFormat + " " + src + " synth 3 whitenoise vol 0.8"));
        ASSERT_TRUE(sox("-D " + src + " -t raw " + f.soxDecode + " " + raw));
        const auto reference = narrowed(readFile(raw), f.decodeBits, f.savedBits);
        const std::size_t frameBytes = std::size_t{f.savedBits} / 8 * f.channels;
        const std::size_t total = reference.size() / frameBytes;
        ASSERT_GE(total, 3u * f.rate); // a block codec fills its last block

        for (const Request& r : kRequests) {
            SCOPED_TRACE(r.name);
            DecWAV source;
            ASSERT_EQ(source.OpenSource(src), SOUND_OK);
            EncWAV encoder;
            NoHook hook;
            Events host;
            bool cancel = false, saving = false;
            const std::string out = dir.file("out.wav");
            const cSaveJob::Request request{static_cast<std::int32_t>(f.rate),
                                            static_cast<std::int16_t>(f.channels),
                                            static_cast<std::int16_t>(f.savedBits),
                                            r.from,
                                            r.length,
                                            out};
            ASSERT_EQ(cSaveJob::Run(&source, &encoder, hook, request, cancel, saving, host), 0);
            EXPECT_EQ(host.seen.back(), "Done");

            const std::size_t first = static_cast<std::size_t>(r.from) * f.rate / 1000;
            std::size_t frames = total - first;
            if (r.length > 0)
                frames =
                    std::min(frames, (static_cast<std::size_t>(r.length) * f.rate + 500) / 1000);
            const auto file = readFile(out);
            ASSERT_GE(file.size(), 46u);
            EXPECT_EQ(readLE16(file.data() + 34), f.savedBits);
            const std::vector<std::uint8_t> saved(file.begin() + 46, file.end());
            const auto from = reference.begin() + static_cast<std::ptrdiff_t>(first * frameBytes);
            ASSERT_EQ(saved.size(), frames * frameBytes);
            EXPECT_TRUE(std::equal(saved.begin(), saved.end(), from))
                << "first difference at frame "
                << (std::mismatch(saved.begin(), saved.end(), from).first - saved.begin()) /
                       static_cast<std::ptrdiff_t>(frameBytes);
        }
    }
}
