/*
 * Answers the form tools' questions about the control with constants and creates it on request;
 * the one state kept is whether initialize has run.
 */
#pragma once

#include <QtUiPlugin/QDesignerCustomWidgetInterface>

namespace sonkara {

// Makes cAudioEditor available to Qt Designer and to QUiLoader, by class name.
class cAudioEditorPlugin final : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface" FILE
                          "cAudioEditorPlugin.json")
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    explicit cAudioEditorPlugin(QObject* parent = nullptr) : QObject(parent) {}

    // Must match both the C++ class and the class attribute in domXml, because forms store this
    // name and loaders look the widget up by it.
    QString name() const override { return "cAudioEditor"; }
    QString group() const override { return "Sonkara"; }
    QString toolTip() const override { return "Sonkara waveform editor"; }
    QString whatsThis() const override {
        return "Draws a WAV file's waveform, selects, zooms, plays and saves ranges of it.";
    }
    // The header a host includes, with include/Sonkara on its include path.
    QString includeFile() const override { return "cAudioEditor.h"; }
    QIcon icon() const override { return {}; }
    // False keeps Designer from taking widgets dropped on the control as its children.
    bool isContainer() const override { return false; }
    QWidget* createWidget(QWidget* parent) override;
    bool isInitialized() const override { return initialized_; }
    // The form editor goes unused, so a repeated call changes nothing.
    void initialize(QDesignerFormEditorInterface*) override { initialized_ = true; }
    QString domXml() const override;

private:
    bool initialized_ = false;
};

} // namespace sonkara
