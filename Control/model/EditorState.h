#pragma once

#include "Framework/OleColor.h"

#include <cstdint>
#include <string>

namespace sonkara {

// The editor's state record: every field of one cAudioEditor, with the type its owner
// gives it (16-bit fields stay 16-bit). Subsystems read each other's fields and write
// only their own, or those their owner lets them set. Objects the record refers to
// (encoder, decoders, current source, converter, device) are owned by the subsystems.
struct EditorState {
    // Appearance.
    fw::OLE_COLOR BackgroundColor = 0;
    fw::OLE_COLOR AmplitudeColor = 0;
    fw::OLE_COLOR SelectionColor = 0;
    std::int32_t BorderStyle = 0;

    std::int32_t WindowHandle = 0;

    // Graph.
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
    bool GraphLoaded = false;

    // View.
    std::int32_t ViewStartSample = 0;
    std::int32_t ViewSampleCount = 0;
    std::int32_t ViewStartMs = 0;
    double ViewSeconds = 0;

    // Selection.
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

    // Play cursor.
    std::int16_t CursorX = 0;
    double CursorScale = 0;

    // Save job.
    std::int32_t SaveFrom = 0;
    std::int32_t SaveLength = 0;
    std::string Destination;
    bool CancelRequested = false;
    bool SaveRunning = false; // a save of this control is running (it yields to the host)

    // Playback engine flags; the device, buffers and converter belong to the engine.
    bool DeviceOpen = false;
    bool Feeding = false;
    std::int32_t BufferBytes = 0;
    std::int32_t RingIndex = 0;
    std::int32_t DrainCount = 0;
    bool PlayDone = false;
    bool Paused = false;
    std::int32_t LastFill = 0;
};

} // namespace sonkara
