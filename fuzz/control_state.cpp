// The control's members in any order on the scripted device: Init, DeInit, OpenGraph,
// OpenFile, the play commands, saves, zoom, mouse input on the panes, timer ticks and the
// device's notices, also from inside the control's events, with device calls made to
// fail. Each input runs on a fresh control and must keep the rules of SequenceRunner
// (tests/soak/ControlSequence.h); the sanitizers watch memory.
//
// CONTROL_STATE_TRACE=1 shows each call as it is made, for runs a sanitizer stops.
#include "tests/soak/ControlSequence.h"

#include <QApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

QApplication* app = nullptr;
sonkara::soak::SequenceRunner* runner = nullptr;
std::string folder;

// The files a sequence names live in <tmp>/sonkara-control-state-<pid>. A process that a
// sanitizer stops cannot remove its folder, so each one first removes those of processes
// that are gone.
std::string fixtureFolder() {
    const std::string prefix = "sonkara-control-state-";
    const fs::path tmp = fs::temp_directory_path();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmp, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            fs::remove_all(entry.path(), ec);
    }
    return (tmp / (prefix + std::to_string(getpid()))).string();
}

void removeFiles() {
    delete runner;
    runner = nullptr;
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(*argc, *argv);
    folder = fixtureFolder();
    runner =
        new sonkara::soak::SequenceRunner(sonkara::soak::SequenceRunner::Device::Scripted, folder);
    runner->setTrace(qEnvironmentVariableIsSet("CONTROL_STATE_TRACE"));
    std::atexit(removeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto outcome = runner->run({data, size});
    if (outcome.violations.empty())
        return 0;
    for (const std::string& v : outcome.violations)
        std::fprintf(stderr, "control_state: %s\n", v.c_str());
    std::fprintf(stderr, "control_state: the sequence:\n%s", outcome.listing.c_str());
    removeFiles();
    std::abort();
}
