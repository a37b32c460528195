#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVariant>
#include <optional>

namespace sonkara::tools {

class LateBoundControl;

// Runs a script: one call or host action per line. Prints each event raised and each
// non-empty result, in order; a failed call prints "! NAME failed: NUMBER "TEXT"" and
// the script goes on.
class ScriptRunner final {
public:
    ScriptRunner(LateBoundControl& control, QTextStream& out);

    // Runs one line; false when the line failed (a failed call or an unreadable line).
    bool runLine(const QString& line, int lineNumber);
    // Runs every line of a script; true when none failed.
    bool runScript(QTextStream& in);

    // Formatting shared with the subcommands.
    static QString quote(const QString& s);
    static QString format(const QVariant& v);

private:
    struct Token {
        QString text;
        bool quoted = false;
    };
    static std::optional<QList<Token>> tokenize(const QString& line, QString& error);
    static std::optional<QVariant> value(const Token& t);
    bool hostAction(const QList<Token>& tokens, int lineNumber);
    bool fail(int lineNumber, const QString& why);

    LateBoundControl& control_;
    QTextStream& out_;
};

} // namespace sonkara::tools
