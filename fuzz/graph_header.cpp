// The graph's own header scan and renderer over arbitrary bytes: OpenGraph, then a zoom
// into whatever selection the fields hold and back. Nothing may crash, hang or read
// outside a buffer, whatever the header says.
#include "Control/core/cAudioEditor.h"

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {
QApplication* app = nullptr;
sonkara::cAudioEditor* editor = nullptr;
std::string path;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(*argc, *argv);
    editor = new sonkara::cAudioEditor;
    editor->setSizeTwips(3000, 2605); // a narrow pane keeps each draw short
    char tmpl[] = "/tmp/sonkara-fuzz-graph-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0)
        return 1;
    close(fd);
    path = tmpl;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    editor->OpenGraph(QString::fromStdString(path));
    editor->ZoomIn();
    editor->ZoomRestore();
    return 0;
}
