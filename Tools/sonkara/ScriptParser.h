#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace sonkara::tools {

// One word of a script line. Quoted strings keep their bytes as written, escapes
// resolved, so that any file name can be spelled, UTF-8 or not.
struct ScriptToken {
    QByteArray text;
    bool quoted = false;
};

// A script line, read but not run: a call of a member (NAME ARG ... or NAME = VALUE), a
// host action (!ACTION WORD ...), or nothing (blank or a comment).
struct ScriptLine {
    enum class Kind { Blank, Call, HostAction };
    Kind kind = Kind::Blank;
    QString name;
    bool assignment = false; // NAME = VALUE
    QList<ScriptToken> words;
};

// The script language: words separated by blanks; strings in double quotes with \" \\ \n
// \t and \xNN; numbers decimal or 0x hexadecimal; True and False. In a call, "=" after
// the name stands on its own, with or without blanks around it.
class ScriptParser final {
public:
    // Nothing on a line that cannot be read; `error` says why.
    static std::optional<ScriptLine> parse(const QByteArray& line, QString& error);

    // A word as a call argument: a QString for a string that is valid UTF-8, a QByteArray
    // (the bytes unchanged) for one that is not, a number or a Boolean; nothing when the
    // word is none of these.
    static std::optional<QVariant> value(const ScriptToken& token);

    // A string as the script language writes it, so that what is printed reads back.
    static QString quote(const QString& s);
    // A result or an event argument as printed: = 0, = "text", = 2.5, = True.
    static QString format(const QVariant& v);
    // An event as printed: event NAME ARG ...
    static QString formatEvent(const QString& name, const QVariantList& args);
};

} // namespace sonkara::tools
