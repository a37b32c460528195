#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The texts the window shows and reads back: whole numbers, milliseconds as seconds,
// the save range taken from two captions, and the dialog filter.
namespace sonkara::example {

// Plain decimal: no digit grouping, a leading minus when negative.
QString numberText(std::int64_t n);

// Milliseconds to whole seconds, to the nearest with ties to even (1500 -> 2, 2500 -> 2).
std::int64_t roundedSeconds(std::int64_t ms);

// The whole number a caption begins with, when it begins with one followed by a blank
// ("1500 [0:00:02]" -> 1500). A caption without that form ("Time Start", "0") has none.
std::optional<std::int32_t> leadingNumber(const QString& caption);

struct SaveRange {
    std::int32_t from = 0;
    std::int32_t length = 0; // 0: to the end of the file
};

// The stretch to save from the "Time Start" and "Time End" value captions. Only a
// reported selection puts a number and a blank at the start of the start caption;
// without one the captions hold no selection (no file yet, or FileInfo's "0" and the
// length in seconds), and the whole file is saved.
SaveRange saveRangeFromCaptions(const QString& timeStart, const QString& timeEnd);

// "Description|pattern|..." (a bar after each part) as a Qt file dialog filter:
// "Description (pattern)" entries joined by ";;".
QString qtFileFilter(const QString& barFilter);

} // namespace sonkara::example
