#pragma once

#include <cstdint>
#include <string>

namespace sonkara {

// The editor's state record, one part per owner. Each subsystem is handed its own parts
// to write and reads the whole record through IEditor::state(), which is const: a write
// to another owner's field does not compile. Fields keep the types their owners give
// them (16-bit fields stay 16-bit). Objects the record refers to (encoder, decoders,
// current source, converter, device) are owned by the subsystems.

// The control core: the persisted appearance and the control's own window.
struct ControlState {
    // OLE colours (fw::OLE_COLOR).
    std::uint32_t BackgroundColor = 0;
    std::uint32_t AmplitudeColor = 0;
    std::uint32_t SelectionColor = 0;
    std::int32_t BorderStyle = 0;
    // How the waveform is drawn: 0 StyleClassic, 1 StylePeaks.
    std::int32_t DrawStyle = 1;

    std::int32_t WindowHandle = 0;
};

// The graph (cGraph): the file shown and its format.
struct GraphState {
    std::string GraphFile;
    std::int32_t GraphSampleRate = 0;
    std::int32_t GraphBitsPerSample = 0; // the file's own bits per sample
    // The fmt chunk's format tag; for WAVE_FORMAT_EXTENSIBLE the sub-format's tag.
    std::int32_t GraphFormatTag = 0;
    std::int32_t GraphChannels = 0;
    std::int32_t GraphSampleCount = 0;
    std::int32_t GraphSeconds = 0;
    std::int32_t GraphDataStart = 0; // 1-based position of the first sample byte
    // Bytes per sample frame from the fmt chunk; for block codecs (ADPCM), which have no
    // bytes per frame, those of the decoded 16-bit frames that frame positions count in.
    std::int16_t GraphBlockAlign = 0;
    // For a file the header checks refuse and a decoder's frame reader reads (FLAC, MP3,
    // more than two channels...): the samples its decoder hands out, WAVE_FORMAT_PCM or
    // WAVE_FORMAT_IEEE_FLOAT at GraphBitsPerSample, which a save writes. 0 otherwise.
    std::int32_t GraphDecodedTag = 0;
    bool GraphLoaded = false;
};

// The view (cGraph's zoom): the displayed range.
struct ViewState {
    std::int32_t ViewStartSample = 0;
    std::int32_t ViewSampleCount = 0;
    std::int32_t ViewStartMs = 0;
    double ViewSeconds = 0;
};

// The selection (cSelection): what is marked, what plays, and the edge drag under way.
struct SelectionState {
    std::int32_t PlayFromMs = 0;
    std::int32_t PlayToMs = 0;
    std::int32_t SelStartSample = 0;
    std::int32_t SelEndSample = 0;
    std::int32_t SelSampleCount = 0;
    std::int32_t SelStartMs = 0;
    std::int32_t SelEndMs = 0;
    bool LeftEdgeDrag = false;
    bool RightEdgeDrag = false;
    std::int32_t PressLeft = 0;
    std::int32_t PressWidth = 0;
    std::int16_t LastDragX = 0;
    // A left drag from a new selection is under way: its press point (pane twips) and
    // the frame and time there. A drag left of the press selects from the pointer to it.
    bool LeftDrag = false;
    float AnchorX = 0;
    std::int32_t AnchorSample = 0;
    std::int32_t AnchorMs = 0;
    // The button that grabbed an edge (1 left, 2 right), 0 when none is held.
    std::int16_t GrabButton = 0;
    // The selection's frames are what the user marked (mouse or keys), so playing plays
    // exactly them; false when only the times describe what plays (the view restored).
    bool FramesExact = false;
    // The position: the moving end of the selection (the pointer's or the keys'), and
    // whether the selection is only a position (a click) rather than a range. Marked
    // while the user's selection is shown; a zoom or scroll places it again.
    std::int32_t PositionSample = 0;
    bool IsPosition = false;
    bool Marked = false;
};

// The play cursor (cPlayCursor).
struct CursorState {
    std::int16_t CursorX = 0;
    double CursorScale = 0;
};

// The save job's request and its flags (the control core, which runs the job).
struct SaveState {
    std::int32_t SaveFrom = 0;
    std::int32_t SaveLength = 0;
    std::string Destination;
    // The stretch in frames; each, once 0 or more, replaces its millisecond counterpart
    // (SaveFrom, SaveLength) for the next save, which sets it back to -1.
    std::int32_t SaveFromSample = -1;
    std::int32_t SaveSampleCount = -1; // 0: to the end
    std::int32_t SaveFormat = 0;       // cAudioEditor::SaveFormatValue
    bool CancelRequested = false;
    bool SaveRunning = false; // a save of this control is running (it yields to the host)
};

// The playback engine's flags (cPlaybackEngine); the device, buffers and converter
// belong to the engine itself.
struct PlaybackState {
    bool DeviceOpen = false;
    bool Feeding = false;
    std::int32_t BufferBytes = 0;
    std::int32_t RingIndex = 0;
    std::int32_t DrainCount = 0;
    bool PlayDone = true; // nothing has played: IsPlaying is false before Init too
    bool Paused = false;
    std::int32_t LastFill = 0;
};

// The whole record: every field of one cAudioEditor, read by name.
struct EditorState : ControlState,
                     GraphState,
                     ViewState,
                     SelectionState,
                     CursorState,
                     SaveState,
                     PlaybackState {};

} // namespace sonkara
