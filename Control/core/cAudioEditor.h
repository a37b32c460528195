#pragma once

#include "Control/core/SonkaraExport.h"
#include "Control/model/EditorElements.h"
#include "Control/model/EditorState.h"
#include "Control/model/IEditor.h"
#include "Control/playback/ISubclass.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cSaveJob.h"

#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

namespace sonkara {

class cGraph;
class cDecoderRegistry;
class cPlaybackEngine;
class cPlayCommands;
class cSelection;
class EncWAV;

} // namespace sonkara

// The waveform editor control. Hosts create it by class name through the plugin and
// call it by dispatch id with Invoke(); C++ hosts may also call its members directly.
// Events are signals on direct connections, raised inside the operation that causes
// them; each is also raised as EventRaised(id, name, args) for late-bound hosts.
// The class is published in the global namespace: Qt's meta-object reports this name,
// and forms, Designer and uic know the control by it.
class SONKARA_EXPORT cAudioEditor final : public QWidget,
                                          private sonkara::IEditor,
                                          private sonkara::ISubclass,
                                          private sonkara::cCallback,
                                          private sonkara::cSaveJob::Host {
    Q_OBJECT
    Q_PROPERTY(uint BackgroundColor READ BackgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(uint AmplitudeColor READ AmplitudeColor WRITE setAmplitudeColor)
    Q_PROPERTY(uint SelectionColor READ SelectionColor WRITE setSelectionColor)
    // An enumeration, so that Designer offers its values by name; forms store the name.
    Q_PROPERTY(BorderStyleValue BorderStyle READ borderStyleProperty WRITE setBorderStyleProperty)

    // The control's parts, named as in the rest of the tree.
    using EditorState = sonkara::EditorState;
    using EditorElements = sonkara::EditorElements;
    using EMsgResponse = sonkara::EMsgResponse;
    using cSoundSTRM = sonkara::cSoundSTRM;
    using cGraph = sonkara::cGraph;
    using cDecoderRegistry = sonkara::cDecoderRegistry;
    using EncWAV = sonkara::EncWAV;
    using cPlaybackEngine = sonkara::cPlaybackEngine;
    using cSelection = sonkara::cSelection;
    using cPlayCommands = sonkara::cPlayCommands;

public:
    // The type library's BorderStyle enumeration; any int is a value (a refused one is kept).
    enum BorderStyleValue : int { StyleNone = 0, StyleFixed = 1 };
    Q_ENUM(BorderStyleValue)

    explicit cAudioEditor(QWidget* parent = nullptr);
    ~cAudioEditor() override;

    // Late binding: calls the member with this dispatch id. kind is a DISPATCH_ value.
    // The reply holds "value" (invalid for an empty result), "args" (the arguments after
    // the call, by-reference ones updated), and on failure "error" (non-zero),
    // "description" and "source".
    Q_INVOKABLE QVariantMap Invoke(int dispId, int kind, const QVariantList& args);
    // The type library: members [{dispId, name, kinds, result, params}], events, enums.
    Q_INVOKABLE QVariantList TypeInfo() const;
    Q_INVOKABLE QVariantList EventInfo() const;

    // Members. File names reach the system in its encoding (QFile::encodeName); through
    // Invoke a QByteArray gives a file name's bytes unchanged.
    QString ErrorTextOut(std::int32_t lErrNum) const;
    std::int32_t OpenGraph(const QString& sFileName);
    QString GetSecondsAsTimeString(std::int32_t Seconds) const;

    // The view.
    void ZoomIn();
    void ZoomRestore();

    // Play commands.
    void StartPlay();
    void StopPlay();
    std::int32_t PositionGet();
    std::int32_t PositionSet(std::int32_t lPosition);

    // Saving a stretch of the current source.
    void setSaveFrom(std::int32_t ms) { state_.SaveFrom = ms; }
    void setSaveLength(std::int32_t ms) { state_.SaveLength = ms; }
    void setDestination(const QString& path);
    void Cancel() { state_.CancelRequested = true; }
    std::int32_t SaveSelection();

    // Start-up and shut-down.
    std::int32_t Init();
    std::int32_t DeInit();

    // Sound sources.
    std::int32_t OpenFile(const QString& strFile);
    std::int32_t Info_Bitrate() const;
    std::int32_t Info_BitsPerSample() const;
    std::int16_t Info_Channels() const;
    double Info_Duration() const;
    std::int32_t Info_Samplerate() const;

    // Playback.
    std::int32_t PlayStart(std::int32_t& DeviceIndex);
    std::int32_t PlayStart() {
        std::int32_t mapper = -1;
        return PlayStart(mapper);
    }
    std::int32_t PlayStop();
    std::int32_t PlayPause();
    std::int32_t PlayUnPause();
    bool IsPausedOut() const;
    // The DonePlay query (the event of that name is the signal below).
    bool DonePlayQuery() const;
    bool IsPlaying() const;

    // Audio devices.
    std::int32_t NumOfAudioDevices(std::int32_t iInOut) const;
    std::int32_t GetDetailsDevice(std::int32_t DeviceIndex, std::int32_t iInOut,
                                  std::int32_t& DeviceDetails) const;

    // The control's own window, as the platform's window layer knows it.
    std::uint32_t windowHandle() const { return hwnd_; }

    // Appearance.
    uint BackgroundColor() const { return state_.BackgroundColor; }
    void setBackgroundColor(uint color);
    uint AmplitudeColor() const { return state_.AmplitudeColor; }
    void setAmplitudeColor(uint color);
    uint SelectionColor() const { return state_.SelectionColor; }
    void setSelectionColor(uint color);
    int BorderStyle() const { return state_.BorderStyle; }
    // Fails (RuntimeError) for a style the border does not accept, with the field stored.
    void setBorderStyle(int style);
    // The same for Qt's property system (forms, Designer), which cannot take a failure:
    // a refused style is stored and the border left as it was.
    void setBorderStyleProperty(BorderStyleValue style);
    BorderStyleValue borderStyleProperty() const {
        return static_cast<BorderStyleValue>(state_.BorderStyle);
    }

    // The persisted properties: the host's form restores them into a new control and
    // stores them when it is saved ("BackgroundColor", "AmplitudeColor",
    // "SelectionColor", "BorderStyle").
    Q_INVOKABLE void ReadProperties(const QVariantMap& bag);
    Q_INVOKABLE QVariantMap WriteProperties() const;

    // Width and height in twips, kept exactly as set (the height is always 2605).
    void setSizeTwips(double width, double height);
    double widthTwips() const { return widthTwips_; }
    double heightTwips() const;

    // Read access for hosts and tests.
    const EditorState& stateRecord() const { return state_; }
    EditorElements& elements() { return ui_; }

signals:
    void FileInfo(int lSamples, int lBitsPerSec, int lChannels, int lTotalLength,
                  int lTotalSamples);
    void SelectedPosition(int lSamplesBeginning, int lSamplesEnd, int lTimeBeginning, int lTimeEnd);
    void Progress(int lPercent);
    void Done();
    void Aborted();
    void Error(int lErrNum, const QString& sErrDescription);
    void DonePlay();
    void Err(QString& FunctionName, int& ErrorNumber, QString& ErrorDecription);
    void EventRaised(int eventId, const QString& name, const QVariantList& args);
    // A persisted property was set (the host's form is then modified).
    void PropertyChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    // IEditor
    EditorState& state() override { return state_; }
    EditorElements& ui() override { return ui_; }
    void raiseFileInfo(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t) override;
    void raiseSelectedPosition(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override;
    void raiseProgress(std::int32_t) override;
    void raiseDone() override;
    void raiseAborted() override;
    void raiseError(std::int32_t, const std::string&) override;
    void raiseDonePlay() override;
    void raiseErr(const std::string&, std::int32_t, const std::string&) override;
    void setControlPointer(sonkara::fw::MousePointer pointer) override;
    cSoundSTRM* currentSource() override;
    std::uint64_t sourceOpening() override;
    std::int32_t infoSamplerate() override { return Info_Samplerate(); }
    std::int16_t infoChannels() override { return Info_Channels(); }
    std::int32_t infoBitsPerSample() override { return Info_BitsPerSample(); }
    bool isPlaying() override { return IsPlaying(); }
    std::int32_t playStop() override { return PlayStop(); }
    std::int32_t positionGet() override { return PositionGet(); }
    double heardMs() override;
    void reportSelection() override;

    // ISubclass: the device notices of the control's window reach the engine here.
    EMsgResponse MsgResponse() const override { return sonkara::emrPreprocess; }
    void setMsgResponse(EMsgResponse) override {}
    std::intptr_t WindowProc(sonkara::win::HWND hWnd, std::int32_t iMsg, std::intptr_t wParam,
                             std::intptr_t lParam) override;

    // cSaveJob::Host
    void yieldToHost() override;

    // cCallback: the control changes no sample.
    void Samples(std::span<std::int16_t>, std::int32_t, std::int16_t) override {}

    QVariant invokeMember(std::int32_t dispId, int kind, QVariantList& args);
    void applyLayout();
    void initProperties();
    void CreateEncoder();
    void connectElements();

    EditorState state_;
    EditorElements ui_;
    std::unique_ptr<cGraph> graph_;
    std::unique_ptr<cDecoderRegistry> registry_;
    std::shared_ptr<EncWAV> Encoder;
    std::unique_ptr<cPlaybackEngine> engine_;
    std::unique_ptr<cSelection> selection_;
    std::unique_ptr<cPlayCommands> playCommands_;
    std::uint32_t hwnd_ = 0;
    bool attached_ = false;
    double widthTwips_ = 0;
    bool inResize_ = false;
};

namespace sonkara {
using ::cAudioEditor;
} // namespace sonkara
