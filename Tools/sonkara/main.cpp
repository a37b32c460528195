// sonkara: a command-line host of the Sonkara control, for scripts and batch work.
#include "Framework/Twips.h"
#include "Tools/sonkara/LateBoundControl.h"
#include "Tools/sonkara/ScriptRunner.h"

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <QWidget>
#include <cstdio>

using sonkara::tools::LateBoundControl;
using sonkara::tools::ScriptRunner;

namespace {

constexpr const char* kUsage = "usage: sonkara script FILE|-\n"
                               "       sonkara info FILE.wav\n"
                               "       sonkara render FILE.wav -o OUT.png [--width TWIPS]\n";

int usage(QTextStream& err, const QString& why = {}) {
    if (!why.isEmpty())
        err << "sonkara: " << why << '\n';
    err << kUsage;
    err.flush();
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // No display: draw offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage(err);

    const QString command = args.takeFirst();
    QString script;
    QString png;
    double widthTwips = 0;
    if (command == "script") {
        if (args.size() != 1)
            return usage(err, "script takes one FILE or -");
    } else if (command == "info") {
        if (args.size() != 1)
            return usage(err, "info takes one FILE.wav");
        script = "OpenGraph " + ScriptRunner::quote(args[0]);
    } else if (command == "render") {
        if (args.isEmpty())
            return usage(err, "render needs FILE.wav");
        const QString file = args.takeFirst();
        while (!args.isEmpty()) {
            const QString opt = args.takeFirst();
            if (opt == "-o" && !args.isEmpty()) {
                png = args.takeFirst();
            } else if (opt == "--width" && !args.isEmpty()) {
                bool ok = false;
                widthTwips = args.takeFirst().toDouble(&ok);
                if (!ok || widthTwips <= 0 || widthTwips > 1e6)
                    return usage(err, "--width takes a positive number of twips");
            } else {
                return usage(err, "unknown option " + opt);
            }
        }
        if (png.isEmpty())
            return usage(err, "render needs -o OUT.png");
        script = "OpenGraph " + ScriptRunner::quote(file);
    } else {
        return usage(err, "unknown command " + command);
    }

    LateBoundControl control;
    if (!control.widget()) {
        err << "sonkara: " << control.loadError() << '\n';
        return 1;
    }
    if (widthTwips > 0)
        control.widget()->resize(qRound(widthTwips / sonkara::fw::kTwipsPerPixel),
                                 control.widget()->height());
    ScriptRunner runner(control, out);

    bool ok = true;
    if (command == "script") {
        if (args[0] == "-") {
            QTextStream in(stdin);
            ok = runner.runScript(in);
        } else {
            QFile f(args[0]);
            if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
                err << "sonkara: cannot read " << args[0] << '\n';
                return 1;
            }
            QTextStream in(&f);
            ok = runner.runScript(in);
        }
    } else {
        ok = runner.runLine(script, 1);
        if (!png.isEmpty())
            ok = runner.runLine("!grab " + ScriptRunner::quote(png), 2) && ok;
    }
    out.flush();
    return ok ? 0 : 1;
}
