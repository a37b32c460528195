#pragma once

#include <QByteArray>
#include <QString>

namespace sonkara::tools {

// Standard error: messages, and a progress line that is drawn only when standard error is
// a terminal (never into a log or a pipe) and not asked to be quiet. A message first
// finishes the progress line, so that the two never share a line.
class Terminal final {
public:
    explicit Terminal(bool quiet = false);
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal();

    bool showsProgress() const { return progress_; }
    // Redraws the progress line (only when shown, and only when it changed).
    void progress(const QByteArray& line);
    // Ends the progress line, keeping what it last said.
    void endProgress();
    // "sonkara: MESSAGE" on a line of its own, its control characters escaped (\n, \t,
    // \r, \xNN).
    void error(const QByteArray& message);
    void error(const QString& message) { error(message.toUtf8()); }
    void error(const char* message) { error(QByteArray(message)); }

    // The text with its control characters escaped, so that it stays on one line.
    static QByteArray oneLine(const QByteArray& text);

    // A bar of 30 cells for a fraction from 0 to 1, with the percentage after it or not.
    static QByteArray bar(double fraction, bool percent = true);

private:
    bool progress_;
    bool drawn_ = false;
    QByteArray last_;
};

} // namespace sonkara::tools
