/*
 * Reads one script line into a ScriptLine and converts between script text and QVariant. parse()
 * tells a host action from a call by the first character that is not blank, then has tokenize()
 * cut the words, with readString() resolving escapes. value() reads one word as an argument;
 * quote() and format() go the other way and write only escapes that readString() accepts. No state
 * is kept between calls, and what cannot be read comes back as nullopt.
 */
#include "Tools/sonkara/ScriptParser.h"

#include <QStringDecoder>

namespace sonkara::tools {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Gives -1 for anything but a hexadecimal digit, which readString() tests for by sign.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes as text when they are UTF-8 that decodes and encodes back unchanged.
std::optional<QString> utf8(const QByteArray& bytes) {
    // The flag keeps a leading byte order mark as a character. If it were dropped, the text would
    // not encode back to the same bytes and would be refused below.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString s = decode(bytes);
    if (decode.hasError() || s.toUtf8() != bytes)
        return std::nullopt;
    return s;
}

QString escapeByte(unsigned char c) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    default:
        // Control bytes and everything from 0x7F up are spelled in two hexadecimal digits: byte 7
        // becomes \x07, byte 255 becomes \xff.
        if (c < 0x20 || c >= 0x7F)
            return QString("\\x%1").arg(c, 2, 16, QChar('0'));
        return QString(QChar(c));
    }
}

// A quoted string from just after its opening quote; `i` ends after the closing quote.
std::optional<QByteArray> readString(const QByteArray& line, qsizetype& i, QString& error) {
    QByteArray s;
    const qsizetype n = line.size();
    while (i < n) {
        const char c = line[i++];
        if (c == '"')
            return s;
        if (c != '\\') {
            s += c;
            continue;
        }
        // A backslash as the last byte of the line has nothing to escape, so the string counts as
        // unterminated.
        if (i >= n)
            break;
        const char e = line[i++];
        switch (e) {
        case '"':
        case '\\':
            s += e;
            break;
        case 'n':
            s += '\n';
            break;
        case 't':
            s += '\t';
            break;
        case 'x': {
            // The bounds are tested before each digit is read; a missing digit becomes -1 and is
            // refused like a wrong one.
            const int hi = i < n ? hexDigit(line[i]) : -1;
            const int lo = i + 1 < n ? hexDigit(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) {
                error = "bad escape in string: \\x takes two hexadecimal digits";
                return std::nullopt;
            }
            // For \x41 this is 4 * 16 + 1 = 65, the byte "A". Any byte value can be made this way,
            // zero included.
            s += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            error = QString("bad escape in string: \\%1 (use \\\" \\\\ \\n \\t or \\xNN)")
                        .arg(escapeByte(static_cast<unsigned char>(e)));
            return std::nullopt;
        }
    }
    error = "unterminated string";
    return std::nullopt;
}

// Words of a line. In a call, "=" is a word of its own; in a host action, words end only
// at blanks, so that a bare file name may hold one.
std::optional<QList<ScriptToken>> tokenize(const QByteArray& line, bool equalsApart,
                                           QString& error) {
    QList<ScriptToken> tokens;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        const char c = line[i];
        if (isBlank(c)) {
            ++i;
        } else if (c == '"') {
            ++i;
            auto s = readString(line, i, error);
            if (!s)
                return std::nullopt;
            // Marked as quoted so that "12" stays text and "=" in quotes is not taken for an
            // assignment.
            tokens.push_back({*s, true});
        } else if (equalsApart && c == '=') {
            tokens.push_back({"=", false});
            ++i;
        } else {
            qsizetype j = i;
            // In a call, A=1 gives the three words A, = and 1, and a quote also ends a bare word,
            // so A"x" gives two. In a host action both characters stay inside the word.
            while (j < n && !isBlank(line[j]) &&
                   !(equalsApart && (line[j] == '=' || line[j] == '"')))
                ++j;
            tokens.push_back({line.mid(i, j - i), false});
            i = j;
        }
    }
    return tokens;
}

} // namespace

std::optional<ScriptLine> ScriptParser::parse(const QByteArray& line, QString& error) {
    qsizetype first = 0;
    while (first < line.size() && isBlank(line[first]))
        ++first;
    ScriptLine result;
    // A fresh ScriptLine is already of kind Blank, so an empty line or a comment is a success with
    // nothing to run.
    if (first == line.size() || line[first] == '#')
        return result;
    const bool action = line[first] == '!';
    auto tokens = tokenize(line, !action, error);
    if (!tokens)
        return std::nullopt;
    // The line holds at least one character that is not blank, so tokenize() has given at least
    // one word to take.
    const ScriptToken head = tokens->takeFirst();
    if (head.quoted) {
        error = "a line starts with a member name or a host action, not a string";
        return std::nullopt;
    }
    result.kind = action ? ScriptLine::Kind::HostAction : ScriptLine::Kind::Call;
    result.name = QString::fromUtf8(head.text);
    // Only the first "=" is taken out. A second one stays among the words, and value() refuses it.
    if (!action && !tokens->isEmpty() && !tokens->front().quoted && tokens->front().text == "=") {
        result.assignment = true;
        tokens->removeFirst();
    }
    result.words = std::move(*tokens);
    return result;
}

std::optional<QVariant> ScriptParser::value(const ScriptToken& t) {
    if (t.quoted) {
        if (auto s = utf8(t.text))
            return QVariant(*s);
        return QVariant(t.text);
    }
    bool ok = false;
    const QString s = QString::fromUtf8(t.text);
    const bool negative = s.startsWith('-');
    const QString body = negative ? s.mid(1) : s;
    if (body.startsWith("0x", Qt::CaseInsensitive)) {
        const qulonglong v = body.mid(2).toULongLong(&ok, 16);
        // -0x10 gives -16. The limit is 32 bits before the sign is applied; a larger number, or 0x
        // without digits, is refused here and not tried as decimal.
        if (ok && v <= 0xFFFFFFFFull)
            return QVariant(negative ? -static_cast<qlonglong>(v) : static_cast<qlonglong>(v));
        return std::nullopt;
    }
    // Whole numbers are tried first so that 2 stays an integer. 2.5 falls through to double, as
    // does a whole number too large for 64 bits.
    const qlonglong v = s.toLongLong(&ok, 10);
    if (ok)
        return QVariant(v);
    const double d = s.toDouble(&ok);
    if (ok)
        return QVariant(d);
    if (s.compare("True", Qt::CaseInsensitive) == 0)
        return QVariant(true);
    if (s.compare("False", Qt::CaseInsensitive) == 0)
        return QVariant(false);
    return std::nullopt;
}

QString ScriptParser::quote(const QString& s) {
    QString r = "\"";
    // Characters beyond ASCII are kept as they are; only ASCII goes through the escapes.
    for (QChar c : s)
        r += c.unicode() < 0x80 ? escapeByte(static_cast<unsigned char>(c.unicode())) : QString(c);
    return r + '"';
}

QString ScriptParser::format(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? "True" : "False";
    case QMetaType::QString:
        return quote(v.toString());
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        if (auto s = utf8(bytes))
            return quote(*s);
        QString r = "\"";
        // Bytes that are not UTF-8 are escaped one by one, so the printed string reads back as the
        // same bytes.
        for (char c : bytes)
            r += escapeByte(static_cast<unsigned char>(c));
        return r + '"';
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
        return QString::number(v.toDouble(), 'g', 15);
    default:
        // Integers are printed here; a type that has no text form gives an empty string.
        return v.toString();
    }
}

QString ScriptParser::formatEvent(const QString& name, const QVariantList& args) {
    QString line = "event " + name;
    for (const QVariant& a : args)
        line += ' ' + format(a);
    return line;
}

} // namespace sonkara::tools
