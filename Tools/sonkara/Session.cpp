/*
 * Drives the control by member name and turns its events and return values into a result or one
 * reported line. Events arrive through the handler set in start() and pile up in events_; a caller
 * notes the list's size before a call, so what lies from that index on came with that call. call()
 * reports a call that failed outright, and checked() judges one that went through. start() has to
 * come first, since it creates the control the calls go to.
 */
#include "Tools/sonkara/Session.h"

#include "Tools/sonkara/InputFile.h"
#include "Tools/sonkara/ScriptParser.h"
#include "Tools/sonkara/Terminal.h"

namespace sonkara::tools {

namespace {
// "TEXT (error N)", or "error N" without a text.
QString withNumber(const QString& text, qlonglong number) {
    const QString n = "error " + QString::number(number);
    return text.isEmpty() ? n : text + " (" + n + ")";
}
} // namespace

// A rate of 0, as in a default Graph, gives 0 instead of a division by zero. At rate 44100, frame
// 44099 is 44099000 / 44100 = 999 ms.
std::int64_t Session::Graph::msAt(std::int64_t frame) const {
    return rate > 0 ? frame * 1000 / rate : 0;
}

std::int64_t Session::Graph::frameAt(std::int64_t ms) const {
    return ms * rate / 1000;
}

Session::Session(Terminal& terminal, QTextStream* echo) : terminal_(terminal), echo_(echo) {}

Session::~Session() {
    // started_ is set only after Init has passed checked(), so a failed start() sends no DeInit.
    if (started_)
        control_->call("DeInit");
}

bool Session::start() {
    control_ = std::make_unique<LateBoundControl>();
    if (!control_->widget()) {
        terminal_.error(control_->loadError());
        return false;
    }
    // Set before Init, so that checked() also finds an error raised during Init.
    control_->onEvent([this](const QString& name, const QVariantList& args) {
        events_.push_back({name, args});
        if (echo_) {
            *echo_ << ScriptParser::formatEvent(name, args) << '\n';
            echo_->flush();
        }
    });
    const qsizetype since = events_.size();
    const auto r = call("Init", {}, "cannot start the control");
    if (!checked(r, "Init", since, "cannot start the control"))
        return false;
    started_ = true;
    return true;
}

std::optional<QVariant> Session::call(const QString& name, const QVariantList& args,
                                      const QByteArray& subject, int kind) {
    const auto reply = control_->call(name, args, kind);
    if (reply.error != 0) {
        terminal_.error(InputFile::shownName(subject) + ": " +
                        (name + " failed: " + withNumber(reply.description, reply.error)).toUtf8());
        return std::nullopt;
    }
    return reply.value;
}

bool Session::checked(const std::optional<QVariant>& result, const QString& member, qsizetype since,
                      const QByteArray& file) {
    // Already reported by call(); a second line here would repeat it.
    if (!result)
        return false;
    QString why;
    // An error event goes before the value, since it can carry a text. Without one, any number but
    // 0 is a failure: 5 gives "OpenFile returned 5".
    if (const Event* e = firstError(since))
        why = reason(*e);
    else if (result->toLongLong() != 0)
        why = QString("%1 returned %2").arg(member).arg(result->toLongLong());
    else
        return true;
    // What the system or the file's first bytes say, for a file the control could not read.
    if (member == "OpenGraph" || member == "OpenFile") {
        const QString cause = InputFile::cause(file);
        if (!cause.isEmpty())
            why += ": " + cause;
    }
    terminal_.error(InputFile::shownName(file) + ": " + why.toUtf8());
    return false;
}

std::optional<Session::Graph> Session::openGraph(const QByteArray& file) {
    const qsizetype since = events_.size();
    const auto r = call("OpenGraph", {file}, file);
    if (r && echo_) {
        *echo_ << "= " << ScriptParser::format(*r) << '\n';
        echo_->flush();
    }
    if (!checked(r, "OpenGraph", since, file))
        return std::nullopt;
    // Starting at `since` keeps the FileInfo of an earlier file from being taken for this one's.
    for (qsizetype i = since; i < events_.size(); ++i) {
        const Event& e = events_[i];
        if (e.name == "FileInfo" && e.args.size() == 5)
            return Graph{e.args[0].toInt(), e.args[1].toInt(), e.args[2].toInt(), e.args[3].toInt(),
                         e.args[4].toInt()};
    }
    terminal_.error(InputFile::shownName(file) + ": the graph reported no FileInfo");
    return std::nullopt;
}

bool Session::openFile(const QByteArray& file) {
    // Read in a statement of its own, because the call itself adds events.
    const qsizetype since = events_.size();
    return checked(call("OpenFile", {file}, file), "OpenFile", since, file);
}

const Session::Event* Session::firstError(qsizetype since) const {
    for (qsizetype i = since; i < events_.size(); ++i)
        if (events_[i].name == "Error" || events_[i].name == "Err")
            return &events_[i];
    return nullptr;
}

QString Session::reason(const Event& e) {
    // Error: number, text. Err: step, number, text.
    const QVariantList& a = e.args;
    // ("Open", 5, "denied") gives "Open failed: denied (error 5)".
    if (e.name == "Err" && a.size() == 3) {
        const QString step = a[0].toString();
        return (step.isEmpty() ? QString() : step + " failed: ") +
               withNumber(a[2].toString(), a[1].toLongLong());
    }
    if (a.size() == 2)
        return withNumber(a[1].toString(), a[0].toLongLong());
    return e.name;
}

} // namespace sonkara::tools
