/*
 * Runs a script against the control and prints replies, events and failures to one stream.
 * runScript() hands each line to runLine(), which has ScriptParser read it and passes the result
 * to call() or hostAction(). A failed line prints a message starting with "!" and the script goes
 * on, with the failure kept for the final result. Events come in through the handler the
 * constructor registers, so their lines can appear while a call or a wait is still running.
 */
#include "Tools/sonkara/ScriptRunner.h"

#include "Framework/Twips.h"
#include "Tools/sonkara/LateBoundControl.h"
#include "Tools/sonkara/OutputFile.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace sonkara::tools {

namespace {

using fw::kTwipsPerPixel;

// A line's words as they would be written, for a message that shows the right form.
QString written(const QList<ScriptToken>& words) {
    QStringList parts;
    for (const auto& w : words) {
        // Quoted words are read and formatted again to get their quotes and escapes back; bare
        // words are shown as typed.
        const auto v = w.quoted ? ScriptParser::value(w) : std::nullopt;
        parts << (v ? ScriptParser::format(*v) : QString::fromUtf8(w.text));
    }
    return parts.join(' ');
}

} // namespace

ScriptRunner::ScriptRunner(LateBoundControl& control, QTextStream& out, bool strict)
    : control_(control), out_(out), strict_(strict) {
    control_.onEvent([this](const QString& name, const QVariantList& args) {
        out_ << ScriptParser::formatEvent(name, args) << '\n';
        // Flushed at once, so that a reader on a pipe sees each event when it happens.
        out_.flush();
        // Noted whether or not the run is strict; runScript() decides at the end if it counts.
        if (name == "Error" || name == "Err")
            errorEvent_ = true;
    });
}

// Returns false in every case, so that a caller can report and leave in one statement.
bool ScriptRunner::fail(int lineNumber, const QString& why) {
    out_ << "! line " << lineNumber << ": " << why << '\n';
    out_.flush();
    return false;
}

bool ScriptRunner::runLine(const QByteArray& text, int lineNumber) {
    QString error;
    const auto line = ScriptParser::parse(text, error);
    if (!line)
        return fail(lineNumber, error);
    switch (line->kind) {
    case ScriptLine::Kind::Blank:
        return true;
    case ScriptLine::Kind::HostAction:
        return hostAction(*line, lineNumber);
    case ScriptLine::Kind::Call:
        break;
    }
    return call(*line, lineNumber);
}

bool ScriptRunner::call(const ScriptLine& line, int lineNumber) {
    const auto* m = control_.member(line.name);
    if (!m)
        return fail(lineNumber, "unknown member " + line.name);
    QVariantList args;
    // All words are converted before the control is called, so a value that cannot be read leaves
    // the control untouched.
    for (const auto& w : line.words) {
        const auto v = ScriptParser::value(w);
        if (!v)
            return fail(lineNumber, "cannot read the value " + QString::fromUtf8(w.text));
        args.push_back(*v);
    }
    int kind = LateBoundControl::kMethod;
    if (line.assignment) {
        // For a method M, the line M = 5 is answered with "write M 5"; trimmed() removes the space
        // left over when no value was given.
        if (m->kinds & LateBoundControl::kMethod)
            return fail(lineNumber, m->name + " is a method, not a property: write " +
                                        QString(m->name + ' ' + written(line.words)).trimmed());
        if (!(m->kinds & LateBoundControl::kPut))
            return fail(lineNumber, m->name + " is read-only: write " + m->name + " to read it");
        if (args.size() != 1)
            return fail(lineNumber, "a property takes one value: write " + m->name + " = VALUE");
        kind = LateBoundControl::kPut;
    } else if (!(m->kinds & LateBoundControl::kMethod)) {
        // Without "=", a bare name reads a property that can be read. With words after it the call
        // goes out as a put, so P 5 does the same as P = 5, and the control's reply tells whether
        // it was accepted.
        kind = args.isEmpty() && (m->kinds & LateBoundControl::kGet) ? LateBoundControl::kGet
                                                                     : LateBoundControl::kPut;
    }
    const auto reply = control_.invoke(m->dispId, kind, args);
    if (reply.error != 0) {
        out_ << "! " << m->name << " failed: " << reply.error << ' '
             << ScriptParser::quote(reply.description) << '\n';
        out_.flush();
        return false;
    }
    // A call that returns no value succeeds without printing anything.
    if (reply.value.isValid())
        out_ << "= " << ScriptParser::format(reply.value) << '\n';
    out_.flush();
    return true;
}

bool ScriptRunner::hostAction(const ScriptLine& line, int lineNumber) {
    const QString& action = line.name;
    const auto& t = line.words;
    // Does not check the index, so callers test the number of words first.
    auto number = [&](qsizetype i, bool& ok) { return QString::fromUtf8(t[i].text).toDouble(&ok); };
    QWidget* control = control_.widget();
    if (action == "!wait") {
        bool ok = false;
        // A wrong number of words leaves ok false, so it ends in the same usage message as a bad
        // number.
        const int ms = t.size() == 1 ? QString::fromUtf8(t[0].text).toInt(&ok) : 0;
        if (!ok || ms < 0)
            return fail(lineNumber, "usage: !wait MS");
        // A local event loop keeps the control's timers and events running during the wait, which
        // a plain sleep would block.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    }
    if (action == "!grab") {
        if (t.size() != 1)
            return fail(lineNumber, "usage: !grab FILE.png");
        QApplication::processEvents();
        // The picture as render gives it: complete, a long file's summary included (reading
        // DrawPending is what starts that in a control shown off screen).
        QTimer wake; // waits for events, never longer than this
        wake.start(50);
        for (;;) {
            // Asked anew on each round, since the events handled below are what can change the
            // answer. A failed read also ends the wait, so a control without this member is drawn
            // straight away.
            const auto pending = control_.call("DrawPending", {}, LateBoundControl::kGet);
            if (pending.error != 0 || !pending.value.toBool())
                break;
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QString error;
        // The picture is encoded in memory first, so a failure to draw never touches the target
        // file.
        if (!control->grab().save(&buffer, "PNG"))
            return fail(lineNumber, "cannot draw the control");
        // "-" is an ordinary file name here, because dashIsStdout keeps its default of false.
        if (!OutputFile::writeAll(t[0].text, png, error))
            return fail(lineNumber, "cannot write " + QString::fromUtf8(t[0].text) + ": " + error);
        return true;
    }
    if (action == "!size") {
        bool ok1 = false, ok2 = false;
        const double w = t.size() == 2 ? number(0, ok1) : 0;
        const double h = t.size() == 2 ? number(1, ok2) : 0;
        if (!ok1 || !ok2 || !(w >= 0) || !(h >= 0) || w > 1e6 || h > 1e6)
            return fail(lineNumber, "usage: !size WIDTH HEIGHT (twips)");
        control->resize(qRound(w / kTwipsPerPixel), qRound(h / kTwipsPerPixel));
        // Lets pending layout and resize work run before the next line of the script.
        QApplication::processEvents();
        return true;
    }
    if (action == "!mouse") {
        // !mouse ELEMENT down|move|up BUTTON X Y, with X and Y in the element's twips.
        const QString usage = "usage: !mouse ELEMENT down|move|up BUTTON X Y";
        if (t.size() != 5)
            return fail(lineNumber, usage);
        // Searches all descendants by object name; the control itself is not among them.
        QWidget* target = control->findChild<QWidget*>(QString::fromUtf8(t[0].text));
        if (!target)
            return fail(lineNumber, "no element " + QString::fromUtf8(t[0].text));
        bool okB = false, okX = false, okY = false;
        const int button = QString::fromUtf8(t[2].text).toInt(&okB);
        const double x = number(3, okX);
        const double y = number(4, okY);
        if (!okB || !okX || !okY)
            return fail(lineNumber, usage);
        // The button number is a set of bits: 1 left, 2 right, 4 middle, so 3 means left and right
        // together. Other bits are ignored.
        auto qtButtons = [](int b) {
            Qt::MouseButtons r;
            if (b & 1)
                r |= Qt::LeftButton;
            if (b & 2)
                r |= Qt::RightButton;
            if (b & 4)
                r |= Qt::MiddleButton;
            return r;
        };
        const QPointF local(x / kTwipsPerPixel, y / kTwipsPerPixel);
        const QPointF global = target->mapToGlobal(local);
        const QByteArray how = t[1].text;
        QEvent::Type type;
        Qt::MouseButton which = Qt::NoButton;
        // Qt reports the buttons still down after the event: a press includes its own button,
        // while a release does not. So this stays empty for "up", and a move names no button of
        // its own.
        Qt::MouseButtons held;
        if (how == "down") {
            type = QEvent::MouseButtonPress;
            which = static_cast<Qt::MouseButton>(qtButtons(button).toInt());
            held = qtButtons(button);
        } else if (how == "move") {
            type = QEvent::MouseMove;
            held = qtButtons(button);
        } else if (how == "up") {
            type = QEvent::MouseButtonRelease;
            which = static_cast<Qt::MouseButton>(qtButtons(button).toInt());
        } else {
            return fail(lineNumber, usage);
        }
        QMouseEvent e(type, local, global, which, held, Qt::NoModifier);
        // Delivered within this call, so the element has handled it before the next line runs.
        // sendEvent() does not take ownership, which is why the event can live on the stack.
        QApplication::sendEvent(target, &e);
        return true;
    }
    return fail(lineNumber, "unknown host action " + action);
}

bool ScriptRunner::runScript(std::FILE* in) {
    bool ok = true;
    int lineNumber = 0;
    // getline() allocates this buffer and enlarges it as needed. It is reused from line to line
    // and freed once after the loop.
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t n;
    // Lines are read as bytes: a file name in a script need not be UTF-8.
    while ((n = ::getline(&buffer, &capacity, in)) >= 0) {
        // Copies exactly n bytes, so a zero byte in the line does not cut it short and the buffer
        // can be overwritten by the next read.
        QByteArray line(buffer, n);
        ++lineNumber;
        // Takes off a carriage return too, so scripts with Windows line endings read the same.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (!runLine(line, lineNumber))
            ok = false;
    }
    std::free(buffer);
    // Events still queued after the last line are handled now, so that an error among them is
    // noted before the result is formed.
    QApplication::processEvents();
    return ok && !(strict_ && errorEvent_);
}

} // namespace sonkara::tools
