// A selection of a file that a decoder other than DecWAV reads is saved as WAV PCM at the
// source's precision, frame for frame: bit for bit the source's samples from a lossless
// file, the decoder's 16-bit samples from a lossy one.
#include "Control/core/cAudioEditor.h"
#include "Control/sound/FrameTime.h"
#include "Platform/base/LittleEndian.h"
#include "Platform/base/WaveFormat.h"
#include "tests/acm/SoxTool.h"
#include "tests/support/DecodeAll.h"
#include "tests/support/EventLog.h"
#include "tests/support/FormatFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ostream>
#include <unistd.h>

#if SONKARA_SNDFILE
#include "Control/sound/sndfile/DecSndfile.h"

using namespace sonkara;
using namespace sonkara::test;

namespace {

constexpr int kFrames = 3 * 44100 + 101;

// Every byte the decoder hands out for the file.
std::vector<std::uint8_t> decodedBytes(const std::string& path) {
    DecSndfile dec;
    return decodeAll(dec, path);
}

// Lossless sources match bit for bit; a lossy decoder placed on a frame by a seek may
// differ by an LSB from its decoding straight through, which is the comparison here.
void expectSameFrames(const FormatCase& c, const std::vector<std::uint8_t>& got,
                      const std::vector<std::uint8_t>& decoded, std::size_t at) {
    ASSERT_LE(at + got.size(), decoded.size());
    if (c.lossless) {
        EXPECT_TRUE(std::equal(got.begin(), got.end(), decoded.begin() + static_cast<long>(at)))
            << "the saved frames are not the source's";
        return;
    }
    int worst = 0;
    for (std::size_t i = 0; i + 1 < got.size(); i += 2)
        worst = std::max(worst, std::abs(readLE16s(&got[i]) - readLE16s(&decoded[at + i])));
    EXPECT_LE(worst, 1) << "the saved frames are not the decoder's";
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
        expectSameFrames(c, saved.data, decoded, static_cast<std::size_t>(first) * frameBytes);
    }
}

// A destination named .flac gets FLAC of the same samples: lossless from a lossless
// source, at its precision.
TEST_P(SaveOtherFormats, ADestinationNamedFlacIsWrittenAsFlacOfTheSameFrames) {
    const FormatCase& c = GetParam();
    TempDir dir;
    const std::string path = makeFormatFile(dir.path(), c, kFrames);
    ASSERT_FALSE(path.empty()) << "the encoder failed";
    const int rate = std::string(c.file).ends_with(".opus") ? 48000 : 44100;
    const std::vector<std::uint8_t> decoded = decodedBytes(path);
    const std::size_t frameBytes = static_cast<std::size_t>(c.channels * c.bits / 8);

    cAudioEditor editor;
    editor.Init();
    EventLog log(&editor);
    ASSERT_EQ(editor.OpenGraph(QString::fromStdString(path)), 0);
    const std::string out = dir.file("part.FLAC");
    ASSERT_EQ(editor.OpenFile(QString::fromStdString(path)), 0);
    editor.setDestination(QString::fromStdString(out));
    editor.setSaveFrom(1001);
    editor.setSaveLength(1500);
    log.events.clear();
    ASSERT_EQ(editor.SaveSelection(), 0);
    EXPECT_EQ(log.events.back(), "Done");

    DecSndfile saved;
    ASSERT_EQ(saved.OpenSource(out), SOUND_OK);
    EXPECT_EQ(saved.sfFormat() & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ(saved.bitspersample(), c.bits);
    EXPECT_EQ(saved.channels(), c.channels);
    EXPECT_EQ(saved.samplerate(), rate);
    const std::vector<std::uint8_t> frames = decodedBytes(out);
    const std::int64_t first = frametime::frameAt(1001, rate);
    ASSERT_EQ(frames.size(),
              static_cast<std::size_t>(frametime::framesIn(1500, rate)) * frameBytes);
    expectSameFrames(c, frames, decoded, static_cast<std::size_t>(first) * frameBytes);
}

TEST(SaveFlac, ADestinationThatCannotBeWrittenFailsAndLeavesNothing) {
    TempDir dir;
    const std::string path = makeFormatFile(dir.path(), formatCases()[0], 20000);
    cAudioEditor editor;
    editor.Init();
    EventLog log(&editor);
    ASSERT_EQ(editor.OpenGraph(QString::fromStdString(path)), 0);
    ASSERT_EQ(editor.OpenFile(QString::fromStdString(path)), 0);
    editor.setDestination(QString::fromStdString(dir.file("no-such-folder/x.flac")));
    EXPECT_NE(editor.SaveSelection(), 0);
    EXPECT_NE(log.events.back(), "Done");
}

// SaveFormat names the file written where the Destination's name cannot: a descriptor's
// /proc/self/fd/N, or a name that says the other format.
TEST(SaveFlac, SaveFormatChoosesTheFileWhateverTheName) {
    TempDir dir;
    const std::string path = makeFormatFile(dir.path(), formatCases()[0], 20000);
    cAudioEditor editor;
    editor.Init();
    ASSERT_EQ(editor.OpenGraph(QString::fromStdString(path)), 0);
    EXPECT_EQ(editor.SaveFormat(), cAudioEditor::SaveByName);
    struct Case {
        int format;
        const char* name; // "": written through a descriptor
        const char* magic;
    };
    for (const Case& c :
         {Case{cAudioEditor::SaveByName, "a.flac", "fLaC"},
          Case{cAudioEditor::SaveByName, "a.wav", "RIFF"},
          Case{cAudioEditor::SaveWav, "b.flac", "RIFF"},
          Case{cAudioEditor::SaveFlac, "b.wav", "fLaC"}, Case{cAudioEditor::SaveFlac, "", "fLaC"},
          Case{cAudioEditor::SaveWav, "", "RIFF"}}) {
        const std::string out = dir.file(*c.name ? c.name : "through-fd");
        const int fd = *c.name ? -1 : ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        const std::string destination = fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : out;
        editor.setSaveFormat(c.format);
        ASSERT_EQ(editor.OpenFile(QString::fromStdString(path)), 0);
        editor.setDestination(QString::fromStdString(destination));
        EXPECT_EQ(editor.SaveSelection(), 0) << destination;
        if (fd >= 0)
            ::close(fd);
        const auto bytes = readFile(out);
        ASSERT_GE(bytes.size(), 4u) << out;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.magic)
            << out << " saved with SaveFormat " << c.format;
    }
    // Values that name no format are refused and change nothing.
    for (const int bad : {-1, 3})
        EXPECT_THROW(editor.setSaveFormat(bad), cAudioEditorError) << bad;
    EXPECT_EQ(editor.SaveFormat(), cAudioEditor::SaveWav);
}

INSTANTIATE_TEST_SUITE_P(All, SaveOtherFormats, ::testing::ValuesIn(formatAndWavCases()),
                         [](const auto& info) { return std::string(info.param.name); });

#endif
