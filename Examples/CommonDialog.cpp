/*
 * Runs one open or save dialog, through Qt or through a substitute answer, and keeps the chosen
 * path in fileName_, which callers read once the show call returns. Both routes share the suffix
 * and cancel handling at the end.
 */
#include "Examples/CommonDialog.h"

#include "Examples/CaptionText.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

namespace sonkara::example {

CommonDialog::CommonDialog(QWidget* owner) : QObject(owner), owner_(owner) {
    setObjectName("CommonDialog1");
}

void CommonDialog::show(Kind kind) {
    std::optional<QString> chosen;
    if (answer_) {
        chosen = answer_(kind, *this);
    } else {
        // In the folder asked for, with the last name chosen there preselected.
        QString start = fileName_;
        // Only the last part of the old name survives a set folder: "/b" with "/a/x.wav" starts at
        // "/b/x.wav".
        if (!initDir_.isEmpty())
            start =
                fileName_.isEmpty() ? initDir_ : initDir_ + "/" + QFileInfo(fileName_).fileName();
        QFileDialog dialog(owner_, title_, start, qtFileFilter(filter_));
        dialog.setObjectName(kind == Kind::Open ? "openDialog" : "saveDialog");
        dialog.setAcceptMode(kind == Kind::Open ? QFileDialog::AcceptOpen
                                                : QFileDialog::AcceptSave);
        dialog.setFileMode(kind == Kind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        if (kind == Kind::Save)
            dialog.setDefaultSuffix(defaultExt_);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().value(0).isEmpty())
            chosen = dialog.selectedFiles().value(0);
    }
    // A substitute answer bypasses setDefaultSuffix, so the extension is added here too: with
    // "wav", "/a/take" becomes "/a/take.wav" but "/a/take.1" stays.
    if (chosen && kind == Kind::Save && !defaultExt_.isEmpty() && !chosen->isEmpty() &&
        QFileInfo(*chosen).suffix().isEmpty())
        *chosen += "." + defaultExt_;
    if (chosen)
        fileName_ = *chosen;
}

} // namespace sonkara::example
