// script: calls and host actions, one a line, from a file or standard input.
#include "Tools/sonkara/Commands.h"
#include "Tools/sonkara/LateBoundControl.h"
#include "Tools/sonkara/ScriptRunner.h"
#include "Tools/sonkara/Terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sonkara::tools {

Outcome runScript(const Options& o, QTextStream& out) {
    Terminal terminal;
    std::FILE* in = stdin;
    if (o.file != "-") {
        in = std::fopen(o.file.constData(), "rb");
        if (!in) {
            terminal.error("cannot read " + o.file + ": " + std::strerror(errno));
            return {1};
        }
    }
    // Stays false when the control cannot be created, so a load failure gives exit code 1 just as
    // a failed script does.
    bool ok = false;
    {
        // Lives only in this block, so the widget is gone before the input is closed and the
        // output gets its last flush.
        LateBoundControl control;
        if (control.widget()) {
            ScriptRunner runner(control, out, o.strict);
            ok = runner.runScript(in);
        } else {
            terminal.error(control.loadError());
        }
    }
    // Standard input was not opened here and is left open.
    if (in != stdin)
        std::fclose(in);
    out.flush();
    return {ok ? 0 : 1};
}

} // namespace sonkara::tools
