// A selection of a file that a decoder other than DecWAV reads is saved as WAV PCM at the
// source's precision, frame for frame: bit for bit the source's samples from a lossless
// file, the decoder's 16-bit samples from a lossy one.
#include "Control/core/cAudioEditor.h"
#include "Control/sound/FrameTime.h"
#include "Platform/base/WaveFormat.h"
#include "tests/acm/SoxTool.h"
#include "tests/support/EventLog.h"
#include "tests/support/FormatFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <ostream>

#if SONKARA_SNDFILE
#include "Control/sound/sndfile/DecSndfile.h"

using namespace sonkara;
using namespace sonkara::test;

namespace sonkara::test {
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}
} // namespace sonkara::test

namespace {

constexpr int kFrames = 3 * 44100 + 101;

// Every byte the decoder hands out for the file.
std::vector<std::uint8_t> decodedBytes(const std::string& path) {
    DecSndfile dec;
    EXPECT_EQ(dec.OpenSource(path), SOUND_OK);
    std::vector<std::uint8_t> all, buf(65536);
    for (;;) {
        std::int32_t got = 0;
        const eSoundResult r = dec.Read(buf.data(), static_cast<std::int32_t>(buf.size()), got);
        all.insert(all.end(), buf.begin(), buf.begin() + std::max(got, 0));
        if (r != SOUND_OK)
            return all;
    }
}

class SaveOtherFormats : public ::testing::TestWithParam<FormatCase> {};

} // namespace

TEST_P(SaveOtherFormats, TheStretchIsSavedAsWavAtTheSourcesPrecision) {
    const FormatCase& c = GetParam();
    TempDir dir;
    const std::string path = makeFormatFile(dir.path(), c, kFrames);
    ASSERT_FALSE(path.empty()) << "the encoder failed";
    const int rate = std::string(c.file).ends_with(".opus") ? 48000 : 44100;
    const std::vector<std::uint8_t> decoded = decodedBytes(path);
    const std::size_t frameBytes = static_cast<std::size_t>(c.channels * c.bits / 8);
    if (c.lossless) {
        EXPECT_TRUE(decoded ==
                    splitWav(readFile(dir.file(std::string(c.name) + "-source.wav"))).data);
    }

    cAudioEditor editor;
    editor.Init();
    EventLog log(&editor);
    ASSERT_EQ(editor.OpenGraph(QString::fromStdString(path)), 0);
    // From a time inside a codec's block, a length that is no whole number of them.
    for (const auto& [from, length] : {std::pair{1234, 987}, std::pair{0, 0}}) {
        const std::string out = dir.file("part-" + std::to_string(from) + ".wav");
        ASSERT_EQ(editor.OpenFile(QString::fromStdString(path)), 0);
        editor.setDestination(QString::fromStdString(out));
        editor.setSaveFrom(from);
        editor.setSaveLength(length);
        log.events.clear();
        ASSERT_EQ(editor.SaveSelection(), 0);
        ASSERT_FALSE(log.events.empty());
        EXPECT_EQ(log.events.back(), "Done");

        const WavParts saved = splitWav(readFile(out));
        ASSERT_GE(saved.fmt.size(), 16u);
        const WAVEFORMATEX f = WAVEFORMATEX::fromBytes(saved.fmt.data(), saved.fmt.size());
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.nSamplesPerSec, static_cast<std::uint32_t>(rate));
        EXPECT_EQ(f.wBitsPerSample, c.bits);
        const std::int64_t first = frametime::frameAt(from, rate);
        const std::int64_t count = length > 0
                                       ? frametime::framesIn(length, rate)
                                       : static_cast<std::int64_t>(decoded.size() / frameBytes);
        ASSERT_EQ(saved.data.size(), static_cast<std::size_t>(count) * frameBytes) << from;
        EXPECT_TRUE(std::equal(saved.data.begin(), saved.data.end(),
                               decoded.begin() + static_cast<long>(first * frameBytes)))
            << "the saved frames are not the source's from frame " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(All, SaveOtherFormats, ::testing::ValuesIn(formatAndWavCases()),
                         [](const auto& info) { return std::string(info.param.name); });

#endif
