#pragma once

#include "Control/graph/cWaveformPainter.h"
#include "Control/model/IEditor.h"
#include "Control/model/cColumnModel.h"
#include "Control/sound/cFrameReader.h"
#include "Platform/acm/FrameDecoder.h"
#include "Platform/file/ByteReader.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonkara {

class cWavFrameReader;
class cWaveformSummary;

// The waveform graph: loads a WAV file's header with its own byte reader, and draws any
// range of frames into the channel panes and their selection copies in three steps:
// frames are read through a frame reader, gathered into a column model, and painted.
// StyleClassic reads the frames it shows at each draw; StylePeaks also keeps a summary of
// the whole file, built on a worker thread, and redraws whenever the panes change size.
class cGraph final {
public:
    // Writes the graph's and the view's parts of the record.
    cGraph(IEditor& editor, GraphState& graph, ViewState& view);
    ~cGraph();
    cGraph(const cGraph&) = delete;
    cGraph& operator=(const cGraph&) = delete;

    // Returns 0 when drawn; the failure's number, or 0 for a rejected header.
    std::int32_t OpenGraph(const std::string& sFileName);
    void ClearGraph();
    // start: 1-based byte position of the range's first frame; count: frames.
    void DrawWaveform(std::int64_t start, std::int32_t count);

    // The view: the selection, or the whole file again.
    void ZoomIn();
    void ZoomRestore();
    // Any `count` frames from `first` as the view, drawn; the selection is left as it is.
    void ShowView(std::int32_t first, std::int32_t count);

    void closeGraphFile() noexcept { file_.close(); }
    bool graphFileOpen() const noexcept { return file_.isOpen(); }

    // What was drawn last, and how pane x maps to frames there.
    const cColumnModel& columns() const noexcept { return model_; }
    // StylePeaks: places the lanes in picMain's client area (StyleClassic's layout is the
    // renderer's own, at each draw); then asks for one redraw on the next pass of the
    // event loop, however often it is called before that.
    void layoutChanged();
    // StylePeaks' lanes for the file shown: one a channel, at most eight.
    std::int32_t lanes() const;
    // Draws the current view again at once, in the current style.
    void Redraw();
    // Stops the summary's worker without waiting for it (DeInit).
    void cancelSummary();
    // The picture still shows point samples that the summary being built will replace
    // (StylePeaks, and StyleClassic of a source whose seeks decode), or a redraw is waiting
    // for the event loop. Asking counts as wanting the
    // exact picture, so it starts a summary that is waiting to be needed.
    bool drawPending();
    // The summary of the file shown: null without one; for tests and tools.
    const cWaveformSummary* summary() const noexcept { return summary_.get(); }

private:
    // How the frames of the graph file are read. 8- and 16-bit PCM are read as bytes and
    // drawn on their own scales; every other format the conversion service decodes goes
    // through a frame decoder to the 16-bit scale. Block codecs have no bytes per frame:
    // their frame positions count 2 bytes per sample, as the decoded frames would take.
    //
    // A file the header checks refuse but a decoder's frame reader reads (other formats,
    // more than two channels) is drawn from that reader: its positions count 2 bytes per
    // sample from position 1, so the zoom's arithmetic on them holds as it does for ADPCM.
    struct FrameLayout {
        std::optional<platform::FrameDecoder> decoder; // empty: 8- or 16-bit PCM
        std::shared_ptr<cFrameReader> reader;          // set: drawn from the frame reader
        std::int64_t dataStart = 0;                    // 1-based, first data byte
        std::int64_t dataEnd = 0;                      // 1-based, the byte after the data
        std::uint64_t frames = 0;                      // frames the data holds
        std::int32_t stride = 0;                       // position step per frame

        std::uint64_t dataBytes() const {
            return dataEnd > dataStart ? static_cast<std::uint64_t>(dataEnd - dataStart) : 0;
        }
    };
    struct DataChunk {
        std::int64_t start = 0; // 1-based position of the first data byte
        std::int64_t size = 0;  // the size field (from "ds64" in an RF64 file)
    };
    // What the walk over the RIFF chunks found: the fmt chunk, and the data chunk if any.
    struct Walked {
        std::optional<DataChunk> data;
    };

    // The fmt and data chunk search of OpenGraph: a walk over the RIFF chunks, and the
    // byte scan for files that cannot be walked. findFmtChunk leaves the position at the
    // fmt chunk's size field.
    void findFmtChunk();
    bool scanFmtChunk();
    std::optional<DataChunk> findDataChunk();
    bool scanDataChunk();
    // The decoder for a format that is not 8- or 16-bit PCM, from the fmt chunk's bytes;
    // empty when the conversion service cannot decode it.
    std::optional<platform::FrameDecoder> decoderFor(std::int64_t fmtBody, std::uint32_t fmtSize);
    // The load of a file through a frame reader: true when it was loaded and FileInfo
    // raised, false (nothing changed) when no reader takes it.
    bool openDecoded();
    void SelectWholeView();
    void hideSelectionWindows();
    void erasePanes();

    // The three steps of a draw.
    // The frames of the file shown: a decoder's frame reader for a file the header checks
    // refused (openDecoded), otherwise the WAV reader of the data chunk found.
    std::shared_ptr<cFrameReader> openFrames() const;
    // A reader of its own for the summary's workers; empty when the file cannot be read.
    std::unique_ptr<cFrameReader> summaryFrames() const;
    void drawClassic(cFrameReader& frames, std::int64_t start, std::int32_t count);
    // StyleClassic's points from the summary, where it is built; on the first read, a
    // point-sampled stand-in, one frame a device column, for the rest.
    void readClassicPoints(cFrameReader& frames, bool refresh);
    cWaveformPainter::Classic classicGeometry() const;
    void paintClassic(const cWaveformPainter::Classic& geo);
    void drawPeaks(cFrameReader& frames, std::int32_t first, std::int32_t count);
    void readPeakColumns(cFrameReader& frames, bool refresh);
    void paintPeaks();
    void layoutLanes();
    void startSummary();
    // A long file's summary waits until its picture is really needed: the panes paint (on
    // screen, or in a grab of a control not shown off screen), or DrawPending is read. A
    // control that only opens the file, hidden or shown off screen (info, cut), reads
    // nothing more of it.
    void wantSummary();
    // A draw takes what the summary holds and follows the rest as it comes; false when
    // there is no summary.
    bool followSummary();
    void summaryTick();
    bool peaks() const;
    // The bytes the summary's share is taken of.
    std::uint64_t summaryBytes() const;
    // The current style draws this file from a summary when its view is long.
    bool summaryDrawn() const;
    // The picture shows stand-ins that the summary is to replace.
    bool standsIn() const;

    IEditor& ed_;
    GraphState& graph_;
    ViewState& view_;
    platform::ByteReader file_;
    FrameLayout layout_;
    std::optional<Walked> walked_; // set when the fmt chunk came from the walk

    cColumnModel model_;
    // StyleClassic from the summary: the frame sampled at each position (-1: outside the
    // data); empty when its frames are read at each draw.
    std::vector<std::int64_t> classicAt_;
    std::int32_t lanesLaid_ = 0; // the lanes last placed, told to the editor
    // The summary of the file shown, and those cancelled whose workers have not yet
    // stopped (they are let go once they have).
    std::unique_ptr<cWaveformSummary> summary_;
    std::vector<std::unique_ptr<cWaveformSummary>> retired_;
    std::uint64_t summaryShown_ = 0;      // frames of the summary the last draw used
    bool summaryWanted_ = false;          // a summary waits for the picture to be needed
    std::unique_ptr<QObject> paintWatch_; // starts that summary on the panes' first paint
    QTimer redraw_;                       // the coalesced redraw after a change of size
    QElapsedTimer sincePaint_;            // since the summary's progress was last painted
    QTimer summaryTimer_;                 // the summary's progress, at most kRepaintsPerSecond
};

} // namespace sonkara
