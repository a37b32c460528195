#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace sonkara::example {

// The window's file dialog element: a file name, a filter ("Description|pattern|"), a
// title and a default extension, shown as an open or a save dialog. Cancelling leaves
// the file name as it was.
class CommonDialog final : public QObject {
    Q_OBJECT
public:
    enum class Kind { Open, Save };
    // Answers a shown dialog in place of a person: the chosen path, or nullopt to cancel.
    using Answer = std::function<std::optional<QString>(Kind kind, const CommonDialog& dialog)>;

    explicit CommonDialog(QWidget* owner);

    const QString& FileName() const { return fileName_; }
    void setFileName(const QString& name) { fileName_ = name; }
    const QString& Filter() const { return filter_; }
    void setFilter(const QString& filter) { filter_ = filter; }
    const QString& DialogTitle() const { return title_; }
    void setDialogTitle(const QString& title) { title_ = title; }
    // Added, after a dot, to a name chosen in the save dialog that has no extension.
    const QString& DefaultExt() const { return defaultExt_; }
    void setDefaultExt(const QString& ext) { defaultExt_ = ext; }
    // The folder the dialog opens in; empty: where the file name points, or the working
    // directory.
    const QString& InitDir() const { return initDir_; }
    void setInitDir(const QString& dir) { initDir_ = dir; }

    void ShowOpen() { show(Kind::Open); }
    void ShowSave() { show(Kind::Save); }

    // Replaces the Qt file dialog (tests); an empty answer restores it.
    void setAnswer(Answer answer) { answer_ = std::move(answer); }

private:
    void show(Kind kind);

    QWidget* owner_;
    QString fileName_;
    QString filter_;
    QString title_;
    QString defaultExt_;
    QString initDir_;
    Answer answer_;
};

} // namespace sonkara::example
