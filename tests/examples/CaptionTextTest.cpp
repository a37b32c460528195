// The texts the example shows and reads back.
#include "Examples/CaptionText.h"

#include <gtest/gtest.h>
#include <limits>

using namespace sonkara::example;

// Holds the example's conversions between numbers and caption text to fixed inputs and results.
// One direction words milliseconds, frames, sample formats and file filters; the other reads a
// number, and from two captions a save range, back out of the text. The tables use EXPECT and
// print the failing input, so a wrong row is named and the rows after it still run.
TEST(CaptionText, MillisecondsRoundToSecondsWithTiesToEven) {
    // 500 ms lies midway between 0 and 1 and goes to 0, 1500 goes up to 2 and 2500 down to 2;
    // negative times mirror this. The last row is 4294967294 ms, beyond 32 bits, so the argument
    // has to stay 64-bit.
    const struct {
        std::int64_t ms;
        std::int64_t s;
    } cases[] = {
        {0, 0},          {499, 0},
        {500, 0},        {501, 1},
        {1499, 1},       {1500, 2},
        {2500, 2},       {3500, 4},
        {4000, 4},       {-499, 0},
        {-500, 0},       {-1500, -2},
        {-2500, -2},     {-2501, -3},
        {3661000, 3661}, {std::int64_t{std::numeric_limits<std::int32_t>::max()} * 2, 4294967}};
    for (const auto& c : cases)
        EXPECT_EQ(roundedSeconds(c.ms), c.s) << c.ms << " ms";
}

TEST(CaptionText, NumbersArePlainDecimal) {
    EXPECT_EQ(numberText(1234567), "1234567");
    EXPECT_EQ(numberText(-42), "-42");
    EXPECT_EQ(numberText(0), "0");
}

TEST(CaptionText, ALeadingNumberIsDigitsBeforeTheFirstBlank) {
    // Digits count only when a blank follows them, so a bare "0" yields no number while "0
    // [0:00:00]" yields 0. 2147483648 is one past the 32-bit maximum and is refused, not wrapped.
    const struct {
        const char* caption;
        std::optional<std::int32_t> number;
    } cases[] = {{"1500 [0:00:02]", 1500},
                 {"0 [0:00:00]", 0},
                 {"-3 [-0:00:03]", -3},
                 {"2147483647 x", 2147483647},
                 {"-2147483648 x", std::numeric_limits<std::int32_t>::min()},
                 {"2147483648 x", std::nullopt},
                 {"99999999999999999999999 x", std::nullopt},
                 {"0", std::nullopt},
                 {"Time Start", std::nullopt},
                 {"12a [x]", std::nullopt},
                 {" 12 x", std::nullopt},
                 {"- x", std::nullopt},
                 {"", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(leadingNumber(c.caption), c.number) << '"' << c.caption << '"';
}

TEST(CaptionText, SaveRangeComesFromAReportedSelectionOrIsTheWholeFile) {
    const struct {
        const char* start;
        const char* end;
        std::int32_t from;
        // A length of 0 stands for "up to the end of the file", so 0 and 0 together save all of
        // it. Otherwise it is end minus start, 4000 - 1500 = 2500; in the last row that would be
        // 4294967295, which falls back to 0.
        std::int32_t length;
    } cases[] = {
        {"1500 [0:00:02]", "4000 [0:00:04]", 1500, 2500},
        {"0 [0:00:00]", "1000 [0:00:01]", 0, 1000},
        // Design captions: no file shown yet.
        {"Time Start", "Time End", 0, 0},
        // After FileInfo: "0" and the length in seconds, not a selection.
        {"0", "3 [0:00:03]", 0, 0},
        // A start without an end saves from the start to the end of the file.
        {"1500 [0:00:02]", "Time End", 1500, 0},
        // A length that does not fit 32 bits is not sent.
        {"-2147483648 [x]", "2147483647 [x]", std::numeric_limits<std::int32_t>::min(), 0},
    };
    for (const auto& c : cases) {
        const SaveRange r = saveRangeFromCaptions(c.start, c.end);
        EXPECT_EQ(r.from, c.from) << c.start << " / " << c.end;
        EXPECT_EQ(r.length, c.length) << c.start << " / " << c.end;
    }
}

TEST(CaptionText, BarFiltersBecomeQtFilters) {
    // Descriptions and patterns alternate between the bars, and each pair becomes one Qt filter,
    // with ;; between filters and spaces for semicolons. Patterns already in the description are
    // not repeated, and the closing bar is optional.
    const struct {
        const char* bars;
        const char* qt;
    } cases[] = {
        {"Waveform audio format (*.wav)|*.wav|", "Waveform audio format (*.wav)"},
        {"Waveform audio format (*.wav)|*.wav", "Waveform audio format (*.wav)"},
        {"Sound|*.wav;*.wave|All files|*.*|", "Sound (*.wav *.wave);;All files (*.*)"},
        {"Sound (*.wav;*.wave)|*.wav;*.wave|", "Sound (*.wav *.wave)"},
        {"|*.wav|", "(*.wav)"},
        {"", ""},
        {"Only a description", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qtFileFilter(c.bars), c.qt) << '"' << c.bars << '"';
}

TEST(CaptionText, TheBitsCaptionNamesHowTheSamplesAreCoded) {
    // An unnamed tag is shown in hexadecimal padded to four digits, while tag 0 leaves the bits
    // alone.
    const struct {
        std::int32_t bits, tag;
        const char* text;
    } cases[] = {
        {16, 1, "16 (PCM)"},
        {24, 1, "24 (PCM)"},
        {32, 3, "32 (IEEE float)"},
        {8, 7, "8 (mu-law)"},
        {8, 6, "8 (A-law)"},
        {4, 0x11, "4 (IMA ADPCM)"},
        {24, 0xF1AC, "24 (FLAC)"},
        {16, 0x55, "16 (MP3)"},
        {16, 0x674F, "16 (Ogg Vorbis)"},
        {16, 0x704F, "16 (Opus)"},
        {4, 2, "4 (MS ADPCM)"},
        {12, 0x92, "12 (format 0x0092)"}, // a tag without a name
        {16, 0, "16"},                    // no graph to say how
    };
    for (const auto& c : cases)
        EXPECT_EQ(bitsText(c.bits, c.tag), c.text) << c.bits << " bits, tag " << c.tag;
}

TEST(CaptionText, FramesBecomeMillisecondsToTheNearestWithTiesToEven) {
    // The value before rounding is frames * 1000 / rate, as in 19200 * 1000 / 8000 = 2400. The
    // product outgrows 32 bits in the longer rows.
    const struct {
        std::int64_t frames, rate, ms;
    } cases[] = {
        {19200, 8000, 2400},         // 2.4 s: whole seconds would say 2
        {1, 44100, 0},               // 0.023 ms
        {23, 44100, 1},              // 0.52 ms
        {1, 2000, 0},                // 0.5 ms, a tie: to the even 0
        {3, 2000, 2},                // 1.5 ms, a tie: to the even 2
        {164184300, 44100, 3723000}, // an hour's length stays exact
        {std::int64_t{std::numeric_limits<std::int32_t>::max()}, 1, 2147483647000},
        {500, 0, 0}, // no rate: no time
    };
    for (const auto& c : cases)
        EXPECT_EQ(framesToMs(c.frames, c.rate), c.ms) << c.frames << " frames at " << c.rate;
}
