// play: a stretch of a file through the control, with the position on a terminal.
#include "Tools/sonkara/AudioDevices.h"
#include "Tools/sonkara/Commands.h"
#include "Tools/sonkara/InputFile.h"
#include "Tools/sonkara/Interrupts.h"
#include "Tools/sonkara/Session.h"
#include "Tools/sonkara/Terminal.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace sonkara::tools {

namespace {

constexpr std::int32_t kAudioOut = 2;
// How long after the stretch's end playback may take to report DonePlay (the device's
// own latency and the drain of the ring), and how long after a stop.
constexpr int kEndGraceMs = 5000;

// m:ss.t, or h:mm:ss.t from an hour on.
QByteArray clock(std::int64_t ms) {
    const std::int64_t tenths = ms / 100;
    const std::int64_t s = tenths / 10, m = s / 60, h = m / 60;
    QString t = h > 0 ? QString("%1:%2").arg(h).arg(m % 60, 2, 10, QChar('0')) : QString::number(m);
    return QString("%1:%2.%3").arg(t).arg(s % 60, 2, 10, QChar('0')).arg(tenths % 10).toUtf8();
}

// When the device did not open: says why, as ALSA tells it. The default output is the
// one a user without a choice has; when it does not open, nothing plays.
bool reportUnopenedDevice(Terminal& terminal, std::int32_t device, const QByteArray& file) {
    const auto problem = AudioDevices::problem(device);
    if (!problem || problem->isEmpty())
        return false;
    if (device < 0)
        terminal.error("no audio output device could be opened (ALSA: " + problem->toUtf8() + ")");
    else
        terminal.error("cannot play " + file +
                       QString(" on output device %1").arg(device).toUtf8() +
                       ": it could not be opened (ALSA: " + problem->toUtf8() + ")");
    return true;
}

} // namespace

Outcome runPlay(const Options& o) {
    Terminal terminal(o.quiet);
    Interrupts interrupts;
    QEventLoop loop;
    bool ended = false;      // DonePlay
    bool failedStep = false; // Err
    Session s(terminal);
    if (!s.start() || !s.openFile(o.file))
        return {1};
    const auto seconds = s.call("Info_Duration", {}, o.file, LateBoundControl::kGet);
    if (!seconds)
        return {1};
    const std::int64_t durationMs = std::llround(seconds->toDouble() * 1000);
    const std::int64_t from = o.from.value_or(0);
    if (from >= durationMs) {
        terminal.error(QString("--from %1 is at or past the end of ").arg(from).toUtf8() +
                       InputFile::shownName(o.file) + QString(" (%1 ms)").arg(durationMs).toUtf8());
        return {1};
    }
    const std::int64_t to = std::min<std::int64_t>(o.to.value_or(durationMs), durationMs);
    std::int32_t device = o.device.value_or(-1);
    const auto count = s.call("NumOfAudioDevices", {kAudioOut}, "play");
    if (!count)
        return {1};
    if (count->toInt() <= 0) {
        terminal.error("no output device to play " + InputFile::shownName(o.file) + " on");
        return {1};
    }
    if (device >= count->toInt()) {
        terminal.error(
            QString("there is no output device %1 (see 'sonkara devices')").arg(device).toUtf8());
        return {1};
    }
    if (!s.call("PositionSet", {static_cast<qlonglong>(from)}, o.file))
        return {1};

    const QByteArray file = InputFile::shownName(o.file);
    s.control().onEvent([&loop, &ended, &failedStep, &terminal, file](const QString& name,
                                                                      const QVariantList& args) {
        if (name == "DonePlay") {
            ended = true;
            loop.quit();
        } else if (name == "Err") {
            failedStep = true;
            terminal.error(file + ": " + Session::reason({name, args}).toUtf8());
        }
    });
    const qsizetype since = s.events().size();
    const auto started = s.call("PlayStart", {device}, o.file);
    if (!started)
        return {1};
    if (started->toInt() != 0) {
        if (reportUnopenedDevice(terminal, device, file))
            return {1};
        if (!s.firstError(since)) {
            const QString on = device == -1 ? QString("the default output")
                                            : QString("output device %1").arg(device);
            const auto text = s.call("ErrorTextOut", {started->toInt()}, "play");
            QString why = QString("PlayStart returned %1").arg(started->toInt());
            if (text && !text->toString().isEmpty())
                why += ", " + text->toString();
            terminal.error("cannot play " + file + " on " + on.toUtf8() + ": " + why.toUtf8());
        }
        return {1};
    }

    // The device plays in real time from here: the clock says what has been heard.
    QElapsedTimer heard;
    heard.start();
    bool stopped = false, timedOut = false;
    auto stop = [&] {
        if (!stopped)
            s.control().call("PlayStop");
        stopped = true;
    };
    // At the end of a playback that ran its course, the whole stretch has been heard.
    auto show = [&](bool atEnd) {
        const std::int64_t at = atEnd ? to : std::min<std::int64_t>(from + heard.elapsed(), to);
        const double f = static_cast<double>(at - from) /
                         static_cast<double>(std::max<std::int64_t>(to - from, 1));
        terminal.progress("play " + Terminal::bar(f, false) + "  " + clock(at) + " / " + clock(to));
    };
    QTimer position;
    QObject::connect(&position, &QTimer::timeout, [&] { show(false); });
    // Nothing to redraw into a log or a pipe, so no ticks either.
    if (terminal.showsProgress())
        position.start(100);
    show(false);
    QTimer stopAtEnd;
    stopAtEnd.setSingleShot(true);
    if (to < durationMs) {
        QObject::connect(&stopAtEnd, &QTimer::timeout, stop);
        stopAtEnd.start(static_cast<int>(to - from));
    }
    // Playback that does not end by itself is stopped, and given up if even that fails.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (!stopped) {
            stop();
            watchdog.start(kEndGraceMs);
        } else {
            timedOut = true;
            loop.quit();
        }
    });
    watchdog.start(static_cast<int>(std::min<std::int64_t>(to - from + kEndGraceMs, INT32_MAX)));
    QObject scope; // the connection ends before what it uses
    QObject::connect(&interrupts, &Interrupts::interrupted, &scope, [&] {
        stop();
        watchdog.start(kEndGraceMs);
    });
    if (!ended && !Interrupts::received())
        loop.exec();
    if (Interrupts::received() && !stopped) {
        stop();
        if (!ended) {
            watchdog.start(kEndGraceMs);
            loop.exec();
        }
    }
    position.stop();
    if (ended && !stopped)
        show(true);
    terminal.endProgress();
    if (Interrupts::received())
        return {130, Interrupts::received()};
    if (timedOut) {
        terminal.error(file + ": playback did not end (no DonePlay)");
        return {1};
    }
    return {failedStep ? 1 : 0};
}

} // namespace sonkara::tools
