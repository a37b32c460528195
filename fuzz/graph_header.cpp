// The graph's own header scan over arbitrary bytes, then a short draw of what it found.
// Nothing may crash, hang or read outside a buffer, whatever the header says.
//
// A full draw takes 10 000 or 20 000 steps whatever the pane's width, far too slow for
// fuzzing, so OpenGraph is stopped at its first use of the panes once the header fields
// are set, and the renderer then draws at most kFrames frames from the data start. The
// whole path (OpenGraph, ZoomIn, ZoomRestore) runs in the control_state target.
#include "Control/graph/cGraph.h"
#include "Control/model/EditorElements.h"
#include "Control/model/IEditor.h"
#include "Control/model/cColumnModel.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace sonkara;

constexpr std::int32_t kFrames = 48;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "graph_header: %s\n", what);
        std::abort();
    }
}

// Thrown at the first use of the panes after the header scan.
struct HeaderRead {};

// The editor as the graph sees it, with small panes so that erasing them is cheap.
class Probe final : public IEditor {
public:
    Probe() : ui_(&host_) {
        for (fw::PictureBox* p :
             {ui_.picMain, ui_.picLeft, ui_.picRight, ui_.picLeftRangeMark, ui_.picRightRangeMark})
            p->setWidth(kFrames * 15);
    }

    // Before each OpenGraph: a fresh record, and a stop once the data start is known.
    void arm(const std::string& path) {
        state_ = {};
        state_.GraphFile = path;
        state_.DrawStyle = runs_++ % 2; // both styles, in turn
        errors = 0;
        firstError = lastError = 0;
        armed_ = true;
    }
    void disarm() { armed_ = false; }

    int errors = 0;
    std::int32_t firstError = 0, lastError = 0;

    const EditorState& state() const override { return state_; }
    EditorState& record() { return state_; }
    EditorElements& ui() override {
        // The scan sets GraphDataStart (1-based, never 0) just before it draws.
        if (armed_ && state_.GraphDataStart != 0)
            throw HeaderRead{};
        return ui_;
    }
    void raiseFileInfo(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t) override {}
    void raiseSelectedPosition(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void raiseProgress(std::int32_t) override {}
    void raiseDone() override {}
    void raiseAborted() override {}
    void raiseError(std::int32_t n, const std::string&) override {
        if (errors++ == 0)
            firstError = n;
        lastError = n;
    }
    void raiseDonePlay() override {}
    void raiseErr(const std::string&, std::int32_t, const std::string&) override {}
    void raiseViewChanged(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    cSoundSTRM* currentSource() override { return nullptr; }
    std::uint64_t sourceOpening() override { return 0; }
    std::int32_t infoSamplerate() override { return 0; }
    std::int16_t infoChannels() override { return 0; }
    std::int32_t infoBitsPerSample() override { return 0; }
    bool isPlaying() override { return false; }
    std::int32_t playStop() override { return 0; }
    double heardMs() override { return 0; }
    void selectFromStart(std::int32_t, std::int32_t) override {}
    void selectWholeView() override {}
    void startCursor() override {}
    void stopCursor() override {}
    void setControlPointer(fw::MousePointer) override {}
    const cColumnModel& columns() override { return columns_; }
    void placeSelection() override {}
    void showView(std::int32_t, std::int32_t) override {}

private:
    QWidget host_;
    EditorElements ui_;
    EditorState state_;
    cColumnModel columns_;
    int runs_ = 0;
    bool armed_ = false;
};

QApplication* app = nullptr;
Probe* probe = nullptr;
cGraph* graph = nullptr;
int fd = -1;
std::string path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(*argc, *argv);
    probe = new Probe;
    graph = new cGraph(*probe, probe->record(), probe->record());
    // An anonymous file, reached by path: nothing is left behind, even after a crash.
    fd = memfd_create("graph_header", 0);
    check(fd >= 0, "memfd_create failed");
    path = "/proc/self/fd/" + std::to_string(fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size),
          "cannot write the input");

    probe->arm(path);
    bool scanned = false;
    std::int32_t result = 0;
    try {
        result = graph->OpenGraph(path);
    } catch (const HeaderRead&) {
        scanned = true;
    }
    probe->disarm();
    const EditorState& s = probe->state();

    if (!scanned) {
        graph->closeGraphFile();
        // A refused or unreadable header ends with one Error carrying the result's number;
        // a refused channel count or sample size is reported just before it.
        check(probe->lastError == result &&
                  (probe->errors == 1 ||
                   (probe->errors == 2 && (probe->firstError == 52 || probe->firstError == -51))),
              "a failure without its Error");
        check(!s.GraphLoaded, "a failed header left a graph loaded");
        return 0;
    }
    check(probe->errors == 0, "an accepted header raised Error");
    // Up to eight come through a decoder's frame reader.
    check(s.GraphChannels >= 1 && s.GraphChannels <= 8, "channels other than 1 to 8");
    check(s.GraphDataStart >= 1, "data start before the file");
    check(s.ViewSampleCount == s.GraphSampleCount &&
              s.ViewSeconds == static_cast<double>(s.GraphSampleCount) / s.GraphSampleRate,
          "the view does not cover the file");

    // The renderer on what the header says, through the file the scan left open: its
    // start, its format and a few of its frames.
    graph->DrawWaveform(s.GraphDataStart, std::min(s.GraphSampleCount, kFrames));
    graph->closeGraphFile();
    return 0;
}
