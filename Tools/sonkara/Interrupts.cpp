/*
 * Carries SIGINT and SIGTERM from a signal handler to the Qt event loop through a pipe. The
 * handler has no object to work on, so the pipe and the first signal are file-wide, and two
 * instances must not exist at once. The first signal is never cleared, so received() still answers
 * after the object is gone.
 */
#include "Tools/sonkara/Interrupts.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sonkara::tools {

namespace {

int pipeFds[2] = {-1, -1};
volatile std::sig_atomic_t firstSignal = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM};

// Restores errno because write() may change it under the interrupted code.
extern "C" void onSignal(int signal) {
    const int saved = errno;
    if (firstSignal == 0)
        firstSignal = signal;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

Interrupts::Interrupts() {
    // Without a pipe no handler is installed. O_NONBLOCK lets drain() stop once the pipe is empty.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &Interrupts::drain);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // The handler is used once: a second Ctrl-C gets the default action and ends the
    // program even when the first could not stop it.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int s : kSignals)
        ::sigaction(s, &sa, nullptr);
}

// Handlers go first, so that none writes to a closed descriptor.
Interrupts::~Interrupts() {
    for (int s : kSignals)
        ::signal(s, SIG_DFL);
    notifier_.reset();
    for (int& fd : pipeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int Interrupts::received() {
    return firstSignal;
}

// Bytes that arrive together give one emission.
void Interrupts::drain() {
    char bytes[16];
    bool any = false;
    int signal = 0;
    ssize_t n;
    while ((n = ::read(pipeFds[0], bytes, sizeof bytes)) > 0) {
        any = true;
        signal = bytes[0];
    }
    if (any)
        emit interrupted(signal);
}

void Interrupts::endBySignal(int signal) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::signal(signal, SIG_DFL);
    // A blocked signal would stay pending after raise().
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

} // namespace sonkara::tools
