// info, render and devices: one look at a file or at the devices, through the control.
#include "Framework/Twips.h"
#include "Tools/sonkara/AudioDevices.h"
#include "Tools/sonkara/Commands.h"
#include "Tools/sonkara/InputFile.h"
#include "Tools/sonkara/OutputFile.h"
#include "Tools/sonkara/Session.h"
#include "Tools/sonkara/Terminal.h"

#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace sonkara::tools {

namespace {
constexpr std::int32_t kAudioOut = 2;
constexpr std::int32_t kMapper = -1;
// Qt's PNG quality: 80 is zlib level 1, which packs a waveform's flat colours into about
// twice the bytes of the default level (a few kilobytes) in a fraction of its time.
constexpr int kPngQuality = 80;

} // namespace

Outcome runInfo(const Options& o, QTextStream& out) {
    Terminal terminal;
    Session s(terminal, &out);
    if (!s.start() || !s.openGraph(o.file))
        return {1};
    return {0};
}

// Prints nothing on standard output, as cut does, so that "-o -" leaves it to the PNG alone.
Outcome runRender(const Options& o, QTextStream&) {
    Terminal terminal;
    if (OutputFile::sameFile(o.file, o.output)) {
        terminal.error(o.output + " is " + o.file + " itself: the picture would replace it");
        return {1};
    }
    Session s(terminal);
    if (!s.start())
        return {1};
    QWidget* w = s.control().widget();
    if (!s.call("DrawStyle", {o.drawStyle}, o.file, LateBoundControl::kPut))
        return {1};
    const int width = o.widthTwips > 0 ? qRound(o.widthTwips / fw::kTwipsPerPixel) : w->width();
    const int height = o.heightTwips > 0 ? qRound(o.heightTwips / fw::kTwipsPerPixel) : w->height();
    w->resize(width, height);
    if (!s.openGraph(o.file))
        return {1};
    // The redraw that follows a change of size, and a summary still being built, come
    // through the event loop.
    QApplication::processEvents();
    // Waits for events rather than polling: processEvents with a time limit returns at once
    // when none is pending, and that spin would take a core from the summary's workers.
    QTimer wake; // a wait never outlasts this, whatever the control's timers do
    wake.start(50);
    for (;;) {
        const auto pending = s.call("DrawPending", {}, o.file, LateBoundControl::kGet);
        if (!pending)
            return {1};
        if (!pending->toBool())
            break;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    const QImage im = w->grab().toImage();
    // Qt's PNG writer is built in, but looking for a writer first loads every image format
    // plugin (and their libraries); with no library paths it finds none and takes its own.
    const QStringList paths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    const bool saved = im.save(&buffer, "PNG", kPngQuality);
    QCoreApplication::setLibraryPaths(paths);
    if (!saved) {
        terminal.error("cannot draw " + InputFile::shownName(o.file));
        return {1};
    }
    if (!OutputFile::writeAll(o.output, png, error, true)) {
        terminal.error("cannot write " + o.output + ": " + error.toUtf8());
        return {1};
    }
    return {0};
}

Outcome runDevices(const Options&, QTextStream& out) {
    // Through ALSA: names, descriptions and whether each device opens.
    if (const auto devices = AudioDevices::outputs()) {
        for (const auto& d : *devices)
            out << d.index << '\t' << d.name << '\t' << d.description << '\t'
                << (d.problem.isEmpty() ? QString("ok") : d.problem) << '\n';
        out.flush();
        return {0};
    }
    // Another driver: what the control itself says of each device.
    Terminal terminal;
    Session s(terminal);
    if (!s.start())
        return {1};
    const auto count = s.call("NumOfAudioDevices", {kAudioOut}, "devices");
    if (!count)
        return {1};
    const int n = count->toInt();
    if (n <= 0) {
        terminal.error("no output devices");
        return {0};
    }
    const QString driver = qEnvironmentVariable("SONKARA_AUDIO_DRIVER");
    for (int i = kMapper; i < n; ++i) {
        const auto r = s.call("GetDetailsDevice", {i, kAudioOut, 0}, "devices");
        if (!r)
            return {1};
        out << i << '\t' << driver << '\t' << (i == kMapper ? "default" : "") << '\t'
            << (r->toInt() == 0 ? QString("ok") : QString("error %1").arg(r->toInt())) << '\n';
    }
    out.flush();
    return {0};
}

} // namespace sonkara::tools
