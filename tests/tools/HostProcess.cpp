/*
 * Runs a program as a child process and collects what it prints and how it ended. runHost joins
 * the child to pipes or a pseudo-terminal, forks, hands over the input, then polls both output
 * streams until each has closed, and reaps the child last. The signal callback and the ALSA
 * configuration are made before a run and reach it through its options, the callback then being
 * called from inside the polling loop.
 */
#include "tests/tools/HostProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace sonkara::test {

namespace {

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    // The -1 marks the descriptor as gone: a second call does nothing, poll skips the entry, and
    // the reading loop ends once both are -1.
    fd = -1;
}

std::string terminalText(std::string s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a '\r' directly before '\n' goes; one that redraws a line stays, so "\rplay\r\n"
        // becomes "\rplay\n".
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            continue;
        r += s[i];
    }
    return r;
}

} // namespace

std::function<void(pid_t, const std::string&)> signalOnceShown(const std::string& marker,
                                                               int signal, bool& sent) {
    sent = false;
    // `sent` is held by reference and must outlive the callback. The search covers all the text so
    // far, so a marker split between two reads is still found.
    return [marker, signal, &sent](pid_t pid, const std::string& soFar) {
        if (!sent && soFar.find(marker) != std::string::npos) {
            ::kill(pid, signal);
            sent = true;
        }
    };
}

std::string alsaRecorderConfig(const std::string& folder, const std::string& raw) {
    const std::string path = folder + "/asoundrc";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path) << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \""
                        << raw << "\"\n  format \"raw\"\n}\n";
    return path;
}

HostResult runHost(const std::vector<std::string>& args, const HostOptions& options) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    int master = -1, slave = -1;
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe");
    if (options.terminal) {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
    } else if (::pipe(in) != 0 || ::pipe(err) != 0) {
        throw std::runtime_error("pipe");
    }

    // Closed before the fork, so neither process holds a reading end and the host's first write
    // meets a broken pipe.
    if (options.outClosed)
        closeFd(out[0]);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(options.terminal ? slave : in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(options.terminal ? slave : err[1], STDERR_FILENO);
        // Drops the child's copies of the pipe ends too; a kept copy of in[1] would stop the host
        // from ever seeing the end of its input.
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            ::_exit(127);
        if (options.outClosed) {
            // As a shell leaves it, whatever this process does with SIGPIPE.
            ::signal(SIGPIPE, SIG_DFL);
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            ::sigprocmask(SIG_UNBLOCK, &pipeSignal, nullptr);
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Set after the platform default, so a test can replace "offscreen" with its own value.
        for (const auto& [k, v] : options.env)
            ::setenv(k.c_str(), v.c_str(), 1);
        const std::string program =
            options.program.empty() ? SONKARA_BIN_DIR "/sonkara" : options.program;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }

    // While this process holds a writing end or the slave, the reads below would never see the
    // stream end.
    closeFd(out[1]);
    closeFd(slave);
    closeFd(in[0]);
    closeFd(err[1]);
    int errFd = options.terminal ? master : err[0];
    if (in[1] >= 0) {
        std::size_t done = 0;
        while (done < options.input.size()) {
            const ssize_t n =
                ::write(in[1], options.input.data() + done, options.input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        closeFd(in[1]);
    }

    HostResult r;
    std::string errRaw;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (out[0] >= 0 || errFd >= 0) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {errFd, POLLIN, 0}};
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        // Waking at least once a second lets the deadline be checked even when the host prints
        // nothing. After EINTR the revents are still 0, so nothing is read in that round.
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR)
            break;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                // A terminal whose program has gone answers EIO.
                closeFd(i == 0 ? out[0] : errFd);
                continue;
            }
            if (i == 0) {
                r.out.append(buf, static_cast<std::size_t>(n));
            } else {
                errRaw.append(buf, static_cast<std::size_t>(n));
                if (options.onErr)
                    options.onErr(pid, errRaw);
            }
        }
    }
    closeFd(out[0]);
    closeFd(errFd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A folder that cannot be entered or a program that cannot be started shows here as status
    // 127; a run killed at the deadline shows as signal SIGKILL.
    if (WIFEXITED(status)) {
        r.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    r.err = options.terminal ? terminalText(errRaw) : errRaw;
    return r;
}

} // namespace sonkara::test
