#pragma once

#include "Tools/sonkara/ScriptParser.h"

#include <QByteArray>
#include <QString>
#include <QTextStream>
#include <QVariant>
#include <cstdio>

namespace sonkara::tools {

class LateBoundControl;

// Runs a script: one call or host action per line. Prints each event raised and each
// non-empty result, in order; a failed call prints "! NAME failed: NUMBER "TEXT"", an
// unreadable line "! line N: WHY", and the script goes on.
class ScriptRunner final {
public:
    // `strict`: an Error or Err event also counts as a failure.
    ScriptRunner(LateBoundControl& control, QTextStream& out, bool strict = false);

    // Runs one line; false when the line failed (a failed call or an unreadable line).
    bool runLine(const QByteArray& line, int lineNumber);
    // Runs every line of a script; true when none failed (nor, when strict, raised an
    // Error or Err event).
    bool runScript(std::FILE* in);

private:
    bool call(const ScriptLine& line, int lineNumber);
    bool hostAction(const ScriptLine& line, int lineNumber);
    bool fail(int lineNumber, const QString& why);

    LateBoundControl& control_;
    QTextStream& out_;
    bool strict_;
    bool errorEvent_ = false;
};

} // namespace sonkara::tools
