#pragma once

#include "Control/model/EditorState.h"
#include "Framework/MousePointer.h"

#include <cstdint>
#include <string>

namespace sonkara {

class cSoundSTRM;
struct EditorElements;
struct cColumnModel;

// What a subsystem may ask of the control: the state record to read, its elements, the
// events it raises to the host (synchronously) and the calls that cross subsystems. A
// subsystem writes only the parts of the record it was given; whatever it needs done to
// another's part is one of the calls below.
class IEditor {
public:
    virtual const EditorState& state() const = 0;
    virtual EditorElements& ui() = 0;

    // Events.
    virtual void raiseFileInfo(std::int32_t lSamples, std::int32_t lBitsPerSec,
                               std::int32_t lChannels, std::int32_t lTotalLength,
                               std::int32_t lTotalSamples) = 0;
    virtual void raiseSelectedPosition(std::int32_t lSamplesBeginning, std::int32_t lSamplesEnd,
                                       std::int32_t lTimeBeginning, std::int32_t lTimeEnd) = 0;
    virtual void raiseProgress(std::int32_t lPercent) = 0;
    virtual void raiseDone() = 0;
    virtual void raiseAborted() = 0;
    virtual void raiseError(std::int32_t lErrNum, const std::string& sErrDescription) = 0;
    virtual void raiseDonePlay() = 0;
    virtual void raiseErr(const std::string& FunctionName, std::int32_t ErrorNumber,
                          const std::string& ErrorDecription) = 0;
    virtual void raiseViewChanged(std::int32_t lFirstSample, std::int32_t lLastSample,
                                  std::int32_t lFirstTime, std::int32_t lLastTime) = 0;

    // The source opened by OpenFile or by the play command; null when there is none.
    virtual cSoundSTRM* currentSource() = 0;
    // Counts the openings of the current source, so that a user of it can tell whether
    // what it opened is still the current source.
    virtual std::uint64_t sourceOpening() = 0;
    // The Info_ properties of the current source; they fail as a call without one.
    virtual std::int32_t infoSamplerate() = 0;
    virtual std::int16_t infoChannels() = 0;
    virtual std::int32_t infoBitsPerSample() = 0;

    // Playback.
    virtual bool isPlaying() = 0;
    virtual std::int32_t playStop() = 0;
    // The source's time, ms, of what the device has played of the current or last
    // playback (not how far the source has been read).
    virtual double heardMs() = 0;

    // The selection, set by the graph: the file's first `frames` frames, from 0 to
    // `endMs`, and playing covers the same (a new or cleared graph).
    virtual void selectFromStart(std::int32_t frames, std::int32_t endMs) = 0;
    // The whole view, reported, unless the selection starts at the file's beginning
    // (the view restored).
    virtual void selectWholeView() = 0;

    // The play cursor, set by the play commands: placed at the selection's start and
    // shown with its timer running, or taken down.
    virtual void startCursor() = 0;
    virtual void stopCursor() = 0;

    // The view as drawn last: where each frame lies on the panes.
    virtual const cColumnModel& columns() = 0;
    // The selection highlight placed again over the frames it holds, and a running
    // cursor's scale set again, after the view was drawn at another width (StylePeaks).
    virtual void placeSelection() = 0;
    // The view, set by the zoom and scroll of the keys, the wheel and the host: `count`
    // frames from `first`, drawn; and the selection placed again on it.
    virtual void showView(std::int32_t first, std::int32_t count) = 0;

    // StylePeaks' lane count has changed (another file): the control's minimum height
    // follows, so that every lane's caption fits.
    virtual void lanesChanged() {}

    // The mouse pointer shown over the whole control.
    virtual void setControlPointer(fw::MousePointer pointer) = 0;

protected:
    ~IEditor() = default;
};

} // namespace sonkara
