#include "Examples/frmMain.h"

#include "Examples/CaptionText.h"
#include "Examples/CommonDialog.h"
#include "Examples/DispatchIds.h"
#include "Tools/hosting/PluginLoader.h"

#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QUiLoader>

namespace sonkara::example {

namespace {

// A label marked autoSize in the form keeps its top-left corner and fits its text.
void setCaption(QLabel* label, const QString& text) {
    label->setText(text);
    if (label->property("autoSize").toBool())
        label->adjustSize();
}

template <typename T> T* element(QWidget* form, const char* name, QStringList& missing) {
    T* w = form->findChild<T*>(name);
    if (!w)
        missing << name;
    return w;
}

// Where Tahoma is not installed, the condensed DejaVu face comes closest to its widths,
// so captions fit the places the form gives them.
void substituteMissingFonts() {
    if (!QFontDatabase::hasFamily("Tahoma") && QFontDatabase::hasFamily("DejaVu Sans Condensed"))
        QFont::insertSubstitution("Tahoma", "DejaVu Sans Condensed");
}

} // namespace

const QString& frmMain::dialogFilter() {
    static const QString filter = "Waveform audio format (*.wav)|*.wav|";
    return filter;
}

const QString& frmMain::dialogTitle() {
    static const QString title = "Add WAV Audio File";
    return title;
}

std::unique_ptr<frmMain> frmMain::load(QUiLoader& loader, QString* error) {
    substituteMissingFonts();
    QFile file(":/frmMain.ui");
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "frmMain.ui is missing from the program's resources";
        return nullptr;
    }
    std::unique_ptr<QWidget> form(loader.load(&file));
    if (!form) {
        *error = "cannot load frmMain.ui: " + loader.errorString();
        return nullptr;
    }
    QWidget* control = form->findChild<QWidget*>("cAudioEditor1");
    if (!LateBoundEditor::isLateBound(control)) {
        *error = hosting::pluginNotFound("cAudioEditor1");
        return nullptr;
    }
    QStringList missing;
    Elements e;
    e.txtWavFile = element<QLineEdit>(form.get(), "txtWavFile", missing);
    e.lblInfoSamples = element<QLabel>(form.get(), "lblInfoSamples", missing);
    e.lblInfoBits = element<QLabel>(form.get(), "lblInfoBits", missing);
    e.lblInfoChannels = element<QLabel>(form.get(), "lblInfoChannels", missing);
    e.lblNumOfSamples = element<QLabel>(form.get(), "lblNumOfSamples", missing);
    e.lblLength = element<QLabel>(form.get(), "lblLength", missing);
    e.lblSamplesStart = element<QLabel>(form.get(), "lblSamplesStart", missing);
    e.lblSamplesEnd = element<QLabel>(form.get(), "lblSamplesEnd", missing);
    e.lblTimeStart = element<QLabel>(form.get(), "lblTimeStart", missing);
    e.lblTimeEnd = element<QLabel>(form.get(), "lblTimeEnd", missing);
    e.lblSelection = element<QLabel>(form.get(), "lblSelection", missing);
    e.lblStat = element<QLabel>(form.get(), "lblStat", missing);
    e.ProgressBar1 = element<QProgressBar>(form.get(), "ProgressBar1", missing);
    if (!missing.isEmpty()) {
        *error = "frmMain.ui lacks " + missing.join(", ");
        return nullptr;
    }
    std::unique_ptr<frmMain> window(new frmMain(form.release(), control, e));
    // The window's load.
    window->editor_.call(dispid::Init);
    return window;
}

frmMain::frmMain(QWidget* form, QWidget* control, const Elements& elements)
    : form_(form), ui_(elements), editor_(control), dialog_(new CommonDialog(this)) {
    setObjectName("frmMainWindow");
    form_->setParent(this);
    form_->move(0, 0);

    setWindowTitle(form_->windowTitle());
    // A fixed single-border window: a title and a close button, no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(form_->size());

    // The form's font is Tahoma 8.25 pt; a .ui file holds whole points only.
    QFont font = form_->font();
    font.setPointSizeF(8.25);
    form_->setFont(font);

    for (QLabel* label : form_->findChildren<QLabel*>())
        if (label->property("autoSize").toBool())
            label->adjustSize();
    for (QLabel* label : valueLabels())
        designCaptions_.insert(label, label->text());

    // Handlers by name: on_<element>_<signal>, the control's events among them.
    QMetaObject::connectSlotsByName(this);
}

frmMain::~frmMain() {
    unload();
}

void frmMain::closeEvent(QCloseEvent* event) {
    unload();
    event->accept();
}

void frmMain::unload() {
    if (unloaded_)
        return;
    unloaded_ = true;
    editor_.call(dispid::DeInit);
}

void frmMain::centreOnScreen() {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

QString frmMain::timeText(qint64 n, qint64 seconds) {
    const QString hms =
        editor_.call(dispid::GetSecondsAsTimeString, {static_cast<int>(seconds)}).toString();
    return numberText(n) + " [" + hms + "]";
}

QList<QLabel*> frmMain::valueLabels() const {
    return {ui_.lblInfoSamples, ui_.lblInfoBits,     ui_.lblInfoChannels, ui_.lblNumOfSamples,
            ui_.lblLength,      ui_.lblSamplesStart, ui_.lblSamplesEnd,   ui_.lblTimeStart,
            ui_.lblTimeEnd,     ui_.lblSelection};
}

void frmMain::showFailure(const QString& text) {
    failures_ << text;
    setCaption(ui_.lblStat, failures_.join("; "));
}

void frmMain::openGraph(const QString& path) {
    beginAction();
    editor_.call(dispid::OpenGraph, {path});
    // The control reports a file it cannot show through Error.
    if (failures_.isEmpty())
        return;
    for (auto it = designCaptions_.cbegin(); it != designCaptions_.cend(); ++it)
        setCaption(it.key(), it.value());
}

void frmMain::openWavFile(const QString& path) {
    dialog_->setFileName(path);
    openGraph(path);
    ui_.txtWavFile->setText(path);
}

// ---- Buttons ---------------------------------------------------------------------

void frmMain::on_cmdSelectPath_clicked() {
    // The file name is kept from the last choice: cancelling opens that file again.
    dialog_->setFilter(dialogFilter());
    dialog_->setDialogTitle(dialogTitle());
    dialog_->ShowOpen();
    const QString name = dialog_->FileName();
    if (name.isEmpty())
        return;
    openGraph(name);
    ui_.txtWavFile->setText(name);
}

void frmMain::on_cmdRefresh_clicked() {
    openGraph(ui_.txtWavFile->text());
}

void frmMain::on_txtWavFile_returnPressed() {
    on_cmdRefresh_clicked();
}

void frmMain::on_cmdPlay_clicked() {
    beginAction();
    editor_.call(dispid::StartPlay);
    // Without a device that opens, StartPlay reports nothing and simply does not play.
    if (failures_.isEmpty() && !editor_.call(dispid::IsPlaying).toBool())
        showFailure("No audio device could be opened for playback.");
}

void frmMain::on_cmdPause_clicked() {
    if (editor_.call(dispid::IsPausedOut).toBool())
        editor_.call(dispid::PlayUnPause);
    else
        editor_.call(dispid::PlayPause);
}

void frmMain::on_cmdStop_clicked() {
    editor_.call(dispid::StopPlay);
}

void frmMain::on_cmdZoom_clicked() {
    editor_.call(dispid::ZoomIn);
}

void frmMain::on_cmdRestore_clicked() {
    editor_.call(dispid::ZoomRestore);
}

void frmMain::on_cmdSaveSelection_clicked() {
    dialog_->setFileName({});
    dialog_->setFilter(dialogFilter());
    dialog_->setDialogTitle(dialogTitle());
    dialog_->setDefaultExt("wav");
    dialog_->ShowSave();
    const QString destination = dialog_->FileName();
    if (destination.isEmpty())
        return;
    beginAction();
    editor_.call(dispid::OpenFile, {ui_.txtWavFile->text()});
    editor_.put(dispid::Destination, destination);
    const SaveRange range = saveRangeFromCaptions(ui_.lblTimeStart->text(), ui_.lblTimeEnd->text());
    editor_.put(dispid::SaveFrom, range.from);
    editor_.put(dispid::SaveLength, range.length);
    editor_.call(dispid::SaveSelection);
}

// ---- The control's events --------------------------------------------------------

void frmMain::on_cAudioEditor1_FileInfo(int lSamples, int lBitsPerSec, int lChannels,
                                        int lTotalLength, int lTotalSamples) {
    setCaption(ui_.lblInfoBits, bitsText(lBitsPerSec, editor_.get(dispid::GraphFormatTag).toInt()));
    setCaption(ui_.lblInfoChannels, numberText(lChannels));
    setCaption(ui_.lblInfoSamples, numberText(lSamples));
    setCaption(ui_.lblNumOfSamples, numberText(lTotalSamples));
    setCaption(ui_.lblLength,
               editor_.call(dispid::GetSecondsAsTimeString, {lTotalLength}).toString());
    setCaption(ui_.lblTimeStart, "0");
    // The end in milliseconds, as a selection shows it: FileInfo's whole seconds would cut
    // up to half a second off the shown length.
    setCaption(ui_.lblTimeEnd, timeText(framesToMs(lTotalSamples, lSamples), lTotalLength));
}

void frmMain::on_cAudioEditor1_SelectedPosition(int lSamplesBeginning, int lSamplesEnd,
                                                int lTimeBeginning, int lTimeEnd) {
    setCaption(ui_.lblSamplesStart, numberText(lSamplesBeginning));
    setCaption(ui_.lblSamplesEnd, numberText(lSamplesEnd));
    setCaption(ui_.lblTimeStart, timeText(lTimeBeginning, roundedSeconds(lTimeBeginning)));
    setCaption(ui_.lblTimeEnd, timeText(lTimeEnd, roundedSeconds(lTimeEnd)));
    const qint64 length = qint64{lTimeEnd} - lTimeBeginning;
    setCaption(ui_.lblSelection, timeText(length, roundedSeconds(length)));
}

void frmMain::on_cAudioEditor1_Progress(int lPercent) {
    ui_.ProgressBar1->setValue(lPercent);
}

void frmMain::on_cAudioEditor1_Done() {
    setCaption(ui_.lblStat, "Ready.");
}

void frmMain::on_cAudioEditor1_Aborted() {
    setCaption(ui_.lblStat, "Aborted.");
}

void frmMain::on_cAudioEditor1_DonePlay() {
    setCaption(ui_.lblStat, "Done Play.");
}

void frmMain::on_cAudioEditor1_Error(int lErrNum, const QString& sErrDescription) {
    QString text = "Error " + numberText(lErrNum);
    if (!sErrDescription.isEmpty())
        text += ": " + sErrDescription;
    showFailure(text);
}

void frmMain::on_cAudioEditor1_Err(QString& FunctionName, int& ErrorNumber,
                                   QString& ErrorDecription) {
    QString text = "Play error " + numberText(ErrorNumber);
    if (!ErrorDecription.isEmpty())
        text += ": " + ErrorDecription;
    if (!FunctionName.isEmpty())
        text += " (" + FunctionName + ")";
    showFailure(text);
}

} // namespace sonkara::example
