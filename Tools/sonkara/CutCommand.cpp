// cut: a stretch of a file saved as a new file, through the control's save.
#include "Tools/sonkara/Commands.h"
#include "Tools/sonkara/InputFile.h"
#include "Tools/sonkara/Interrupts.h"
#include "Tools/sonkara/OutputFile.h"
#include "Tools/sonkara/Session.h"
#include "Tools/sonkara/Terminal.h"

#include <algorithm>

namespace sonkara::tools {

namespace {
constexpr int kPut = LateBoundControl::kPut;
// The control's SaveFormat values.
constexpr int kSaveWav = 1;
constexpr int kSaveFlac = 2;
} // namespace

Outcome runCut(const Options& o) {
    Terminal terminal(o.quiet);
    Interrupts interrupts;
    bool aborted = false, done = false; // outlive the session, whose events set them
    Session s(terminal);
    const QByteArray& out = o.output;
    // The save would replace the very file it reads: only when asked to.
    if (!o.overwrite && OutputFile::sameFile(o.file, out)) {
        terminal.error(out + " is " + InputFile::shownName(o.file) +
                       " itself (--overwrite replaces it)");
        return {1};
    }
    // The save takes its format from the graph, so the graph comes first. Nobody sees it,
    // so the default style reads a column's worth of frames and starts no summary.
    if (!s.start())
        return {1};
    const auto graph = s.openGraph(o.file);
    if (!graph)
        return {1};
    const std::int64_t from = o.from.value_or(0);
    const std::int64_t durationMs = graph->msAt(graph->frames);
    if (graph->frameAt(from) >= graph->frames) {
        terminal.error(QString("--from %1 is at or past the end of ").arg(from).toUtf8() +
                       InputFile::shownName(o.file) + QString(" (%1 ms)").arg(durationMs).toUtf8());
        return {1};
    }
    // The control finishes a cancelled save as a file of what it wrote so far; so it
    // writes into an unnamed file opened here, through its descriptor, which takes OUT's
    // place only once the save is done. A pipe or a device is written straight through.
    OutputFile file;
    QString why;
    if (!file.open(out, why, true)) {
        terminal.error("cannot write " + out + ": " + why.toUtf8());
        return {1};
    }
    // The control is handed a descriptor, whose name says nothing of the format OUT asks
    // for.
    const int format = out.toLower().endsWith(".flac") ? kSaveFlac : kSaveWav;
    if (!s.openFile(o.file) || !s.call("Destination", {file.handOverPath()}, out, kPut) ||
        !s.call("SaveFormat", {format}, out, kPut) ||
        !s.call("SaveFrom", {static_cast<qlonglong>(from)}, out, kPut) ||
        !s.call("SaveLength", {static_cast<qlonglong>(o.length.value_or(0))}, out, kPut))
        return {1};
    if (Interrupts::received()) {
        terminal.error("interrupted: " + out + " was not written");
        return {130, Interrupts::received()};
    }

    // Progress counts through the whole source; the bar counts through the stretch.
    const std::int64_t endMs =
        o.length ? std::min<std::int64_t>(from + *o.length, durationMs) : durationMs;
    const qsizetype since = s.events().size();
    s.control().onEvent([&terminal, &aborted, &done, from, durationMs,
                         endMs](const QString& name, const QVariantList& args) {
        if (name == "Progress" && !args.isEmpty()) {
            const double at = args[0].toDouble() / 100.0 * static_cast<double>(durationMs);
            const double span = static_cast<double>(std::max<std::int64_t>(endMs - from, 1));
            terminal.progress("cut " + Terminal::bar((at - static_cast<double>(from)) / span));
        } else if (name == "Done") {
            done = true;
        } else if (name == "Aborted") {
            aborted = true;
        }
    });
    QObject::connect(&interrupts, &Interrupts::interrupted, &s.control(),
                     [&s] { s.control().call("Cancel"); });
    const auto r = s.call("SaveSelection", {}, out);
    terminal.endProgress();
    if (Interrupts::received()) {
        terminal.error((aborted ? "cancelled: " : "interrupted: ") + out + " was not written");
        return {130, Interrupts::received()};
    }
    if (!r)
        return {1};
    if (const auto* e = s.firstError(since)) {
        const QString said = e->name == "Error" && e->args.size() == 2
                                 ? file.reason(e->args[0].toLongLong(), e->args[1].toString())
                                 : Session::reason(*e);
        terminal.error("cannot write " + out + ": " + said.toUtf8());
        return {1};
    }
    if (r->toInt() != 0 || aborted || !done) {
        const QString why =
            aborted ? QString("the save was cancelled")
                    : "SaveSelection returned " + QString::number(r->toInt()) + " without Done";
        terminal.error("cannot write " + out + ": " + why.toUtf8());
        return {1};
    }
    if (!file.commit(why, true)) {
        terminal.error("cannot write " + out + ": " + why.toUtf8());
        return {1};
    }
    return {0};
}

} // namespace sonkara::tools
