// sonkara: a command-line host of the Sonkara control, for scripts and batch work.
#include "Tools/sonkara/CommandLine.h"
#include "Tools/sonkara/Commands.h"
#include "Tools/sonkara/InputFile.h"
#include "Tools/sonkara/Interrupts.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <thread>

using namespace sonkara::tools;

int main(int argc, char** argv) {
    // File names are taken as the bytes given, before anything decodes them.
    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(QByteArray(argv[i]));

    QTextStream out(stdout);
    QTextStream err(stderr);
    QString error;
    auto options = CommandLine::parse(args, error);
    if (!options) {
        const QString command = args.isEmpty() ? QString() : QString::fromUtf8(args[0]);
        err << "sonkara: " << error << '\n' << CommandLine::shortUsage(command);
        return 2;
    }
    if (options->version) {
        out << "sonkara " SONKARA_VERSION "\n";
        return 0;
    }
    if (options->help) {
        out << (options->command.isEmpty() ? CommandLine::usage()
                                           : CommandLine::usage(options->command));
        return 0;
    }

    // IN may be standard input, copied before anything reads it.
    InputFile in;
    if (!options->file.isEmpty() && options->command != "script") {
        if (!in.open(options->file, error)) {
            err << "sonkara: " << error << '\n';
            return 1;
        }
        options->file = in.path();
    }

    // ALSA's own messages stay off the terminal unless asked for.
    if (options->verbose)
        qputenv("SONKARA_ALSA_VERBOSE", "1");

    // No display: draw offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Standard error is for the tool's own lines, which scripts read: Qt's stray notes
    // ("XDG_RUNTIME_DIR not set") stay out unless QT_LOGGING_RULES asks for them.
    QLoggingCategory::setFilterRules("default.warning=false");
    Outcome outcome;
    {
        // Fontconfig's configuration and caches (several milliseconds of reading and
        // parsing) load on another core while Qt starts; Qt's font database, filled when
        // the control first draws text, then finds them loaded.
        std::thread fonts([] { FcInit(); });
        QApplication app(argc, argv);
        fonts.join();
        const QString& c = options->command;
        if (c == "info")
            outcome = runInfo(*options, out);
        else if (c == "render")
            outcome = runRender(*options, out);
        else if (c == "cut")
            outcome = runCut(*options);
        else if (c == "play")
            outcome = runPlay(*options);
        else if (c == "devices")
            outcome = runDevices(*options, out);
        else
            outcome = runScript(*options, out);
        out.flush();
        err.flush();
        // A look at a file owes nothing more once its lines are out and its picture is
        // committed: the teardown of Qt and of the plugin (a few milliseconds of every run)
        // is left to the system.
        if ((c == "render" || c == "info") && outcome.signal == 0) {
            std::fflush(nullptr);
            std::_Exit(outcome.status);
        }
    }
    if (outcome.signal != 0)
        Interrupts::endBySignal(outcome.signal);
    return outcome.status;
}
