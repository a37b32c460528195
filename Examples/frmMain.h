#pragma once

#include "Examples/LateBoundEditor.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QUiLoader;

namespace sonkara::example {

class CommonDialog;

// The example's one window. Its elements come from frmMain.ui, loaded at run time; the
// loader creates the control cAudioEditor1 from its plugin. Buttons and the control's
// events reach the slots below by name; the control is called by dispatch id only.
class frmMain final : public QWidget {
    Q_OBJECT
public:
    // Loads the window with `loader` (hosting::pluginLoader() finds the control's plugin), connects
    // its handlers and runs the window's load (Init). Null, with `error` set, when the form or the
    // control cannot be created.
    static std::unique_ptr<frmMain> load(QUiLoader& loader, QString* error);

    ~frmMain() override;

    CommonDialog& commonDialog() { return *dialog_; }
    QWidget* control() const { return editor_.widget(); }

    // What choosing `path` in the open dialog does.
    void openWavFile(const QString& path);
    void centreOnScreen();

    static const QString& dialogFilter();
    static const QString& dialogTitle();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_cmdSelectPath_clicked();
    void on_cmdRefresh_clicked();
    void on_cmdPlay_clicked();
    void on_cmdPause_clicked();
    void on_cmdStop_clicked();
    void on_cmdZoom_clicked();
    void on_cmdRestore_clicked();
    void on_cmdSaveSelection_clicked();

    void on_cAudioEditor1_FileInfo(int lSamples, int lBitsPerSec, int lChannels, int lTotalLength,
                                   int lTotalSamples);
    void on_cAudioEditor1_SelectedPosition(int lSamplesBeginning, int lSamplesEnd,
                                           int lTimeBeginning, int lTimeEnd);
    void on_cAudioEditor1_Progress(int lPercent);
    void on_cAudioEditor1_Done();
    void on_cAudioEditor1_Aborted();
    void on_cAudioEditor1_DonePlay();
    void on_cAudioEditor1_Error(int lErrNum, const QString& sErrDescription);
    void on_cAudioEditor1_Err(QString& FunctionName, int& ErrorNumber, QString& ErrorDecription);

    // Enter in the path box does what Refresh does.
    void on_txtWavFile_returnPressed();

private:
    struct Elements {
        QLineEdit* txtWavFile = nullptr;
        QLabel* lblInfoSamples = nullptr;
        QLabel* lblInfoBits = nullptr;
        QLabel* lblInfoChannels = nullptr;
        QLabel* lblNumOfSamples = nullptr;
        QLabel* lblLength = nullptr;
        QLabel* lblSamplesStart = nullptr;
        QLabel* lblSamplesEnd = nullptr;
        QLabel* lblTimeStart = nullptr;
        QLabel* lblTimeEnd = nullptr;
        QLabel* lblSelection = nullptr;
        QLabel* lblStat = nullptr;
        QProgressBar* ProgressBar1 = nullptr;
    };

    frmMain(QWidget* form, QWidget* control, const Elements& elements);

    // "<n> [<GetSecondsAsTimeString(seconds)>]"
    QString timeText(qint64 n, qint64 seconds);
    void unload();

    // A failure reported by the control goes to the status line; several within one
    // user action are all shown.
    void beginAction() { failures_.clear(); }
    void showFailure(const QString& text);
    // OpenGraph, and when the control rejects the file, the value labels of both frames
    // back to their design captions: nothing of an earlier file stays on show.
    void openGraph(const QString& path);
    QList<QLabel*> valueLabels() const;

    QWidget* form_;
    Elements ui_;
    LateBoundEditor editor_;
    CommonDialog* dialog_;
    bool unloaded_ = false;
    QStringList failures_;
    QHash<QLabel*, QString> designCaptions_;
};

} // namespace sonkara::example
