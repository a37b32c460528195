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

// The name of a WAV format tag ("PCM", "IEEE float", "IMA ADPCM", ...), or "format 0x..."
// for one without a name here.
QString formatName(std::int32_t tag);

// The bits caption: the bits per sample and how they are coded ("24 (PCM)", "4 (IMA
// ADPCM)"); the bits alone when the coding is not known.
QString bitsText(std::int32_t bits, std::int32_t formatTag);

// The duration of `frames` frames at `rate` in whole milliseconds, rounded to the nearest
// with ties to even; 0 for a rate of 0.
std::int64_t framesToMs(std::int64_t frames, std::int64_t rate);

// "Description|pattern|..." (a bar after each part) as a Qt file dialog filter:
// "Description (pattern)" entries joined by ";;".
QString qtFileFilter(const QString& barFilter);

} // namespace sonkara::example
