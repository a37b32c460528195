#pragma once

#include "Examples/LateBoundEditor.h"

#include <QHash>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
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

    // The save dialog's filter (saves write WAV) and the open dialog's.
    static const QString& dialogFilter();
    static const QString& openDialogFilter();
    static const QString& dialogTitle();
    static const QString& saveDialogTitle();

    // The status line's state: "Ready.", "Playing.", "Paused.", "Saving n %." or
    // "Aborted."; a failure of the current action is shown in its place.
    const QString& status() const { return status_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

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
        QPushButton* cmdPause = nullptr;
    };

    frmMain(QWidget* form, QWidget* control, const Elements& elements);

    // "<n> [<GetSecondsAsTimeString(seconds)>]"
    QString timeText(qint64 n, qint64 seconds);
    void unload();

    // A failure reported by the control goes to the status line; several within one
    // user action are all shown, and the next action takes them away.
    void beginAction();
    void showFailure(const QString& text);
    void setStatus(const QString& text);
    // The status and the pause button after a play command or the end of playback.
    void showPlayState(bool playing);
    // The folder of the file on show, where the dialogs open.
    QString shownFolder() const;
    // Everything below the control moves down as far as the control grows; the control,
    // the path box, the title band and the progress bar widen with the window.
    void relayout();
    void showScrollBarsWhenSmall();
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
    QString status_;
    // The frames of the selection on show (first, last), for the save.
    std::optional<std::pair<qint64, qint64>> selection_;
    QScrollArea* scroll_ = nullptr;
    QSize designSize_;
    QHash<QWidget*, QRect> designGeometry_;
    bool inRelayout_ = false;
    bool saveDone_ = false;
};

} // namespace sonkara::example
