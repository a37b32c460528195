// The texts the example shows and reads back.
#include "Examples/CaptionText.h"

#include <gtest/gtest.h>
#include <limits>

using namespace sonkara::example;

TEST(CaptionText, MillisecondsRoundToSecondsWithTiesToEven) {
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
    const struct {
        const char* caption;
        std::optional<std::int32_t> number;
    } cases[] = {{"1500 [0:00:02]", 1500},
                 {"0 [0:00:00]", 0},
                 {"-3 [-1:59:-03]", -3},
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
