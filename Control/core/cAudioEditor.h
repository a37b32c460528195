#pragma once

#include "Control/model/EditorElements.h"
#include "Control/model/EditorState.h"
#include "Control/model/IEditor.h"

#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

namespace sonkara {

class cGraph;

// The waveform editor control. Hosts create it by class name through the plugin and
// call it by dispatch id with Invoke(); C++ hosts may also call its members directly.
// Events are signals on direct connections, raised inside the operation that causes
// them; each is also raised as EventRaised(id, name, args) for late-bound hosts.
class cAudioEditor final : public QWidget, private IEditor {
    Q_OBJECT
    Q_PROPERTY(uint BackgroundColor READ BackgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(uint AmplitudeColor READ AmplitudeColor WRITE setAmplitudeColor)
    Q_PROPERTY(uint SelectionColor READ SelectionColor WRITE setSelectionColor)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE setBorderStyle)

public:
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

    // Members.
    QString ErrorTextOut(std::int32_t lErrNum) const;
    std::int32_t OpenGraph(const QString& sFileName);
    QString GetSecondsAsTimeString(std::int32_t Seconds) const;

    // Appearance.
    uint BackgroundColor() const { return state_.BackgroundColor; }
    void setBackgroundColor(uint color);
    uint AmplitudeColor() const { return state_.AmplitudeColor; }
    void setAmplitudeColor(uint color);
    uint SelectionColor() const { return state_.SelectionColor; }
    void setSelectionColor(uint color);
    int BorderStyle() const { return state_.BorderStyle; }
    void setBorderStyle(int style);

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
    void setControlPointer(fw::MousePointer pointer) override;

    QVariant invokeMember(std::int32_t dispId, int kind, QVariantList& args);
    void applyLayout();
    void initProperties();

    EditorState state_;
    EditorElements ui_;
    std::unique_ptr<cGraph> graph_;
    double widthTwips_ = 0;
    bool inResize_ = false;
};

} // namespace sonkara
