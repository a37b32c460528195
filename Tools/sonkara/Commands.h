#pragma once

#include "Tools/sonkara/CommandLine.h"

#include <QTextStream>

namespace sonkara::tools {

// How a command ended: the exit status, or the signal that interrupted it, by which the
// program then ends once everything is cleaned up.
struct Outcome {
    int status = 0;
    int signal = 0;
};

Outcome runInfo(const Options& o, QTextStream& out);
Outcome runRender(const Options& o, QTextStream& out);
Outcome runDevices(const Options& o, QTextStream& out);
Outcome runCut(const Options& o);
Outcome runPlay(const Options& o);
Outcome runScript(const Options& o, QTextStream& out);

} // namespace sonkara::tools
