#pragma once

#include "Control/core/cAudioEditor.h"
#include "Control/model/EditorElements.h"
#include "Control/model/EditorState.h"
#include "Control/model/IEditor.h"
#include "Control/playback/ISubclass.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cSaveJob.h"

#include <cstdint>
#include <memory>
#include <string>

class QKeyEvent;
class QScrollBar;
class QWheelEvent;

namespace sonkara {

class cGraph;
class cDecoderRegistry;
class cPlaybackEngine;
class cPlayCommands;
class cPlayCursor;
class cSelection;
class cViewControl;
class EncWAV;

// What a cAudioEditor holds: its state record and elements, the subsystems, and the
// roles the control plays for them (the editor they call, the message sink of its window,
// the converter's sample hook, the save job's host). The record's parts are handed to
// their owners here; this class writes the parts that belong to the control itself (its
// appearance and window, the save request).
class cAudioEditorPrivate final : private IEditor,
                                  private ISubclass,
                                  private cCallback,
                                  private cSaveJob::Host {
public:
    explicit cAudioEditorPrivate(cAudioEditor& control);
    ~cAudioEditorPrivate() override;
    cAudioEditorPrivate(const cAudioEditorPrivate&) = delete;
    cAudioEditorPrivate& operator=(const cAudioEditorPrivate&) = delete;

    static cAudioEditorPrivate& of(cAudioEditor& control) { return *control.d_; }
    static const cAudioEditorPrivate& of(const cAudioEditor& control) { return *control.d_; }

    std::int32_t Init();
    std::int32_t DeInit();
    std::int32_t SaveSelection();
    void ReadProperties(const QVariantMap& values);
    QVariantMap WriteProperties() const;
    void setBackgroundColor(std::uint32_t color);
    void setAmplitudeColor(std::uint32_t color);
    void setSelectionColor(std::uint32_t color);
    void setBorderStyle(int style);
    void setDrawStyle(int style);
    void setSizeTwips(double width, double height);
    double heightTwips() const;
    void resized();
    void shown();
    void screenChanged();
    QSize sizeHint() const;
    QSize minimumSizeHint() const;
    // The keys and the wheel over the control; false for one it leaves to the host.
    bool keyPress(QKeyEvent& e);
    bool wheel(QWheelEvent& e);
    // The scroll bar shown while zoomed, at the view; the control's height follows.
    void syncScrollBar();
    // The focus frame follows the keyboard focus.
    void focusChanged();
    // The selection as the accessibility value reads it.
    QString accessibleValue() const;
    // The shutdown a destroyed control still owes: no device left open and no routing
    // that points at it.
    void destroy();

    cAudioEditor& q;
    EditorState record;
    EditorElements elements;
    std::unique_ptr<cGraph> graph;
    std::unique_ptr<cDecoderRegistry> registry;
    // Shared with a running save, which a host's Init inside it must not pull away.
    std::shared_ptr<EncWAV> Encoder;
    std::unique_ptr<cPlaybackEngine> engine;
    std::unique_ptr<cSelection> selection;
    std::unique_ptr<cPlayCursor> cursor;
    std::unique_ptr<cPlayCommands> playCommands;
    std::unique_ptr<cViewControl> view;
    QScrollBar* scrollBar = nullptr;
    QWidget* focusFrame = nullptr;
    std::uint32_t hwnd = 0;
    bool attached = false;
    double widthTwips = 0;
    double heightTwips_ = 0; // StylePeaks: the height set in twips, kept while it agrees

private:
    // IEditor
    const EditorState& state() const override { return record; }
    EditorElements& ui() override { return elements; }
    void raiseFileInfo(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t) override;
    void raiseSelectedPosition(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override;
    void raiseProgress(std::int32_t) override;
    void raiseDone() override;
    void raiseAborted() override;
    void raiseError(std::int32_t, const std::string&) override;
    void raiseDonePlay() override;
    void raiseErr(const std::string&, std::int32_t, const std::string&) override;
    void raiseViewChanged(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override;
    void showView(std::int32_t first, std::int32_t count) override;
    void setControlPointer(fw::MousePointer pointer) override;
    cSoundSTRM* currentSource() override;
    std::uint64_t sourceOpening() override;
    std::int32_t infoSamplerate() override;
    std::int16_t infoChannels() override;
    std::int32_t infoBitsPerSample() override;
    bool isPlaying() override;
    std::int32_t playStop() override;
    double heardMs() override;
    void selectFromStart(std::int32_t frames, std::int32_t endMs) override;
    void selectWholeView() override;
    void startCursor() override;
    void stopCursor() override;
    const cColumnModel& columns() override;
    void placeSelection() override;
    void lanesChanged() override;

    // ISubclass: the device notices of the control's window reach the engine here.
    EMsgResponse MsgResponse() const override { return emrPreprocess; }
    void setMsgResponse(EMsgResponse) override {}
    std::intptr_t WindowProc(platform::HWND hWnd, std::int32_t iMsg, std::intptr_t wParam,
                             std::intptr_t lParam) override;

    // cSaveJob::Host
    void yieldToHost() override;

    // cCallback: the control changes no sample.
    void Samples(std::span<std::int16_t>, std::int32_t, std::int16_t) override {}

    void applyLayout();
    bool peaks() const { return record.DrawStyle != 0; }
    void CreateEncoder();
    void connectElements();

    bool inResize_ = false;
    bool laidOut_ = false; // a style has been applied once
    bool syncingScrollBar_ = false;
};

// This tree's own tests and tools reach a control's state record and elements here.
inline const EditorState& stateOf(const cAudioEditor& control) {
    return cAudioEditorPrivate::of(control).record;
}
inline EditorElements& elementsOf(cAudioEditor& control) {
    return cAudioEditorPrivate::of(control).elements;
}

} // namespace sonkara
