/*
 * Converts between the captions a player window shows and the numbers behind them. Times are
 * rounded for display, the start and end captions are parsed back into a start and a length, a
 * bar-separated file filter is rewritten for Qt's dialogs, and format tags get readable names. The
 * functions share no state, so they can be called in any order. Text that cannot be parsed yields
 * an empty optional or a zero length.
 */
#include "Examples/CaptionText.h"

#include <QStringList>
#include <limits>

namespace sonkara::example {

QString numberText(std::int64_t n) {
    return QString::number(n);
}

std::int64_t roundedSeconds(std::int64_t ms) {
    // Floor division, then halves go to the even neighbour.
    std::int64_t q = ms / 1000;
    // The remainder takes the sign of ms, so a negative one is moved into 0..999 first: -1500
    // gives q -1, r -500, then q -2, r 500, and the even -2 stays.
    std::int64_t r = ms % 1000;
    if (r < 0) {
        q -= 1;
        r += 1000;
    }
    if (r > 500 || (r == 500 && (q % 2 != 0)))
        q += 1;
    return q;
}

// The number must be followed by a blank: "250 ms" gives 250, while "250" alone or a leading blank
// gives nothing.
std::optional<std::int32_t> leadingNumber(const QString& caption) {
    const qsizetype blank = caption.indexOf(' ');
    if (blank <= 0)
        return std::nullopt;
    const QStringView digits = QStringView(caption).left(blank);
    qsizetype i = (digits.front() == u'-') ? 1 : 0;
    if (i == digits.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < digits.size(); ++i) {
        const QChar c = digits[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Checked at each digit, so value cannot overflow. The extra 1 lets the magnitude of
        // -2147483648 through; the positive 2147483648 is refused after the sign is applied.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return std::nullopt;
    }
    if (digits.front() == u'-')
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

SaveRange saveRangeFromCaptions(const QString& timeStart, const QString& timeEnd) {
    const auto start = leadingNumber(timeStart);
    if (!start)
        return {};
    const auto end = leadingNumber(timeEnd);
    if (!end)
        return {*start, 0};
    // Subtracted in 64 bits, since two 32-bit ends can lie further apart than 32 bits hold. An end
    // before the start gives a negative length.
    const std::int64_t length = std::int64_t{*end} - *start;
    if (length < std::numeric_limits<std::int32_t>::min() ||
        length > std::numeric_limits<std::int32_t>::max())
        return {*start, 0};
    return {*start, static_cast<std::int32_t>(length)};
}

QString qtFileFilter(const QString& barFilter) {
    const QStringList parts = barFilter.split('|');
    QStringList entries;
    // Parts go in pairs; a last description without a pattern part is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString pattern = parts[i + 1].trimmed();
        if (description.isEmpty() && pattern.isEmpty())
            continue;
        if (pattern.isEmpty()) {
            entries << description;
            continue;
        }
        // Qt separates patterns with blanks; a description that already ends with its
        // patterns in parentheses shows them once.
        const QString patterns = QString(pattern).replace(';', ' ');
        QString shown = description;
        const QString named = "(" + pattern + ")";
        // Compared before the semicolons are replaced: "Wave (*.wav;*.wave)|*.wav;*.wave" becomes
        // "Wave (*.wav *.wave)".
        if (shown.endsWith(named))
            shown.chop(named.size());
        shown = shown.trimmed();
        entries << (shown.isEmpty() ? "" : shown + " ") + "(" + patterns + ")";
    }
    return entries.join(";;");
}

QString formatName(std::int32_t tag) {
    switch (tag) {
    case 0x0001:
        return "PCM";
    case 0x0002:
        return "MS ADPCM";
    case 0x0003:
        return "IEEE float";
    case 0x0006:
        return "A-law";
    case 0x0007:
        return "mu-law";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0031:
        return "GSM 6.10";
    case 0x0050:
        return "MPEG";
    case 0x0055:
        return "MP3";
    case 0x674F:
        return "Ogg Vorbis";
    case 0x704F:
        return "Opus";
    case 0x6C61:
        return "ALAC";
    case 0xF1AC:
        return "FLAC";
    default:
        return QString("format 0x%1").arg(static_cast<std::uint32_t>(tag), 4, 16, QChar('0'));
    }
}

QString bitsText(std::int32_t bits, std::int32_t formatTag) {
    if (formatTag == 0)
        return numberText(bits);
    return numberText(bits) + " (" + formatName(formatTag) + ")";
}

std::int64_t framesToMs(std::int64_t frames, std::int64_t rate) {
    if (rate == 0)
        return 0;
    // Exact in integers: the nearest whole millisecond, a tie to the even one.
    const std::int64_t num = frames * 1000, q = num / rate, r = num % rate;
    const std::int64_t twice = 2 * (r < 0 ? -r : r), den = rate < 0 ? -rate : rate;
    // Division truncates toward zero, so rounding steps away from it. At rate 2000, 1 frame ties
    // at q 0 and stays 0; 3 frames tie at q 1 and give 2.
    if (twice > den || (twice == den && q % 2 != 0))
        return q + ((num < 0) != (rate < 0) ? -1 : 1);
    return q;
}

} // namespace sonkara::example
