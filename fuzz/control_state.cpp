// The control's members in any order on the scripted device: Init, DeInit, OpenGraph,
// OpenFile, the play commands, saves, zoom, mouse input on the panes, timer ticks and the
// device's notices, also from inside the control's events, with device calls made to
// fail. Each input runs on a fresh control and must keep the rules of SequenceRunner
// (tests/soak/ControlSequence.h); the sanitizers watch memory.
#include "tests/soak/ControlSequence.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <sanitizer/common_interface_defs.h>

namespace {

QApplication* app = nullptr;
sonkara::soak::SequenceRunner* runner = nullptr;

// The runner's folder of files goes with it, also when a sanitizer stops the process.
void removeFiles() {
    delete runner;
    runner = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(*argc, *argv);
    runner = new sonkara::soak::SequenceRunner(sonkara::soak::SequenceRunner::Device::Scripted);
    // CONTROL_STATE_TRACE=1 shows each call as it is made, for runs a sanitizer stops.
    runner->setTrace(qEnvironmentVariableIsSet("CONTROL_STATE_TRACE"));
    __sanitizer_set_death_callback(removeFiles);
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
