/*
 * Writes messages and a redrawn progress line to standard error. drawn_ and last_ remember what
 * stands on the current line: progress() sets them, and endProgress() closes the line and clears
 * them. error() and the destructor go through endProgress(), so later output starts on a fresh
 * line.
 */
#include "Tools/sonkara/Terminal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace sonkara::tools {

namespace {
void put(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}
} // namespace

Terminal::Terminal(bool quiet) : progress_(!quiet && ::isatty(STDERR_FILENO) == 1) {}

Terminal::~Terminal() {
    endProgress();
}

void Terminal::progress(const QByteArray& line) {
    // drawn_ is tested too, since last_ is empty before the first draw and would match an empty
    // line.
    if (!progress_ || (drawn_ && line == last_))
        return;
    // Back to the start of the line and clear what a longer line left.
    put("\r" + line + "\033[K");
    drawn_ = true;
    last_ = line;
}

void Terminal::endProgress() {
    if (drawn_)
        put("\n");
    drawn_ = false;
    last_.clear();
}

QByteArray Terminal::oneLine(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because a UTF-8 byte above 0x7F can be negative as a char and would pass for a
        // control character.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (u < 0x20 || u == 0x7F)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

void Terminal::error(const QByteArray& message) {
    endProgress();
    // A message is one line whatever the names in it hold (a newline, an escape sequence).
    put("sonkara: " + oneLine(message) + "\n");
}

QByteArray Terminal::bar(double fraction, bool percent) {
    constexpr int kCells = 30;
    // NaN and infinity count as 0. Rounding down keeps 0.999 at 29 cells and 99%.
    const double f = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    const int full = static_cast<int>(std::floor(f * kCells));
    QByteArray b = "[" + QByteArray(full, '#') + QByteArray(kCells - full, '.') + "]";
    if (percent)
        b +=
            " " + QByteArray::number(static_cast<int>(std::floor(f * 100))).rightJustified(3) + "%";
    return b;
}

} // namespace sonkara::tools
