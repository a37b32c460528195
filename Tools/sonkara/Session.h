#pragma once

#include "Tools/sonkara/LateBoundControl.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTextStream>
#include <QVariant>
#include <memory>
#include <optional>

namespace sonkara::tools {

class Terminal;

// The control as the subcommands use it: created, started with Init and stopped with
// DeInit, called by member name, its events kept in order. A failure is reported once,
// as one line on standard error that names the file and the reason, and the caller
// only has to stop.
class Session final {
public:
    struct Event {
        QString name;
        QVariantList args;
    };
    // The format of the file the graph shows, from its FileInfo event.
    struct Graph {
        std::int32_t rate = 0, bits = 0, channels = 0, seconds = 0, frames = 0;
        // Milliseconds from the start to frame `frame`, whole and rounded down.
        std::int64_t msAt(std::int64_t frame) const;
        // The first frame at or after `ms`, as the save starts from it.
        std::int64_t frameAt(std::int64_t ms) const;
    };

    // `echo`: events and the results of the file calls are also printed there, as a
    // script prints them.
    Session(Terminal& terminal, QTextStream* echo = nullptr);
    ~Session();

    // Creates the control and calls Init; false (reported) on failure.
    bool start();
    LateBoundControl& control() { return *control_; }
    Terminal& terminal() { return terminal_; }

    // A member call; nothing (reported as "SUBJECT: ...") when the call fails.
    std::optional<QVariant> call(const QString& name, const QVariantList& args,
                                 const QByteArray& subject, int kind = LateBoundControl::kMethod);
    // OpenGraph: the graph's format when the file was drawn; otherwise nothing, with the
    // reason reported (a non-zero result or an Error event).
    std::optional<Graph> openGraph(const QByteArray& file);
    // OpenFile: true when the file was opened as the current source.
    bool openFile(const QByteArray& file);

    const QList<Event>& events() const { return events_; }
    // The first Error or Err event from index `since` on.
    const Event* firstError(qsizetype since) const;
    // "TEXT (error N)" for an Error or Err event.
    static QString reason(const Event& e);

private:
    bool checked(const std::optional<QVariant>& result, const QString& member, qsizetype since,
                 const QByteArray& file);

    Terminal& terminal_;
    QTextStream* echo_;
    std::unique_ptr<LateBoundControl> control_;
    bool started_ = false;
    QList<Event> events_;
};

} // namespace sonkara::tools
