#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace sonkara::test {

// How a run of the command-line host ended and what it printed.
struct HostResult {
    int status = -1; // the exit status; -1 when a signal ended it
    int signal = 0;  // the signal that ended it
    std::string out; // standard output
    std::string err; // standard error; on a terminal, what the terminal showed ("\r\n" as "\n")
};

struct HostOptions {
    std::string input; // standard input (not with a terminal)
    std::vector<std::pair<std::string, std::string>> env;
    std::string program; // the host to run; empty: the one this build made
    // Standard error on a pseudo-terminal, so that the host sees a user's terminal.
    bool terminal = false;
    // Standard output a pipe whose reader has gone before the host starts.
    bool outClosed = false;
    std::string cwd; // the working folder; empty: this process's
    // Called with what standard error has shown so far, each time more arrives.
    std::function<void(pid_t, const std::string&)> onErr;
};

inline HostOptions withEnv(std::vector<std::pair<std::string, std::string>> env) {
    HostOptions o;
    o.env = std::move(env);
    return o;
}

// An onErr that sends `signal` once, the first time standard error shows `marker`, and
// notes in `sent` that it did.
std::function<void(pid_t, const std::string&)> signalOnceShown(const std::string& marker,
                                                               int signal, bool& sent);

// Writes an asoundrc (for ALSA_CONFIG_PATH) whose default device records every byte it is
// given into `raw`, with no sound card; returns its path.
std::string alsaRecorderConfig(const std::string& folder, const std::string& raw);

// Runs the real sonkara binary. Arguments are bytes, so names that are not UTF-8 reach
// it unchanged.
HostResult runHost(const std::vector<std::string>& args, const HostOptions& options = {});

} // namespace sonkara::test
