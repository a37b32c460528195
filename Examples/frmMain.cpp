#include "Examples/frmMain.h"

#include "Examples/CaptionText.h"
#include "Examples/CommonDialog.h"
#include "Examples/DispatchIds.h"
#include "Tools/hosting/PluginLoader.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QUiLoader>
#include <QVBoxLayout>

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

const QString& frmMain::openDialogFilter() {
    // Every type the control's decoders read, then anything (a file of another name may
    // still be one of them).
    static const QString filter =
        "Audio files|*.wav;*.flac;*.ogg;*.oga;*.opus;*.mp3;*.aif;*.aiff;*.aifc;*.caf;*.w64;"
        "*.rf64|All files|*|";
    return filter;
}

const QString& frmMain::dialogTitle() {
    static const QString title = "Add WAV Audio File";
    return title;
}

const QString& frmMain::saveDialogTitle() {
    static const QString title = "Save selection as";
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
    e.cmdPause = element<QPushButton>(form.get(), "cmdPause", missing);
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
    designSize_ = form_->size();

    setWindowTitle(form_->windowTitle());
    // A resizable window; below the design size its content scrolls, so that it fits
    // a small screen at a large scale.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("frmMainScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    form_->setMinimumSize(designSize_);
    scroll_->setWidget(form_);
    layout->addWidget(scroll_);
    resize(designSize_);
    showScrollBarsWhenSmall();

    // The form's font is Tahoma 8.25 pt; a .ui file holds whole points only.
    QFont font = form_->font();
    font.setPointSizeF(8.25);
    form_->setFont(font);

    for (QLabel* label : form_->findChildren<QLabel*>())
        if (label->property("autoSize").toBool())
            label->adjustSize();
    for (QLabel* label : valueLabels())
        designCaptions_.insert(label, label->text());
    for (QWidget* w : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        designGeometry_.insert(w, w->geometry());
    form_->installEventFilter(this);
    control->installEventFilter(this);
    status_ = ui_.lblStat->text();

    // Handlers by name: on_<element>_<signal>, the control's events among them.
    QMetaObject::connectSlotsByName(this);
}

void frmMain::showScrollBarsWhenSmall() {
    // Decided from the window's own size: the scroll area alone would show them for a
    // moment before its content has been fitted.
    // A vertical bar takes width from the content, and a horizontal one height.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
    bool wide = width() >= designSize_.width(), tall = height() >= designSize_.height();
    if (!tall)
        wide = width() >= designSize_.width() + bar;
    if (!wide)
        tall = height() >= designSize_.height() + bar;
    scroll_->setHorizontalScrollBarPolicy(wide ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(tall ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void frmMain::resizeEvent(QResizeEvent* event) {
    showScrollBarsWhenSmall();
    QWidget::resizeEvent(event);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == form_ || watched == control()))
        relayout();
    return QWidget::eventFilter(watched, event);
}

void frmMain::relayout() {
    if (inRelayout_)
        return;
    inRelayout_ = true;
    QWidget* control = editor_.widget();
    const int dw = std::max(0, form_->width() - designSize_.width());
    const int dh = std::max(0, form_->height() - designSize_.height());
    auto design = [&](QWidget* w) { return designGeometry_.value(w); };
    if (control) {
        const QRect c = design(control);
        // The control takes what height it accepts; the rest stays below the window's
        // content.
        control->setGeometry(c.x(), c.y(), c.width() + dw, c.height() + dh);
    }
    const QRect c = control ? design(control) : QRect();
    const int grown = control ? control->height() - c.height() : 0;
    for (auto it = designGeometry_.cbegin(); it != designGeometry_.cend(); ++it) {
        QWidget* w = it.key();
        if (w == control)
            continue;
        QRect r = it.value();
        const QString name = w->objectName();
        if (name == "Picture1" || name == "txtWavFile" || name == "ProgressBar1")
            r.setWidth(r.width() + dw);
        else if (name == "cmdSelectPath")
            r.translate(dw, 0);
        if (control && r.top() >= c.bottom())
            r.translate(0, grown);
        if (w->property("autoSize").toBool())
            r.setSize(w->size()); // sized to its text
        w->setGeometry(r);
    }
    inRelayout_ = false;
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
    // Never larger than the screen: the content scrolls instead, and the window is as
    // much wider as the scroll bar takes, where the screen has room.
    const int h = std::min(height(), area.height());
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
    const int w = h < designSize_.height() ? std::max(width(), designSize_.width() + bar) : width();
    resize(std::min(w, area.width()), h);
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

void frmMain::beginAction() {
    failures_.clear();
    setCaption(ui_.lblStat, status_);
}

void frmMain::showFailure(const QString& text) {
    failures_ << text;
    setCaption(ui_.lblStat, failures_.join("; "));
}

void frmMain::setStatus(const QString& text) {
    status_ = text;
    if (failures_.isEmpty())
        setCaption(ui_.lblStat, text);
}

void frmMain::showPlayState(bool playing) {
    const bool paused = playing && editor_.call(dispid::IsPausedOut).toBool();
    ui_.cmdPause->setText(paused ? "Res&ume" : "Pa&use");
    setStatus(paused ? "Paused." : playing ? "Playing." : "Ready.");
}

QString frmMain::shownFolder() const {
    const QString shown = ui_.txtWavFile->text();
    return shown.isEmpty() ? QString() : QFileInfo(shown).absolutePath();
}

void frmMain::openGraph(const QString& path) {
    beginAction();
    editor_.call(dispid::OpenGraph, {path});
    // The control reports a file it cannot show through Error.
    if (failures_.isEmpty())
        return;
    selection_.reset();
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
    dialog_->setFilter(openDialogFilter());
    dialog_->setDialogTitle(dialogTitle());
    dialog_->setInitDir(shownFolder());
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
    const bool playing = editor_.call(dispid::IsPlaying).toBool();
    if (failures_.isEmpty() && !playing)
        showFailure("No audio device could be opened for playback.");
    showPlayState(playing);
}

void frmMain::on_cmdPause_clicked() {
    beginAction();
    if (editor_.call(dispid::IsPausedOut).toBool())
        editor_.call(dispid::PlayUnPause);
    else
        editor_.call(dispid::PlayPause);
    showPlayState(editor_.call(dispid::IsPlaying).toBool());
}

void frmMain::on_cmdStop_clicked() {
    beginAction();
    editor_.call(dispid::StopPlay);
    ui_.cmdPause->setText("Pa&use");
    setStatus("Ready.");
}

void frmMain::on_cmdZoom_clicked() {
    beginAction();
    editor_.call(dispid::ZoomIn);
}

void frmMain::on_cmdRestore_clicked() {
    beginAction();
    editor_.call(dispid::ZoomRestore);
}

void frmMain::on_cmdSaveSelection_clicked() {
    dialog_->setFileName({});
    dialog_->setFilter(dialogFilter());
    dialog_->setDialogTitle(saveDialogTitle());
    dialog_->setDefaultExt("wav");
    dialog_->setInitDir(shownFolder());
    dialog_->ShowSave();
    const QString destination = dialog_->FileName();
    if (destination.isEmpty())
        return;
    beginAction();
    const QString shown = ui_.txtWavFile->text();
    editor_.call(dispid::OpenFile, {shown});
    editor_.put(dispid::Destination, destination);
    const SaveRange range = saveRangeFromCaptions(ui_.lblTimeStart->text(), ui_.lblTimeEnd->text());
    editor_.put(dispid::SaveFrom, range.from);
    editor_.put(dispid::SaveLength, range.length);
    // The frames shown, exactly: the times above are whole milliseconds.
    if (selection_) {
        editor_.put(dispid::SaveFromSample, static_cast<int>(selection_->first));
        editor_.put(dispid::SaveSampleCount,
                    static_cast<int>(selection_->second - selection_->first + 1));
    }
    ui_.ProgressBar1->setValue(0);
    saveDone_ = false;
    editor_.call(dispid::SaveSelection);
    const bool done = saveDone_;
    if (status_.startsWith("Saving"))
        setStatus("Ready."); // a save that failed ends without Done
    ui_.ProgressBar1->setValue(0);
    // A save over the file on show changed what the view shows: show it again.
    if (done && !shown.isEmpty() &&
        QFileInfo(destination).canonicalFilePath() == QFileInfo(shown).canonicalFilePath()) {
        const QStringList failures = failures_;
        openGraph(shown);
        failures_ = failures + failures_;
    }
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
    // A new file is selected as a whole: nothing of the last file's selection stays. The
    // end in milliseconds, as a selection shows it: FileInfo's whole seconds would cut up
    // to half a second off the shown length.
    const qint64 ms = framesToMs(lTotalSamples, lSamples);
    selection_ = std::pair<qint64, qint64>{0, qint64{lTotalSamples} - 1};
    setCaption(ui_.lblSamplesStart, numberText(0));
    setCaption(ui_.lblSamplesEnd, numberText(qint64{lTotalSamples} - 1));
    setCaption(ui_.lblTimeStart, timeText(0, 0));
    setCaption(ui_.lblTimeEnd, timeText(ms, lTotalLength));
    setCaption(ui_.lblSelection, timeText(ms, lTotalLength));
}

void frmMain::on_cAudioEditor1_SelectedPosition(int lSamplesBeginning, int lSamplesEnd,
                                                int lTimeBeginning, int lTimeEnd) {
    selection_ = std::pair<qint64, qint64>{lSamplesBeginning, lSamplesEnd};
    setCaption(ui_.lblSamplesStart, numberText(lSamplesBeginning));
    setCaption(ui_.lblSamplesEnd, numberText(lSamplesEnd));
    setCaption(ui_.lblTimeStart, timeText(lTimeBeginning, roundedSeconds(lTimeBeginning)));
    setCaption(ui_.lblTimeEnd, timeText(lTimeEnd, roundedSeconds(lTimeEnd)));
    const qint64 length = qint64{lTimeEnd} - lTimeBeginning;
    setCaption(ui_.lblSelection, timeText(length, roundedSeconds(length)));
}

void frmMain::on_cAudioEditor1_Progress(int lPercent) {
    ui_.ProgressBar1->setValue(lPercent);
    setStatus("Saving " + numberText(lPercent) + " %.");
}

void frmMain::on_cAudioEditor1_Done() {
    saveDone_ = true;
    setStatus("Ready.");
    ui_.ProgressBar1->setValue(0);
}

void frmMain::on_cAudioEditor1_Aborted() {
    setStatus("Aborted.");
    ui_.ProgressBar1->setValue(0);
}

void frmMain::on_cAudioEditor1_DonePlay() {
    // Stopped or played to its end: either way nothing plays now.
    ui_.cmdPause->setText("Pa&use");
    setStatus("Ready.");
}

void frmMain::on_cAudioEditor1_Error(int lErrNum, const QString& sErrDescription) {
    // A file the control rejects ends with Error 0 and no text: it says no more than the
    // error before it, if any.
    if (lErrNum == 0 && sErrDescription.isEmpty()) {
        if (failures_.isEmpty())
            showFailure("The file could not be shown.");
        return;
    }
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
