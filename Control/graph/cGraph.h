#pragma once

#include "Control/model/IEditor.h"
#include "Platform/file/ByteReader.h"

#include <cstdint>
#include <string>

namespace sonkara {

// The waveform graph: loads a WAV file's header with its own byte reader, draws any
// range of frames straight from the file into the channel panes and their selection
// copies, and holds the one graph-file slot. Nothing is cached: every draw reads the
// frames it shows.
class cGraph final {
public:
    explicit cGraph(IEditor& editor) : ed_(editor) {}
    cGraph(const cGraph&) = delete;
    cGraph& operator=(const cGraph&) = delete;

    // Returns 0 when drawn; the failure's number, or 0 for a rejected header.
    std::int32_t OpenGraph(const std::string& sFileName);
    void ClearGraph();
    // start: 1-based byte position of the range's first frame; count: frames.
    void DrawWaveform(std::int32_t start, std::int32_t count);

    // The view: the selection, or the whole file again.
    void ZoomIn();
    void ZoomRestore();

    void closeGraphFile() noexcept { file_.close(); }
    bool graphFileOpen() const noexcept { return file_.isOpen(); }

private:
    // The fmt and data chunk search of OpenGraph; false when no data chunk was found.
    void findFmtChunk();
    bool findDataChunk();
    void SelectWholeView();
    // The view's duration, ms, from its frames.
    double viewMs() const;
    // The selection: the first `count` frames of the file, ending at `endMs`.
    void selectFrames(std::int32_t count, std::int32_t endMs);
    void hideSelectionWindows();
    void erasePanes();

    IEditor& ed_;
    platform::ByteReader file_;
};

} // namespace sonkara
