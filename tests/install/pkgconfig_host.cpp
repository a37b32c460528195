// A host built with nothing but `pkg-config sonkara`: it compiles against the installed
// header, links libSonkara and catches the control's failure by its public type.
#include <cAudioEditor.h>

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    cAudioEditor editor;
    if (editor.Init() != 0)
        return 1;
    try {
        editor.Info_Samplerate();
        std::printf("FAILED no cAudioEditorError\n");
        return 1;
    } catch (const cAudioEditorError& e) {
        std::printf("ok cAudioEditorError %d %s\n", e.number(), qPrintable(e.description()));
    }
    return editor.DeInit() == 0 ? 0 : 1;
}
