// Uses the control both ways a host can: linked and called directly, and created by class
// name through the installed Designer plugin. Prints what it checked; exits 1 on a miss.
#include <cAudioEditor.h>

#include <QApplication>
#include <QUiLoader>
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
    check(linked.DeInit() == 0, "DeInit");

    QUiLoader loader;
    check(loader.availableWidgets().contains("cAudioEditor"), "plugin found on QT_PLUGIN_PATH");
    std::unique_ptr<QWidget> created(loader.createWidget("cAudioEditor"));
    check(created && qobject_cast<cAudioEditor*>(created.get()), "plugin creates cAudioEditor");
    return failures == 0 ? 0 : 1;
}
