// Files the WAV header checks refuse and a decoder's frame reader reads: FLAC, Ogg Vorbis,
// Opus, MP3, AIFF, W64 and WAV or FLAC of up to eight channels, loaded and drawn as the
// reference decoding of the same file would be.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/sound/FrameReaders.h"
#include "tests/support/EventLog.h"
#include "tests/support/FormatFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>

#if SONKARA_SNDFILE

using namespace sonkara;
using namespace sonkara::test;

namespace {

constexpr int kFrames = 2 * 44100 + 17;

std::vector<std::vector<int>> drawnRows(const QImage& img, QRgb colour) {
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(img.width()));
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) == colour)
                rows[static_cast<std::size_t>(x)].push_back(y);
    return rows;
}

// Every drawn pixel of one picture has one in the other at most this many rows away.
int worstDistance(const QImage& a, const QImage& b, QRgb colour) {
    const auto ra = drawnRows(a, colour), rb = drawnRows(b, colour);
    int worst = 0;
    for (std::size_t x = 0; x < ra.size(); ++x)
        for (const auto& [from, to] : {std::pair{&ra[x], &rb[x]}, std::pair{&rb[x], &ra[x]}})
            for (int y : *from) {
                int best = 1 << 20;
                for (int z : *to)
                    best = std::min(best, std::abs(y - z));
                worst = std::max(worst, best);
            }
    return worst;
}

class OtherFormats : public ::testing::TestWithParam<FormatCase> {};

std::unique_ptr<cAudioEditor> draw(const std::string& path, std::vector<std::string>& events) {
    auto c = std::make_unique<cAudioEditor>();
    c->setSizeTwips(10035, 2605);
    EventLog log(c.get());
    EXPECT_EQ(c->OpenGraph(QString::fromStdString(path)), 0);
    events = log.events;
    return c;
}

} // namespace

TEST_P(OtherFormats, LoadWithTheirFormatAndDrawLikeTheReferenceDecoding) {
    const FormatCase& c = GetParam();
    TempDir dir;
    const std::string path = makeFormatFile(dir.path(), c, kFrames);
    ASSERT_FALSE(path.empty()) << "the encoder failed";
    const std::vector<std::int16_t> ref = referenceS16(path, c.decoder);
    const auto frames = static_cast<std::int32_t>(ref.size() / c.channels);
    const int rate = std::string(c.file).ends_with(".opus") ? 48000 : 44100;

    std::vector<std::string> events;
    auto shown = draw(path, events);
    const auto seconds = static_cast<int>(std::nearbyint(static_cast<double>(frames) / rate));
    EXPECT_EQ(events, std::vector<std::string>{
                          "FileInfo " + std::to_string(rate) + " " + std::to_string(c.bits) + " " +
                          std::to_string(c.channels) + " " + std::to_string(seconds) + " " +
                          std::to_string(frames)});
    EXPECT_EQ(shown->GraphFormatTag(), c.code);
    const EditorState& s = stateOf(*shown);
    EXPECT_EQ(s.ViewSampleCount, frames);
    EXPECT_EQ(s.PlayToMs, std::lround(frames * 1000.0 / rate)) << "the whole file is marked";

    // The reference decoding as a 16-bit WAV: the picture the file must give, a lane a
    // channel (more than two share picLeft).
    writeFile(dir.file("reference.wav"), pcmWav(static_cast<std::uint16_t>(c.channels),
                                                static_cast<std::uint32_t>(rate), 16, le16(ref)));
    std::vector<std::string> refEvents;
    auto reference = draw(dir.file("reference.wav"), refEvents);
    const QRgb fore = fw::toQColor(shown->AmplitudeColor()).rgb();
    auto& a = elementsOf(*shown);
    auto& b = elementsOf(*reference);
    EXPECT_LE(worstDistance(a.picLeft->image(), b.picLeft->image(), fore), 1);
    EXPECT_EQ(!a.picRight->isHidden(), c.channels == 2);
    if (c.channels == 2) {
        EXPECT_LE(worstDistance(a.picRight->image(), b.picRight->image(), fore), 1);
    }

    // Zoomed to a stretch, the frames drawn are still the reference's.
    shown->ZoomRestore();
    reference->ZoomRestore();
    EXPECT_LE(worstDistance(a.picLeft->image(), b.picLeft->image(), fore), 1);
}

INSTANTIATE_TEST_SUITE_P(All, OtherFormats, ::testing::ValuesIn(formatAndWavCases()),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Whether this process holds `path` open.
bool heldOpen(const std::string& path) {
    const std::string real = std::filesystem::canonical(path).string();
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec).string() == real)
            return true;
    }
    return false;
}

} // namespace

TEST(OtherFormatsLoaded, TheReaderIsHeldWhileShownAndLetGoWhenTheGraphIsCleared) {
    TempDir dir;
    const std::string path = makeFormatFile(dir.path(), formatCases()[0], 5000);
    ASSERT_FALSE(path.empty());
    cAudioEditor c;
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(path)), 0);
    EXPECT_TRUE(heldOpen(path)); // zoom draws from it again
    c.OpenGraph(QString::fromStdString(dir.file("missing.wav")));
    EXPECT_FALSE(stateOf(c).GraphLoaded);
    EXPECT_FALSE(heldOpen(path));
}

// Fewer frames than columns, in more channels than lanes: the file loads in both styles.
TEST(OtherFormatsLoaded, AShortFileOfEightChannelsIsDrawnInBothStyles) {
    TempDir dir;
    const std::string path = makeFormatFile(dir.path(), formatCases().back(), 12);
    ASSERT_FALSE(path.empty());
    for (const int style : {1, 0}) {
        cAudioEditor c;
        c.setSizeTwips(10035, 2605);
        c.setDrawStyle(style);
        EventLog log(&c);
        EXPECT_EQ(c.OpenGraph(QString::fromStdString(path)), 0);
        EXPECT_EQ(log.events, std::vector<std::string>{"FileInfo 44100 24 8 0 12"}) << style;
    }
}

TEST(OtherFormatsRefused, AFileNoReaderTakesMeetsTheHeaderChecksAsBefore) {
    TempDir dir;
    // Not RIFF, not anything libsndfile reads: the scan's own outcome.
    writeFile(dir.file("junk.flac"), std::vector<std::uint8_t>(600, 'x'));
    std::vector<std::string> events;
    cAudioEditor c;
    EventLog log(&c);
    EXPECT_EQ(c.OpenGraph(QString::fromStdString(dir.file("junk.flac"))), 0);
    EXPECT_FALSE(stateOf(c).GraphLoaded);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back(), "Error 0 \"\"");
    EXPECT_EQ(c.GraphFormatTag(), 0);
}

#endif
