#pragma once

#include "SonkaraExport.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <memory>

namespace sonkara {
class cAudioEditorPrivate;
} // namespace sonkara

// What a member of cAudioEditor throws when it fails at run time: the failure's number
// (53 file not found, 62 input past end of file, 91 no source open, 6 overflow, 5 invalid
// call or argument, ...) and its text, the same pair Invoke reports as "error" and
// "description".
class SONKARA_EXPORT cAudioEditorError : public std::exception {
public:
    cAudioEditorError(std::int32_t number, const QString& description, const QString& source = {});
    ~cAudioEditorError() override;
    std::int32_t number() const noexcept { return number_; }
    QString description() const { return description_; }
    QString source() const { return source_; }
    const char* what() const noexcept override;

private:
    std::int32_t number_;
    QString description_;
    QString source_;
    QByteArray what_;
};

// The waveform editor control. Hosts create it by class name through the plugin and
// call it by dispatch id with Invoke(); C++ hosts may also call its members directly.
// Events are signals on direct connections, raised inside the operation that causes
// them; each is also raised as EventRaised(id, name, args) for late-bound hosts.
// The class is published in the global namespace: Qt's meta-object reports this name,
// and forms, Designer and uic know the control by it. This header is all a host needs:
// the control's insides live in its private implementation. It is not final: the Python
// module's wrapper (sip) derives from it to hand Qt's virtual calls to Python.
class SONKARA_EXPORT cAudioEditor : public QWidget {
    Q_OBJECT
    Q_PROPERTY(uint BackgroundColor READ BackgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(uint AmplitudeColor READ AmplitudeColor WRITE setAmplitudeColor)
    Q_PROPERTY(uint SelectionColor READ SelectionColor WRITE setSelectionColor)
    // An enumeration, so that Designer offers its values by name; forms store the name.
    Q_PROPERTY(BorderStyleValue BorderStyle READ borderStyleProperty WRITE setBorderStyleProperty)
    Q_PROPERTY(DrawStyleValue DrawStyle READ drawStyleProperty WRITE setDrawStyleProperty)

public:
    // The type library's BorderStyle enumeration; any int is a value (a refused one is kept).
    enum BorderStyleValue : int { StyleNone = 0, StyleFixed = 1 };
    Q_ENUM(BorderStyleValue)
    // How the waveform is drawn: the fixed picture of point samples, or lanes that fill
    // the control with every frame's peak in each pixel column (the default).
    enum DrawStyleValue : int { StyleClassic = 0, StylePeaks = 1 };
    Q_ENUM(DrawStyleValue)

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

    // The format tag of the file shown (1 PCM, 3 IEEE float, 6 A-law, 7 mu-law, 2 MS ADPCM,
    // 0x11 IMA ADPCM; a WAVE_FORMAT_EXTENSIBLE file gives its sub-format's), 0 without a
    // graph. FileInfo tells the bits; this tells how they are coded.
    std::int32_t GraphFormatTag() const;

    // The view.
    void ZoomIn();
    void ZoomRestore();
    // Zooms in by `Factor` (below 1 zooms out) keeping the frame at `AroundTime` (ms) where
    // it is on the pane; a time outside the view zooms around the view's middle.
    void ZoomBy(double Factor, std::int32_t AroundTime);
    // The view's first frame at the frame of `Time` (ms), its length kept.
    void ScrollTo(std::int32_t Time);
    // The times (ms) of the view's first and last frame.
    std::int32_t ViewStartTime() const;
    std::int32_t ViewEndTime() const;

    // Play commands.
    void StartPlay();
    void StopPlay();
    std::int32_t PositionGet();
    std::int32_t PositionSet(std::int32_t lPosition);

    // Saving a stretch of the current source.
    void setSaveFrom(std::int32_t ms);
    void setSaveLength(std::int32_t ms);
    void setDestination(const QString& path);
    // The stretch in frames: once 0 or more, each takes the place of SaveFrom or
    // SaveLength for the next save (a count of 0 runs to the end); -1 after each save.
    void setSaveFromSample(std::int32_t frame);
    std::int32_t SaveFromSample() const;
    void setSaveSampleCount(std::int32_t frames);
    std::int32_t SaveSampleCount() const;
    // What the saves write: by the Destination's name (a name ending in .flac gets FLAC,
    // any other WAV), or WAV or FLAC whatever the name, for a destination whose name says
    // nothing (a descriptor's /proc/self/fd/N). Stays until changed; Init keeps it.
    enum SaveFormatValue : int { SaveByName = 0, SaveWav = 1, SaveFlac = 2 };
    void setSaveFormat(int format);
    int SaveFormat() const;
    void Cancel();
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

    // The control's own window, as the platform's window layer knows it. (Not named
    // windowHandle(), which stays QWidget's.)
    std::uint32_t hWnd() const;

    // Appearance.
    uint BackgroundColor() const;
    void setBackgroundColor(uint color);
    uint AmplitudeColor() const;
    void setAmplitudeColor(uint color);
    uint SelectionColor() const;
    void setSelectionColor(uint color);
    int BorderStyle() const;
    // Fails (cAudioEditorError 5) for a style the border does not accept, with the field
    // stored.
    void setBorderStyle(int style);
    // The same for Qt's property system (forms, Designer), which cannot take a failure:
    // a refused style is stored and the border left as it was.
    void setBorderStyleProperty(BorderStyleValue style);
    BorderStyleValue borderStyleProperty() const;

    int DrawStyle() const;
    // Redraws the view in the new style and keeps the selection; a style other than 0 and
    // 1 fails (cAudioEditorError 5) with nothing changed.
    void setDrawStyle(int style);
    void setDrawStyleProperty(DrawStyleValue style);
    DrawStyleValue drawStyleProperty() const;
    // True while StylePeaks still shows point samples that the summary being built on a
    // worker thread will replace (or a redraw waits for the event loop): a host that
    // saves the picture waits, running its event loop, until this is false. Reading it
    // says the exact picture is wanted, so it starts a summary that waits for that.
    bool DrawPending() const;

    // The persisted properties: the host's form restores them into a new control and
    // stores them when it is saved ("BackgroundColor", "AmplitudeColor",
    // "SelectionColor", "BorderStyle", "DrawStyle").
    Q_INVOKABLE void ReadProperties(const QVariantMap& bag);
    Q_INVOKABLE QVariantMap WriteProperties() const;

    // Width and height in twips, kept exactly as set (StyleClassic's height is always
    // 2605).
    void setSizeTwips(double width, double height);
    double widthTwips() const;
    double heightTwips() const;

    // StylePeaks grows with a layout; StyleClassic keeps its fixed height.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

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
    // After every zoom or scroll: the view's first and last frame and their times (ms).
    void ViewChanged(int lFirstSample, int lLastSample, int lFirstTime, int lLastTime);
    // A persisted property was set (the host's form is then modified).
    void PropertyChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool event(QEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    friend class sonkara::cAudioEditorPrivate;
    std::unique_ptr<sonkara::cAudioEditorPrivate> d_;
};

namespace sonkara {
using ::cAudioEditor;
using ::cAudioEditorError;
} // namespace sonkara
