#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace sonkara::tools {

// Ctrl-C (SIGINT) and SIGTERM for long work. The handler only notes the signal and writes
// a byte to a pipe; the pipe's notifier then tells the program on its event loop, where
// the control expects its host to call it (the save yields to the event loop once per
// block). A second signal of the same kind ends the program at once.
class Interrupts final : public QObject {
    Q_OBJECT
public:
    Interrupts();
    ~Interrupts() override;

    // The first signal received, or 0. Set even before the event loop has run.
    static int received();
    // Ends the process by the signal received, as a shell expects of an interrupted
    // program (a loop in a script then stops too). Call it once everything is cleaned up.
    [[noreturn]] static void endBySignal(int signal);

signals:
    void interrupted(int signal);

private:
    void drain();
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace sonkara::tools
