#include "Examples/CommonDialog.h"

#include "Examples/CaptionText.h"

#include <QFileDialog>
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
        const QString filter = qtFileFilter(filter_);
        const QString path = kind == Kind::Open
                                 ? QFileDialog::getOpenFileName(owner_, title_, fileName_, filter)
                                 : QFileDialog::getSaveFileName(owner_, title_, fileName_, filter);
        if (!path.isEmpty())
            chosen = path;
    }
    if (chosen)
        fileName_ = *chosen;
}

} // namespace sonkara::example
