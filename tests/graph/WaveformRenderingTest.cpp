// The renderer, checked on the pixels of the persistent bitmaps and on where each pane's
// drawing ended (its current point).
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/graph/cGraph.h"
#include "Framework/OleColor.h"
#include "tests/acm/SoxTool.h"
#include "tests/support/EventLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

// Keeps the control alive together with the panes the tests read, since the pane accessors return
// references into it. The colours are looked up on each call, so they match the picture only while
// the control's colours stay as they were when it was drawn.
struct Rendered {
    std::unique_ptr<cAudioEditor> control;
    fw::PictureBox& left() { return *elementsOf(*control).picLeft; }
    fw::PictureBox& right() { return *elementsOf(*control).picRight; }
    fw::PictureBox& leftMark() { return *elementsOf(*control).picLeftRangeMark; }
    QRgb fore() const { return fw::toQColor(control->AmplitudeColor()).rgb(); }
    QRgb back() const { return fw::toQColor(control->BackgroundColor()).rgb(); }
    QRgb grid() const { return fw::toQColor(fw::kColorButtonFace).rgb(); }
};

// Style and size are set before OpenGraph, so the one draw it triggers already uses them. The
// default width of 10035 twips is 669 pixels at 15 twips each.
Rendered render(const std::vector<std::uint8_t>& file, double widthTwips = 10035) {
    TempDir dir;
    writeFile(dir.file("t.wav"), file);
    Rendered r{std::make_unique<cAudioEditor>()};
    r.control->setDrawStyle(cAudioEditor::StyleClassic);
    r.control->setSizeTwips(widthTwips, 2605);
    // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot stand in a
    // function with a result. After a failed load the control is still handed back.
    EXPECT_EQ(r.control->OpenGraph(QString::fromStdString(dir.file("t.wav"))), 0);
    return r;
}

// Pixel row that holds a height in twips, at 15 twips to a pixel: 1240 / 15 = 82.67 gives row 82.
// Rounding down, not toward zero, keeps a height just above the pane at row -1 instead of row 0.
int row(double twips) {
    return static_cast<int>(std::floor(twips / 15));
}

// Columns left of fromX are not looked at, which lets a caller skip a caption. The row must lie
// inside the image.
bool rowIs(const QImage& img, int y, QRgb colour, int fromX = 0) {
    for (int x = fromX; x < img.width(); ++x)
        if (img.pixel(x, y) != colour)
            return false;
    return true;
}

int countColour(const QImage& img, QRgb colour, QRect area) {
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence <=. A rectangle of
    // height 7 from row 0 covers rows 0 to 6.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

std::vector<std::uint8_t> mono16(const std::vector<std::int16_t>& s) {
    return pcmWav(1, 44100, 16, le16(s));
}

} // namespace

TEST(Renderer, SilentMonoIsOneCentreLineBetweenTwoGridLines) {
    auto r = render(mono16(std::vector<std::int16_t>(2000, 0)));
    const QImage img = r.left().image();
    // 2480 / 15 = 165.33. The later rows depend on this height, so a wrong one ends the test here.
    ASSERT_EQ(img.height(), 165); // 2480 twips, to the nearest pixel
    EXPECT_FALSE(r.right().isVisible());
    EXPECT_TRUE(rowIs(img, row(1240), r.fore()));
    // The grid lines lie g * 128 twips from the centre: 7 * 128 = 896, which puts them at rows 22
    // and 142.
    EXPECT_TRUE(rowIs(img, row(1240 - 896), r.grid())); // g = 7 for a 2480-twip pane
    EXPECT_TRUE(rowIs(img, row(1240 + 896), r.grid()));
    // Nothing else is drawn: no captions, no waveform off the centre line.
    EXPECT_EQ(countColour(img, r.fore(), img.rect()), img.width());
    // The selection copy gets the same picture in its own colours.
    const QImage mark = r.leftMark().image();
    // Only the drawing colour differs in the selection copy; its grid lines keep the button-face
    // colour.
    EXPECT_TRUE(rowIs(mark, row(1240), fw::toQColor(fw::kColorCaptionText).rgb()));
    EXPECT_TRUE(rowIs(mark, row(1240 + 896), r.grid()));
}

TEST(Renderer, StereoSplitsThePanesAndCaptionsThem) {
    // The 4000 values are interleaved, so this is 2000 frames of silence in each channel.
    auto r = render(pcmWav(2, 8000, 16, le16(std::vector<std::int16_t>(4000, 0))));
    EXPECT_EQ(r.left().Height(), 1240);
    // render() does not show the control, so isVisible() would be false whatever the layout.
    // isVisibleTo() asks whether the pane would appear once the control does.
    EXPECT_TRUE(r.right().isVisibleTo(r.control.get()));
    for (fw::PictureBox* pane : {&r.left(), &r.right()}) {
        const QImage img = pane->image();
        // Each pane has its own centre at 620 twips, row 41. The object name tells a failure in
        // one pane from a failure in the other.
        EXPECT_TRUE(rowIs(img, row(620), r.fore())) << pane->objectName().toStdString();
        // g = 4 for 1240 twips; the caption is printed over the start of the upper line.
        EXPECT_TRUE(rowIs(img, row(620 - 512), r.grid(), 60));
        // g * 128 is 4 * 128 = 512 here, so the lines are at rows 7 and 75.
        EXPECT_TRUE(rowIs(img, row(620 + 512), r.grid()));
        // "Left" / "Right" in the top-left corner, above the upper grid line.
        EXPECT_GT(countColour(img, r.fore(), QRect(0, 0, 40, row(620 - 512))), 5);
        // The same rows further right hold nothing in the drawing colour, so the pixels counted
        // above belong to the caption and not to a stray line.
        EXPECT_EQ(countColour(img, r.fore(), QRect(100, 0, 100, row(620 - 512))), 0);
    }
}

struct FormatCase {
    const char* name;
    std::uint16_t channels, bits;
    // Unsigned for 8-bit files, where 128 is silence, and signed for 16-bit ones.
    int value;      // every sample of the file
    // May be negative or below the pane's bottom: the current point is not clipped to the bitmap.
    double expectY; // where the left (and right) pane's drawing ends, twips
};

class SampleFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SampleFormats, ValuesLandAtTheirHeight) {
    const auto& c = GetParam();
    std::vector<std::uint8_t> data;
    // 300 frames, with the same value in both channels of a stereo file.
    for (int i = 0; i < 300 * c.channels; ++i) {
        if (c.bits == 8) {
            data.push_back(static_cast<std::uint8_t>(c.value));
        } else {
            // WAV samples are little-endian, so the low byte goes first: -7000 is 0xE4A8 and is
            // stored as A8 E4.
            data.push_back(static_cast<std::uint8_t>(c.value & 0xFF));
            data.push_back(static_cast<std::uint8_t>((c.value >> 8) & 0xFF));
        }
    }
    auto r = render(pcmWav(c.channels, 8000, c.bits, data));
    // With all samples equal, the last point drawn stands at the height of every sample, so the
    // current point also checks values that fall outside the bitmap.
    EXPECT_EQ(r.left().CurrentY(), c.expectY);
    if (c.channels == 2) {
        EXPECT_EQ(r.right().CurrentY(), c.expectY);
    }
    const QImage img = r.left().image();
    // Pixels exist only for heights on the pane. The mono 8-bit zero ends at 3160 twips, row 210
    // of 165, and is checked by its current point alone.
    if (c.expectY >= 0 && row(c.expectY) < img.height()) {
        EXPECT_EQ(img.pixel(img.width() / 2, row(c.expectY)), r.fore());
    }
}

// The expected heights fit these scales around the centre: 15 twips a step for 8-bit mono, 7 for
// 8-bit stereo, value / 17 for 16-bit mono and value / 35 for 16-bit stereo. So 17000 / 17 = 1000
// gives 1240 - 1000 = 240, and -7000 / 35 = -200 gives 620 + 200 = 820.
INSTANTIATE_TEST_SUITE_P(Extremes, SampleFormats,
                         ::testing::Values(FormatCase{"mono8Zero", 1, 8, 0, 1240 + 1920},
                                           FormatCase{"mono8Max", 1, 8, 255, 1240 - 1905},
                                           FormatCase{"mono8Visible", 1, 8, 192, 1240 - 15 * 64},
                                           FormatCase{"mono16Min", 1, 16, -32768,
                                                      3168}, // 1240 + 1927.5 rounds up
                                           FormatCase{"mono16Visible", 1, 16, 17000, 240},
                                           FormatCase{"stereo8Zero", 2, 8, 0, 620 + 896},
                                           FormatCase{"stereo8Max", 2, 8, 255, 620 - 889},
                                           FormatCase{"stereo16Min", 2, 16, -32768, 1556},
                                           FormatCase{"stereo16Visible", 2, 16, -7000, 820}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Renderer, FewFramesAreSpreadOutAndJoined) {
    std::vector<std::int16_t> s(500, 0);
    s[250] = 17000; // y = 240 twips, at x = 250 * 20 = 5000
    auto r = render(mono16(s), 10000);
    // 10000 twips over 500 frames is 20 twips a frame, so the last frame, 499, is at 9980 and not
    // at the pane's edge.
    EXPECT_EQ(r.left().CurrentX(), 499 * 20);
    const QImage img = r.left().image();
    EXPECT_EQ(img.pixel(5000 / 15, row(240)), r.fore());
    // The neighbours at 4980 and 5020 twips are silent, so the lines joining them to the spike
    // stay within columns 332 to 334. Columns 326 and 340 must be clear at the spike's height.
    EXPECT_NE(img.pixel(4900 / 15, row(240)), r.fore());
    EXPECT_NE(img.pixel(5100 / 15, row(240)), r.fore());
}

TEST(Renderer, ManyFramesAreSampledAtFixedPositionsPastThePane) {
    // 9999 positions whatever the pane's width; 19998 for 16-bit stereo.
    auto mono = render(mono16(std::vector<std::int16_t>(1'000'000, 100)), 9000);
    // The last position is beyond the 9000-twip pane: the loop does not stop at the visible edge.
    EXPECT_EQ(mono.left().CurrentX(), 9999);
    auto stereo = render(pcmWav(2, 44100, 16, std::vector<std::uint8_t>(400'000 * 4)), 9000);
    EXPECT_EQ(stereo.left().CurrentX(), 19998);
    EXPECT_EQ(stereo.right().CurrentX(), 19998);
}

TEST(Renderer, AWidePaneShowsAnEightBitWaveformOnlyUpTo9999Twips) {
    // The value 192 is 64 steps above silence, so the waveform is a flat line at 1240 - 64 * 15 =
    // 280 twips.
    auto r = render(pcmWav(1, 8000, 8, std::vector<std::uint8_t>(100'000, 192)), 15000);
    const QImage img = r.left().image();
    EXPECT_EQ(img.pixel(9000 / 15, row(280)), r.fore());
    // Column 700 is inside the 1000-pixel pane but past 9999 / 15 = 666, where the waveform stops.
    EXPECT_NE(img.pixel(10500 / 15, row(280)), r.fore());
    EXPECT_EQ(img.pixel(10500 / 15, row(1240)), r.fore()); // the centre line spans the pane
}

TEST(Renderer, AnEmptyRangeDrawsTheGridAndOnePoint) {
    auto r = render(mono16({}));
    EXPECT_EQ(r.left().CurrentX(), 0);
    const QImage img = r.left().image();
    EXPECT_TRUE(rowIs(img, row(1240 - 896), r.grid()));
    // The single point falls on the centre line and so adds no pixel to the count.
    EXPECT_EQ(countColour(img, r.fore(), img.rect()), img.width()); // centre line only
}

TEST(Renderer, NewColoursApplyToTheNextDrawOnly) {
    TempDir dir;
    writeFile(dir.file("t.wav"), mono16(std::vector<std::int16_t>(100, 0)));
    cAudioEditor c;
    c.setDrawStyle(cAudioEditor::StyleClassic);
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("t.wav"))), 0);
    // Read before the setter runs, because the control is asked for its current colour and not for
    // the one in the bitmap.
    const QRgb old = fw::toQColor(c.AmplitudeColor()).rgb();
    c.setAmplitudeColor(fw::rgb(255, 0, 0));
    EXPECT_EQ(elementsOf(c).picLeft->image().pixel(10, row(1240)), old);
    // Loading the same file again forces a new draw, the first to use the new colour.
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("t.wav"))), 0);
    EXPECT_EQ(elementsOf(c).picLeft->image().pixel(10, row(1240)), qRgb(255, 0, 0));
}

namespace {

// Where the waveform and the lines lie in a pane: for each column, the rows drawn in the
// drawing colour.
std::vector<std::vector<int>> drawnRows(const QImage& img, QRgb colour) {
    // Rows are appended from top to bottom, so each list is ascending; a column with nothing drawn
    // keeps an empty list. Captions and the centre line count too, as they share the colour.
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(img.width()));
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) == colour)
                rows[static_cast<std::size_t>(x)].push_back(y);
    return rows;
}

// Every drawn pixel of one picture has one in the other at most a row away, and back.
int worstDistance(const QImage& a, const QImage& b, QRgb colour) {
    // Columns are paired by index, so b must be at least as wide as a.
    const auto ra = drawnRows(a, colour), rb = drawnRows(b, colour);
    int worst = 0;
    for (std::size_t x = 0; x < ra.size(); ++x) {
        // Both directions are needed to catch extra pixels as well as missing ones. With rows {10,
        // 11, 12} against {10}, the first pass finds a distance of 2 and the way back finds 0.
        for (const auto& [from, to] : {std::pair{&ra[x], &rb[x]}, std::pair{&rb[x], &ra[x]}}) {
            for (int y : *from) {
                // Stays this large when the other column is empty, so a column drawn in only one
                // picture fails any small tolerance. Two empty columns add nothing.
                int best = 1 << 20;
                for (int z : *to)
                    best = std::min(best, std::abs(y - z));
                worst = std::max(worst, best);
            }
        }
    }
    return worst;
}

struct SoxFormat {
    const char* name;
    // Placed before the output name, so sox applies these options to the coded file.
    const char* soxArgs;
    int channels;
    int bits;      // the file's own, as FileInfo reports it
    int formatTag; // the sub-format's for extensible files
};

class DecodedFormats : public ::testing::TestWithParam<SoxFormat> {};

} // namespace

// Each format the conversion service decodes is drawn like sox's own 16-bit decoding of
// the same file, within one pixel.
TEST_P(DecodedFormats, DrawLikeTheirSixteenBitDecoding) {
    const auto& c = GetParam();
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    const std::string src = dir.file("src.wav"), coded = dir.file("coded.wav"),
                      decoded = dir.file("decoded.wav");
    // The stereo channels carry different tones, so swapped or mixed channels would show. The
    // tremolo varies the envelope along the file.
    const std::string synth = c.channels == 2 ? "synth 3 sine 200 sine 310 tremolo 1 80 vol 0.9"
                                              : "synth 3 sine 200 tremolo 1 80 vol 0.9";
    ASSERT_TRUE(
        sox("-n -r 11025 -c " + std::to_string(c.channels) + " -b 16 " + src + " " + synth));
    ASSERT_TRUE(sox(src + " " + c.soxArgs + " " + coded));
    // Decoded from the coded file and not from the source, so a lossy format's coding error is in
    // both pictures. -D turns off dither, which would add noise to the 16-bit samples.
    ASSERT_TRUE(sox("-D " + coded + " -e signed-integer -b 16 " + decoded));

    auto draw = [](const std::string& path, std::vector<std::string>& events) {
        auto c = std::make_unique<cAudioEditor>();
        c->setDrawStyle(cAudioEditor::StyleClassic);
        c->setSizeTwips(10035, 2605);
        // Attached before OpenGraph so that it hears the events of the load; they are copied out
        // because the log ends with this call.
        EventLog log(c.get());
        EXPECT_EQ(c->OpenGraph(QString::fromStdString(path)), 0);
        events = log.events;
        return c;
    };
    std::vector<std::string> codedEvents, decodedEvents;
    auto shown = draw(coded, codedEvents);
    auto reference = draw(decoded, decodedEvents);
    const EditorState& s = stateOf(*shown);
    const EditorState& r = stateOf(*reference);
    ASSERT_EQ(decodedEvents.size(), 1u);
    // The event gives the file's own bit depth, not the 16 bits it is decoded to. The frame count
    // comes from the reference, so it is whatever sox decodes from the coded file.
    EXPECT_EQ(codedEvents, std::vector<std::string>{"FileInfo 11025 " + std::to_string(c.bits) +
                                                    " " + std::to_string(c.channels) + " 3 " +
                                                    std::to_string(r.GraphSampleCount)});
    EXPECT_EQ(s.GraphFormatTag, c.formatTag);
    EXPECT_EQ(s.GraphBitsPerSample, c.bits);

    const QRgb fore = fw::toQColor(shown->AmplitudeColor()).rgb();
    auto& a = elementsOf(*shown);
    auto& b = elementsOf(*reference);
    EXPECT_LE(worstDistance(a.picLeft->image(), b.picLeft->image(), fore), 1);
    if (c.channels == 2) {
        EXPECT_LE(worstDistance(a.picRight->image(), b.picRight->image(), fore), 1);
        EXPECT_EQ(a.picLeft->CurrentX(), 19998); // the 16-bit stereo loop
    }

    // StylePeaks reads every frame through the same decoding.
    for (auto* control : {shown.get(), reference.get()}) {
        control->setDrawStyle(cAudioEditor::StylePeaks);
        // Without this check, two pictures still in the Classic style would match again and the
        // comparison below would prove nothing.
        EXPECT_EQ(cAudioEditorPrivate::of(*control).graph->columns().kind,
                  cColumnModel::Kind::Peaks);
    }
    EXPECT_LE(worstDistance(a.picLeft->image(), b.picLeft->image(), fore), 1);
    if (c.channels == 2) {
        EXPECT_LE(worstDistance(a.picRight->image(), b.picRight->image(), fore), 1);
    }
}

// The last number is the WAV format tag: 1 is PCM, 2 MS ADPCM, 3 IEEE float, 6 A-law, 7 mu-law and
// 0x11 IMA ADPCM. The ADPCM cases expect 4 bits, the size of a coded sample.
INSTANTIATE_TEST_SUITE_P(
    Sox, DecodedFormats,
    ::testing::Values(SoxFormat{"pcm24Mono", "-b 24", 1, 24, 1},
                      SoxFormat{"pcm24Stereo", "-b 24", 2, 24, 1},
                      SoxFormat{"pcm32Stereo", "-e signed-integer -b 32", 2, 32, 1},
                      SoxFormat{"float32Mono", "-e floating-point -b 32", 1, 32, 3},
                      SoxFormat{"float64Stereo", "-e floating-point -b 64", 2, 64, 3},
                      SoxFormat{"muLawMono", "-e mu-law", 1, 8, 7},
                      SoxFormat{"aLawStereo", "-e a-law", 2, 8, 6},
                      SoxFormat{"imaAdpcmMono", "-e ima-adpcm", 1, 4, 0x11},
                      SoxFormat{"imaAdpcmStereo", "-e ima-adpcm", 2, 4, 0x11},
                      SoxFormat{"msAdpcmMono", "-e ms-adpcm", 1, 4, 2},
                      SoxFormat{"msAdpcmStereo", "-e ms-adpcm", 2, 4, 2}),
    [](const auto& info) { return std::string(info.param.name); });
