// Sonkara_Example: one window hosting one cAudioEditor control.
//
//   Sonkara_Example [--open FILE.wav] [--screenshot OUT.png [--after MS]]
//
// --open does what choosing FILE.wav in the open dialog does. --screenshot renders the
// whole window to OUT.png MS milliseconds (default 500) after it opened, then closes it;
// it works without a display (QT_QPA_PLATFORM=offscreen).
#include "Examples/frmMain.h"
#include "Tools/hosting/PluginLoader.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QTimer>
#include <QUiLoader>
#include <cstdio>

namespace {

// Returns 2 so that main can pass the result straight on as its exit status; a window that fails
// to load or a screenshot that cannot be written gives 1 instead.
int usageError(const QString& message) {
    std::fprintf(stderr, "Sonkara_Example: %s\n", qPrintable(message));
    std::fprintf(stderr, "usage: Sonkara_Example [--open FILE.wav] [--screenshot OUT.png "
                         "[--after MS]]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Sonkara_Example");

    QCommandLineParser parser;
    parser.setApplicationDescription("One window hosting the Sonkara waveform editor control.");
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption openOption("open", "Open FILE as if chosen in the open dialog.",
                                        "FILE");
    const QCommandLineOption shotOption("screenshot", "Render the window to OUT (PNG) and exit.",
                                        "OUT");
    const QCommandLineOption afterOption(
        "after", "Milliseconds to wait before the screenshot (default 500).", "MS", "500");
    parser.addOption(openOption);
    parser.addOption(shotOption);
    parser.addOption(afterOption);
    // parse() only reports a failure, where process() would print and end the program itself, so a
    // bad option reaches usageError and help is handled below.
    if (!parser.parse(QApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError("unexpected argument " + parser.positionalArguments().first());
    // isSet() ignores default values, so this rejects only an --after that was really typed,
    // although value() gives "500" either way.
    if (parser.isSet(afterOption) && !parser.isSet(shotOption))
        return usageError("--after needs --screenshot");
    // The default passes through this check as well. "abc" or "1.5" leaves afterOk false, while
    // "-1" converts and is stopped by the range test; 0 is allowed.
    bool afterOk = false;
    const int afterMs = parser.value(afterOption).toInt(&afterOk);
    if (!afterOk || afterMs < 0)
        return usageError("--after needs a whole number of milliseconds, not " +
                          parser.value(afterOption));
    const QString shotPath = parser.value(shotOption);
    if (parser.isSet(shotOption) && shotPath.isEmpty())
        return usageError("--screenshot needs a file name");

    // Declared before window, so that it is destroyed after it.
    const auto loader = sonkara::hosting::pluginLoader();
    QString error;
    auto window = sonkara::example::frmMain::load(*loader, &error);
    if (!window) {
        std::fprintf(stderr, "Sonkara_Example: %s\n", qPrintable(error));
        return 1;
    }
    window->centreOnScreen();
    window->show();
    if (parser.isSet(openOption))
        window->openWavFile(parser.value(openOption));

    if (parser.isSet(shotOption)) {
        // The lambda holds references to locals of main, which stay alive because it runs inside
        // exec() below. Passing the window as context drops the call if the window is destroyed
        // first.
        QTimer::singleShot(afterMs, window.get(), [&] {
            const QPixmap shot = window->grab();
            int status = 0;
            if (!shot.save(shotPath, "PNG")) {
                std::fprintf(stderr, "Sonkara_Example: cannot write %s\n", qPrintable(shotPath));
                status = 1;
            }
            window->close();
            // The status becomes the return value of exec(), and so of the process: a failed save
            // ends with 1, not 0.
            QApplication::exit(status);
        });
    }
    return QApplication::exec();
}
