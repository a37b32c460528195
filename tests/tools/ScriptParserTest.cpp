// The script language on its own: what a line reads as, and that what the host prints
// reads back as the same value.
#include "Tools/sonkara/ScriptParser.h"

#include <gtest/gtest.h>

using sonkara::tools::ScriptLine;
using sonkara::tools::ScriptParser;

namespace {

// Reads the one word after a member name. An invalid QVariant comes back when the line does not
// parse, has another number of words, or has a word that is no value. The EXPECT sets the first
// case apart by failing the test, so a check for an invalid result means a word that was split off
// but not understood.
QVariant valueOf(const QByteArray& line) {
    QString error;
    const auto l = ScriptParser::parse(line, error);
    EXPECT_TRUE(l) << error.toStdString();
    if (!l || l->words.size() != 1)
        return {};
    return ScriptParser::value(l->words[0]).value_or(QVariant());
}

TEST(ScriptParser, StringEscapes) {
    // The raw literals hand the backslashes to the parser untouched, so it is the parser and not
    // C++ that undoes them.
    EXPECT_EQ(valueOf(R"(M "a\"b\\c")"), QVariant(QString("a\"b\\c")));
    EXPECT_EQ(valueOf(R"(M "l1\nl2\tx")"), QVariant(QString("l1\nl2\tx")));
    EXPECT_EQ(valueOf(R"(M "\x41\x7a")"), QVariant(QString("Az")));
    // Escaped bytes that make UTF-8 are text; bytes that do not stay bytes, unchanged.
    EXPECT_EQ(valueOf(R"(M "caf\xc3\xa9")"), QVariant(QString::fromUtf8("caf\xc3\xa9")));
    const QVariant latin1 = valueOf(R"(M "caf\xe9.wav")");
    // toByteArray would convert a string as well, so the type is checked separately to show that
    // the bytes were not turned into text.
    EXPECT_EQ(latin1.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(latin1.toByteArray(), QByteArray("caf\xe9.wav"));
    // Raw bytes in the script are taken the same way.
    EXPECT_EQ(valueOf("M \"caf\xe9\"").toByteArray(), QByteArray("caf\xe9"));
}

TEST(ScriptParser, LinesThatCannotBeRead) {
    // In order: a string left open, an unknown escape, \x with one digit, \x with a digit that is
    // not hexadecimal, a backslash with nothing after it, and a quoted word where the member's
    // name belongs.
    for (const char* line : {R"(M "open)", R"(M "a\qb")", R"(M "\x4")", R"(M "\xg0")",
                             R"(M "trailing\)", R"("name" 1)"}) {
        QString error;
        EXPECT_FALSE(ScriptParser::parse(line, error)) << line;
        EXPECT_FALSE(error.isEmpty()) << line;
    }
}

TEST(ScriptParser, AssignmentsAndHostActions) {
    // The words are compared with their quotes removed. SaveFrom=1000 and SaveFrom 1000 give the
    // same name and word, so the assignment flag is what tells a put from a call. An = inside
    // quotes does not make an assignment.
    struct Case {
        QByteArray line;
        ScriptLine::Kind kind;
        QString name;
        bool assignment;
        QList<QByteArray> words;
    } cases[] = {
        {"", ScriptLine::Kind::Blank, "", false, {}},
        {"   # note", ScriptLine::Kind::Blank, "", false, {}},
        {"Destination = \"x\"", ScriptLine::Kind::Call, "Destination", true, {"x"}},
        {"Destination=\"x\"", ScriptLine::Kind::Call, "Destination", true, {"x"}},
        {"SaveFrom=1000", ScriptLine::Kind::Call, "SaveFrom", true, {"1000"}},
        {"SaveFrom 1000", ScriptLine::Kind::Call, "SaveFrom", false, {"1000"}},
        {"ErrorTextOut \"a=b\"", ScriptLine::Kind::Call, "ErrorTextOut", false, {"a=b"}},
        // A host action's bare words keep their "=".
        {"!grab a=b.png", ScriptLine::Kind::HostAction, "!grab", false, {"a=b.png"}},
        {"  !wait\t250 ", ScriptLine::Kind::HostAction, "!wait", false, {"250"}},
    };
    for (const auto& c : cases) {
        QString error;
        const auto l = ScriptParser::parse(c.line, error);
        // A blank line or a comment still gives a result, of kind Blank; an empty result is kept
        // for lines that cannot be read.
        ASSERT_TRUE(l) << c.line.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(l->kind, c.kind) << c.line.toStdString();
        EXPECT_EQ(l->name, c.name) << c.line.toStdString();
        EXPECT_EQ(l->assignment, c.assignment) << c.line.toStdString();
        QList<QByteArray> words;
        for (const auto& w : l->words)
            words << w.text;
        EXPECT_EQ(words, c.words) << c.line.toStdString();
    }
}

TEST(ScriptParser, NumbersAndBooleans) {
    // Whole numbers come back as qlonglong whether written in decimal or hexadecimal, and a minus
    // sign may stand before 0x.
    EXPECT_EQ(valueOf("M -201"), QVariant(qlonglong{-201}));
    EXPECT_EQ(valueOf("M 0xFF"), QVariant(qlonglong{255}));
    EXPECT_EQ(valueOf("M -0x10"), QVariant(qlonglong{-16}));
    EXPECT_EQ(valueOf("M 2.5"), QVariant(2.5));
    EXPECT_EQ(valueOf("M true"), QVariant(true));
    // One more than 0xFFFFFFFF is refused rather than wrapped to 0.
    EXPECT_FALSE(valueOf("M 0x100000000").isValid());
    EXPECT_FALSE(valueOf("M abc").isValid());
}

// Printed strings stay on one line and read back as the value printed.
TEST(ScriptParser, PrintedStringsReadBack) {
    // Picked for what could break a round trip: the quote and backslash that escaping itself uses,
    // line ends, control characters, text outside ASCII, and bytes that are not UTF-8 and must
    // stay a QByteArray.
    const QVariant values[] = {QString("plain"),
                               QString("q\"b\\s"),
                               QString("two\nlines\tand\r"),
                               QString(QChar(0x7f)) + QChar(1),
                               QString::fromUtf8("\xc3\xa9\xe2\x82\xac"),
                               QByteArray("caf\xe9\xff")};
    for (const QVariant& v : values) {
        const QString printed = ScriptParser::format(v);
        // The host's output is read line by line, so a raw line end inside a string would look
        // like the start of another result.
        EXPECT_FALSE(printed.contains('\n')) << printed.toStdString();
        EXPECT_FALSE(printed.contains('\r')) << printed.toStdString();
        EXPECT_EQ(valueOf("M " + printed.toUtf8()), v) << printed.toStdString();
    }
    // Reading back would also succeed with some other escape, so the exact form is fixed here: the
    // line end becomes a backslash and an n.
    EXPECT_EQ(ScriptParser::format(QString("a\nb")), "\"a\\nb\"");
    EXPECT_EQ(ScriptParser::formatEvent("Error", {53, QString("File not found")}),
              "event Error 53 \"File not found\"");
}

} // namespace
