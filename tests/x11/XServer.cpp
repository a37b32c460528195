/*
 * Runs Xvfb as a child process and learns over a pipe which display it took. start() forks, the
 * child becomes the server, and the parent waits for the number that display() later returns. The
 * destructor stops and reaps the child through the pid_ start() left.
 */
#include "tests/x11/XServer.h"

#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonkara::test {

bool XServer::start(int width, int height, QString* error) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) {
        *error = "Xvfb is not installed (scripts/deps.sh test installs it)";
        return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        *error = "pipe failed";
        return false;
    }
    const std::string program = xvfb.toStdString();
    // The write end stays open across exec, so Xvfb can be given its number as text.
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
        // The server goes with the test program, even one that crashed or was killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        // Xvfb's own messages would only clutter the test log.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
              screen.c_str(), "-nolisten", "tcp", "-noreset", "+extension", "XTEST",
              static_cast<char*>(nullptr));
        // Reached only when execl fails; the pipe then closes and the parent reads end of file.
        _exit(127);
    }
    // While this copy is open, a dead Xvfb would never show as end of file.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        *error = "fork failed";
        return false;
    }
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 20 seconds apply to each byte; "42\n" ends as ":42".
    while (poll(&p, 1, 20000) > 0) {
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        *error = "Xvfb did not start";
        return false;
    }
    display_ = ":" + QString::fromStdString(number);
    return true;
}

XServer::~XServer() {
    // kill() with -1 would signal every process it may.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace sonkara::test
