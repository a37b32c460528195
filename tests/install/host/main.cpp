// Uses the control both ways a host can: linked and called directly, and created by class
// name through the installed Designer plugin. Prints what it checked; exits 1 on a miss.
#include <cAudioEditor.h>

#include <QApplication>
#include <QUiLoader>
#include <QWindow>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        std::printf("%s %s\n", ok ? "ok" : "FAILED", what);
        failures += ok ? 0 : 1;
    };

    cAudioEditor linked;
    check(linked.Init() == 0, "Init");
    check(linked.ErrorTextOut(-201).startsWith("component already playing"), "ErrorTextOut");
    linked.setBorderStyle(cAudioEditor::StyleFixed);
    check(linked.BorderStyle() == 1, "BorderStyle");
    int fileErrors = 0;
    QObject::connect(&linked, &cAudioEditor::Error, [&](int, const QString&) { ++fileErrors; });
    linked.OpenGraph("/no/such/file.wav");
    check(fileErrors == 1, "Error event");
    // A run-time failure is a type the header declares: no source is open yet.
    try {
        linked.Info_Duration();
        check(false, "Info_Duration before OpenFile throws");
    } catch (const cAudioEditorError& e) {
        check(e.number() != 0 && !e.description().isEmpty(),
              "cAudioEditorError number, description");
        std::printf("   Info_Duration: %d %s\n", e.number(), qPrintable(e.description()));
    }
    // QWidget's own windowHandle() is not hidden.
    linked.winId();
    QWindow* window = linked.windowHandle();
    check(window != nullptr, "QWidget::windowHandle");
    check(linked.hWnd() != 0, "hWnd");
    check(linked.DeInit() == 0, "DeInit");

    QUiLoader loader;
    check(loader.availableWidgets().contains("cAudioEditor"), "plugin found by QUiLoader");
    std::unique_ptr<QWidget> created(loader.createWidget("cAudioEditor"));
    check(created && qobject_cast<cAudioEditor*>(created.get()), "plugin creates cAudioEditor");
    return failures == 0 ? 0 : 1;
}
