#include "Control/core/cAudioEditorPrivate.h"

#include "Control/core/Arguments.h"
#include "Control/core/TypeLibrary.h"
#include "Control/graph/cGraph.h"
#include "Control/playback/MSubclass.h"
#include "Control/playback/cPlayCommands.h"
#include "Control/playback/cPlaybackEngine.h"
#include "Control/selection/cPlayCursor.h"
#include "Control/selection/cSelection.h"
#include "Control/selection/cViewControl.h"
#include "Control/sound/DecoderTable.h"
#include "Control/sound/EncWAV.h"
#include "Control/sound/cDecoderRegistry.h"
#include "Framework/PropertyBag.h"
#include "Framework/Twips.h"
#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"
#include "Platform/waveout/WaveTypes.h"
#include "Platform/window/Window.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace sonkara {

using namespace typelib;

namespace {

constexpr fw::OLE_COLOR kDefaultBackground = 0x80000005u;
constexpr fw::OLE_COLOR kDefaultAmplitude = 0x8000000Du;
constexpr fw::OLE_COLOR kDefaultSelection = 0x8000000Du;
constexpr qint32 kDefaultDrawStyle = cAudioEditor::StylePeaks;
// The design's size, twips: StyleClassic's height is picMain's plus this margin.
constexpr double kDesignWidth = 13455;
constexpr double kClassicMargin = 100;
constexpr double kClassicHeight = 2605;
// Room a lane keeps around its caption, pixels.
constexpr int kCaptionMargin = 2;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A frame round the lanes while the control has the keyboard focus; input passes through
// it. It follows the panes it surrounds, so it never covers the border or the ruler.
class FocusFrame final : public QWidget {
public:
    // `main` holds the panes: they move with it.
    FocusFrame(QWidget* control, QWidget* main, std::initializer_list<QWidget*> panes)
        : QWidget(control), panes_(panes) {
        setObjectName("focusFrame");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
        main->installEventFilter(this);
        for (QWidget* p : panes_)
            p->installEventFilter(this);
    }

    // The shown panes' bounds, in the control's coordinates.
    void follow() {
        QRect area;
        for (QWidget* p : panes_)
            if (p->isVisibleTo(parentWidget()) && !p->size().isEmpty())
                area |= QRect(p->mapTo(parentWidget(), QPoint(0, 0)), p->size());
        setGeometry(area);
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, e);
    }

    void paintEvent(QPaintEvent*) override {
        // Dotted, as focus is drawn: it does not read as a selection's edge.
        QPainter p(this);
        QPen pen(palette().color(QPalette::Highlight), 0, Qt::DotLine);
        p.setPen(pen);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    std::vector<QWidget*> panes_;
};

// h:mm:ss.mmm of a time in ms, for the accessibility value.
QString clockText(std::int64_t ms) {
    const std::int64_t a = ms < 0 ? -ms : ms;
    return QString("%1%2:%3:%4.%5")
        .arg(ms < 0 ? "-" : "")
        .arg(a / 3600000)
        .arg(a / 60000 % 60, 2, 10, QChar('0'))
        .arg(a / 1000 % 60, 2, 10, QChar('0'))
        .arg(a % 1000, 3, 10, QChar('0'));
}

// Colours are stored as 32-bit integers: a system colour reads as a negative number.
constexpr qint32 stored(fw::OLE_COLOR c) {
    return static_cast<qint32>(c);
}

} // namespace

cAudioEditorPrivate::cAudioEditorPrivate(cAudioEditor& control)
    : q(control), elements(&control),
      graph(std::make_unique<cGraph>(static_cast<IEditor&>(*this), record, record)),
      registry(std::make_unique<cDecoderRegistry>()),
      engine(std::make_unique<cPlaybackEngine>(static_cast<IEditor&>(*this), record,
                                               static_cast<cCallback&>(*this))),
      selection(std::make_unique<cSelection>(static_cast<IEditor&>(*this), record)),
      cursor(std::make_unique<cPlayCursor>(static_cast<IEditor&>(*this), record)),
      playCommands(
          std::make_unique<cPlayCommands>(static_cast<IEditor&>(*this), *registry, *engine)),
      view(std::make_unique<cViewControl>(static_cast<IEditor&>(*this))) {
    connectElements();
    // The keys reach the control whichever of its boxes was given the focus.
    q.setFocusPolicy(Qt::StrongFocus);
    for (fw::PictureBox* box : q.findChildren<fw::PictureBox*>())
        box->setFocusProxy(&q);
    scrollBar = new QScrollBar(Qt::Horizontal, &q);
    scrollBar->setObjectName("viewScrollBar");
    scrollBar->setFocusPolicy(Qt::NoFocus);
    scrollBar->hide();
    QObject::connect(scrollBar, &QScrollBar::valueChanged, &q, [this](int value) {
        if (!syncingScrollBar_)
            view->scrollTo(value);
    });
    focusFrame = new FocusFrame(&q, elements.picMain, {elements.picLeft, elements.picRight});
    hwnd = platform::RegisterWindow(&q);
    registry->setErrorCallback(
        [this](std::int32_t n, const std::string& text) { raiseError(n, text); });
    registry->setPlayErrorCallback(
        [this](std::int32_t n, const std::string& text) { raiseErr("", n, text); });
}

cAudioEditorPrivate::~cAudioEditorPrivate() = default;

void cAudioEditorPrivate::connectElements() {
    // The handlers each element has: both selection windows take nothing (their input
    // stops there).
    using Signal = void (fw::PictureBox::*)(std::int16_t, std::int16_t, float, float);
    using Handler = void (cSelection::*)(std::int16_t, std::int16_t, float, float);
    auto& ui = elements;
    const struct {
        fw::PictureBox* element;
        Signal signal;
        Handler handler;
    } mouse[] = {
        {ui.picLeft, &fw::PictureBox::MouseDown, &cSelection::picLeft_MouseDown},
        {ui.picLeft, &fw::PictureBox::MouseMove, &cSelection::picLeft_MouseMove},
        {ui.picLeft, &fw::PictureBox::MouseUp, &cSelection::picLeft_MouseUp},
        {ui.picLeftRangeMark, &fw::PictureBox::MouseDown, &cSelection::picLeftRangeMark_MouseDown},
        {ui.picLeftRangeMark, &fw::PictureBox::MouseMove, &cSelection::picLeftRangeMark_MouseMove},
        {ui.picLeftRangeMark, &fw::PictureBox::MouseUp, &cSelection::picLeftRangeMark_MouseUp},
        {ui.picRight, &fw::PictureBox::MouseDown, &cSelection::picRight_MouseDown},
        {ui.picRight, &fw::PictureBox::MouseMove, &cSelection::picRight_MouseMove},
        {ui.picRight, &fw::PictureBox::MouseUp, &cSelection::picRight_MouseUp},
        {ui.picRightRangeMark, &fw::PictureBox::MouseDown,
         &cSelection::picRightRangeMark_MouseDown},
        {ui.picRightRangeMark, &fw::PictureBox::MouseMove,
         &cSelection::picRightRangeMark_MouseMove},
        {ui.picRightRangeMark, &fw::PictureBox::MouseUp, &cSelection::picRightRangeMark_MouseUp},
    };
    cSelection* sel = selection.get();
    for (const auto& m : mouse)
        QObject::connect(m.element, m.signal, &q,
                         [sel, h = m.handler](std::int16_t b, std::int16_t sh, float x, float y) {
                             (sel->*h)(b, sh, x, y);
                         });
    cPlayCursor* playCursor = cursor.get();
    QObject::connect(ui.tmSlider, &fw::Timer::Tick, &q,
                     [playCursor] { playCursor->tmSlider_Timer(); });
}

void cAudioEditorPrivate::destroy() {
    // A host that forgot DeInit still gets no device left open and no routing that
    // points at a dead object.
    if (attached)
        DeInit();
    engine.reset();
    platform::UnregisterWindow(hwnd);
}

// ---- Appearance and layout ------------------------------------------------------

void cAudioEditorPrivate::ReadProperties(const QVariantMap& values) {
    // Each property is applied right after it is read; a value the elements refuse fails
    // the read with the field already stored.
    auto& s = record;
    auto& ui = elements;
    const fw::PropertyBag bag(values);
    auto colour = [&](const char* key, fw::OLE_COLOR def) {
        return static_cast<fw::OLE_COLOR>(toColourArg(bag.ReadProperty(key, stored(def))));
    };
    s.BackgroundColor = colour("BackgroundColor", kDefaultBackground);
    ui.picRight->setBackColor(s.BackgroundColor);
    ui.picLeft->setBackColor(s.BackgroundColor);
    s.AmplitudeColor = colour("AmplitudeColor", kDefaultAmplitude);
    ui.picRight->setForeColor(s.AmplitudeColor);
    ui.picLeft->setForeColor(s.AmplitudeColor);
    s.SelectionColor = colour("SelectionColor", kDefaultSelection);
    ui.picRightRangeMark->setBackColor(s.SelectionColor);
    ui.picLeftRangeMark->setBackColor(s.SelectionColor);
    ui.PosLine1->setBorderColor(s.SelectionColor);
    ui.PosLine2->setBorderColor(s.SelectionColor);
    s.BorderStyle = toLongArg(bag.ReadProperty("BorderStyle", qint16{0}));
    ui.picMain->setBorderStyle(platform::toInteger(s.BorderStyle));
    // Forms stored before the style existed get the default.
    const std::int32_t style = toLongArg(bag.ReadProperty("DrawStyle", kDefaultDrawStyle));
    if (style != record.DrawStyle || !laidOut_)
        setDrawStyle(style);
}

QVariantMap cAudioEditorPrivate::WriteProperties() const {
    const auto& s = record;
    fw::PropertyBag bag;
    bag.WriteProperty("BackgroundColor", stored(s.BackgroundColor), stored(kDefaultBackground));
    bag.WriteProperty("AmplitudeColor", stored(s.AmplitudeColor), stored(kDefaultAmplitude));
    bag.WriteProperty("SelectionColor", stored(s.SelectionColor), stored(kDefaultSelection));
    bag.WriteProperty("BorderStyle", qint32{s.BorderStyle}, qint32{0});
    bag.WriteProperty("DrawStyle", qint32{s.DrawStyle}, kDefaultDrawStyle);
    return bag.values();
}

void cAudioEditorPrivate::setBackgroundColor(std::uint32_t color) {
    record.BackgroundColor = color;
    elements.picRight->setBackColor(color);
    elements.picLeft->setBackColor(color);
    emit q.PropertyChanged("BackgroundColor");
}

void cAudioEditorPrivate::setAmplitudeColor(std::uint32_t color) {
    record.AmplitudeColor = color;
    elements.picRight->setForeColor(color);
    elements.picLeft->setForeColor(color);
    emit q.PropertyChanged("AmplitudeColor");
}

void cAudioEditorPrivate::setSelectionColor(std::uint32_t color) {
    record.SelectionColor = color;
    elements.picRightRangeMark->setBackColor(color);
    elements.picLeftRangeMark->setBackColor(color);
    elements.PosLine1->setBorderColor(color);
    elements.PosLine2->setBorderColor(color);
    emit q.PropertyChanged("SelectionColor");
}

void cAudioEditorPrivate::setBorderStyle(int style) {
    record.BorderStyle = style;
    elements.picMain->setBorderStyle(platform::toInteger(style));
    // StylePeaks' lanes fill the client area, which the border changes.
    if (peaks()) {
        q.setMinimumHeight(minimumSizeHint().height());
        graph->layoutChanged();
    }
    emit q.PropertyChanged("BorderStyle");
}

void cAudioEditorPrivate::setDrawStyle(int style) {
    if (style != cAudioEditor::StyleClassic && style != cAudioEditor::StylePeaks)
        raise(RuntimeError::InvalidCall);
    const bool changed = style != record.DrawStyle;
    record.DrawStyle = style;
    laidOut_ = true;
    if (peaks()) {
        q.setMinimumHeight(minimumSizeHint().height());
        q.setMaximumHeight(QWIDGETSIZE_MAX);
        q.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    } else {
        elements.placeClassic();
        q.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    q.updateGeometry();
    applyLayout();
    // The view again in the new style; the selection stays as it is.
    if (changed) {
        graph->Redraw();
        emit q.PropertyChanged("DrawStyle");
    }
}

QSize cAudioEditorPrivate::sizeHint() const {
    return {fw::twipsToPixelLength(kDesignWidth), fw::twipsToPixelLength(kClassicHeight)};
}

QSize cAudioEditorPrivate::minimumSizeHint() const {
    if (!peaks())
        return {0, sizeHint().height()};
    // The ruler and a lane a channel (at least two), each with room for its caption,
    // inside picMain's border.
    const int caption = QFontMetrics(elements.picLeft->font()).height() + kCaptionMargin;
    const int lanes = std::max(2, graph->lanes());
    return {0, elements.rulerRows() + lanes * caption + 2 * elements.picMain->BorderStyle()};
}

void cAudioEditorPrivate::setSizeTwips(double width, double height) {
    widthTwips = width;
    heightTwips_ = height;
    q.resize(fw::twipsToPixelLength(width), fw::twipsToPixelLength(height));
    applyLayout();
}

double cAudioEditorPrivate::heightTwips() const {
    if (!peaks())
        return elements.picMain->Height() + kClassicMargin;
    return heightTwips_;
}

void cAudioEditorPrivate::resized() {
    // A host that sizes the control in pixels sets its width (and, in StylePeaks, its
    // height); twips set through setSizeTwips are kept exactly while the pixels agree.
    if (fw::twipsToPixelLength(widthTwips) != q.width())
        widthTwips = fw::pixelsToTwips(q.width());
    if (fw::twipsToPixelLength(heightTwips_) != q.height())
        heightTwips_ = fw::pixelsToTwips(q.height());
    applyLayout();
}

void cAudioEditorPrivate::shown() {
    graph->layoutChanged();
}

void cAudioEditorPrivate::screenChanged() {
    graph->layoutChanged();
}

void cAudioEditorPrivate::applyLayout() {
    if (inResize_)
        return;
    inResize_ = true;
    auto& ui = elements;
    // While zoomed, the scroll bar lies under the lanes.
    const int bar = scrollBar && !scrollBar->isHidden() ? scrollBar->sizeHint().height() : 0;
    int lanes = 0;
    if (peaks()) {
        // picMain fills the control above the scroll bar, and the lanes fill picMain.
        const double mainTwips = std::max(0.0, heightTwips_ - fw::pixelsToTwips(bar));
        ui.picMain->setGeometryTwips(0, 0, widthTwips, mainTwips);
        lanes = fw::twipsToPixelLength(mainTwips);
        graph->layoutChanged();
    } else {
        // The height follows picMain, whatever the host asks for, and the control is as
        // much taller as the scroll bar; the widths follow the host.
        lanes = fw::twipsToPixelLength(ui.picMain->Height() + kClassicMargin);
        q.setFixedHeight(lanes + bar);
        ui.picMain->setWidth(widthTwips);
        ui.picRight->setWidth(widthTwips);
        ui.picLeft->setWidth(widthTwips);
    }
    if (scrollBar)
        scrollBar->setGeometry(0, lanes, q.width(), bar);
    if (focusFrame)
        static_cast<FocusFrame*>(focusFrame)->follow();
    inResize_ = false;
}

void cAudioEditorPrivate::setControlPointer(fw::MousePointer pointer) {
    switch (pointer) {
    case fw::MousePointer::Hourglass:
        q.setCursor(Qt::WaitCursor);
        break;
    case fw::MousePointer::SizeWE:
        q.setCursor(Qt::SizeHorCursor);
        break;
    case fw::MousePointer::Arrow:
    case fw::MousePointer::Default:
        q.unsetCursor();
        break;
    }
}

// ---- Saving ---------------------------------------------------------------------

std::int32_t cAudioEditorPrivate::SaveSelection() {
    // The target is the format of the file shown.
    auto& s = record;
    // A decoded source saves the samples it decodes to.
    const auto tag =
        static_cast<std::uint16_t>(s.GraphDecodedTag != 0 ? s.GraphDecodedTag : s.GraphFormatTag);
    const cSaveJob::Request request{s.GraphSampleRate,
                                    platform::toInteger(s.GraphChannels),
                                    platform::toInteger(s.GraphBitsPerSample),
                                    s.SaveFrom,
                                    s.SaveLength,
                                    s.Destination,
                                    tag,
                                    s.SaveFromSample,
                                    s.SaveSampleCount,
                                    static_cast<cSaveJob::Container>(s.SaveFormat)};
    // The frames are for this save only.
    s.SaveFromSample = -1;
    s.SaveSampleCount = -1;
    // The save yields to the host, and a host may call Init there, which makes a new
    // encoder: the one this save writes through lives until the save ends.
    const std::shared_ptr<EncWAV> encoder = Encoder;
    return cSaveJob::Run(registry->CurrentSource(), encoder.get(), *this, request,
                         s.CancelRequested, s.SaveRunning, *this);
}

void cAudioEditorPrivate::yieldToHost() {
    QCoreApplication::processEvents();
}

// ---- Start-up and shut-down -----------------------------------------------------

void cAudioEditorPrivate::CreateEncoder() {
    attempt([&] { Encoder = std::make_shared<EncWAV>(); });
    attempt([&] {
        if (Encoder)
            Encoder->SetWriteWAVHeader(true);
    });
}

std::int32_t cAudioEditorPrivate::Init() {
    try {
        engine->Init();
        record.WindowHandle = static_cast<std::int32_t>(hwnd);
        auto* sink = static_cast<ISubclass*>(this);
        MSubclass::AttachMessage(sink, hwnd, static_cast<std::int32_t>(platform::MM_WOM_DONE));
        attached = true;
        MSubclass::AttachMessage(sink, hwnd, static_cast<std::int32_t>(platform::MM_WOM_CLOSE));
        CreateEncoder();
        // Init may run many times; the decoders are registered once, by the first.
        if (registry->DecoderCount() == 0)
            AddDecoders(*registry);
        graph->ClearGraph();
        elements.setMarkWidths(elements.picLeft->Width());
        return 0;
    } catch (const RuntimeError& e) {
        raiseError(e.number(), "FunInit:" + e.description());
        return e.number();
    }
}

std::int32_t cAudioEditorPrivate::DeInit() {
    // Stops playback and closes the device now: once the routing is gone its remaining
    // notices would never reach the engine.
    engine->shutDown();
    auto* sink = static_cast<ISubclass*>(this);
    MSubclass::DetachMessage(sink, hwnd, static_cast<std::int32_t>(platform::MM_WOM_DONE));
    MSubclass::DetachMessage(sink, hwnd, static_cast<std::int32_t>(platform::MM_WOM_CLOSE));
    attached = false;
    graph->cancelSummary();
    graph->closeGraphFile();
    registry->ClearCurrentSource();
    return 0;
}

std::intptr_t cAudioEditorPrivate::WindowProc(platform::HWND hWnd, std::int32_t iMsg,
                                              std::intptr_t wParam, std::intptr_t lParam) {
    if (iMsg == static_cast<std::int32_t>(platform::MM_WOM_DONE) ||
        iMsg == static_cast<std::int32_t>(platform::MM_WOM_CLOSE))
        attempt([&] { engine->WindowProcOut(hWnd, iMsg, wParam, lParam); });
    return 0;
}

// ---- Calls across subsystems ----------------------------------------------------

cSoundSTRM* cAudioEditorPrivate::currentSource() {
    return registry->CurrentSource();
}
std::uint64_t cAudioEditorPrivate::sourceOpening() {
    return registry->Opening();
}
std::int32_t cAudioEditorPrivate::infoSamplerate() {
    return registry->Info_Samplerate();
}
std::int16_t cAudioEditorPrivate::infoChannels() {
    return registry->Info_Channels();
}
std::int32_t cAudioEditorPrivate::infoBitsPerSample() {
    return registry->Info_BitsPerSample();
}
bool cAudioEditorPrivate::isPlaying() {
    return engine->IsPlaying();
}
std::int32_t cAudioEditorPrivate::playStop() {
    return engine->PlayStop();
}
double cAudioEditorPrivate::heardMs() {
    return engine->heardMs();
}
void cAudioEditorPrivate::selectFromStart(std::int32_t frames, std::int32_t endMs) {
    selection->SelectFromStart(frames, endMs);
    // A new or cleared graph shows the whole file.
    syncScrollBar();
}

void cAudioEditorPrivate::showView(std::int32_t first, std::int32_t count) {
    graph->ShowView(first, count);
    selection->viewMoved();
    syncScrollBar();
}

void cAudioEditorPrivate::syncScrollBar() {
    if (!scrollBar)
        return;
    const auto& s = record;
    const bool show = view->zoomed();
    syncingScrollBar_ = true;
    if (show) {
        scrollBar->setRange(0, std::max(0, s.GraphSampleCount - s.ViewSampleCount));
        scrollBar->setPageStep(std::max(1, s.ViewSampleCount));
        scrollBar->setSingleStep(std::max(1, s.ViewSampleCount / 10));
        scrollBar->setValue(s.ViewStartSample);
    }
    syncingScrollBar_ = false;
    if (show == scrollBar->isHidden()) {
        scrollBar->setVisible(show);
        applyLayout();
    }
}

void cAudioEditorPrivate::focusChanged() {
    if (focusFrame) {
        focusFrame->setVisible(q.hasFocus());
        focusFrame->raise();
    }
}

bool cAudioEditorPrivate::keyPress(QKeyEvent& e) {
    const auto& s = record;
    if (!s.GraphLoaded)
        return false;
    const bool shift = e.modifiers() & Qt::ShiftModifier;
    const bool ctrl = e.modifiers() & Qt::ControlModifier;
    const std::int64_t position = s.Marked ? s.PositionSample : s.ViewStartSample;
    const std::int64_t last = view->lastFrame();
    // One column's worth of frames, or with Ctrl one second.
    const double columns =
        std::max(1.0, elements.picLeft->width() * elements.picLeft->bitmapRatio());
    const std::int64_t step =
        ctrl ? std::max(1, s.GraphSampleRate)
             : std::max<std::int64_t>(1, std::llround(s.ViewSampleCount / columns));
    switch (e.key()) {
    case Qt::Key_Left:
        selection->keyMove(position - step, shift);
        return true;
    case Qt::Key_Right:
        selection->keyMove(position + step, shift);
        return true;
    case Qt::Key_Home:
        selection->keyMove(s.ViewStartSample, shift);
        return true;
    case Qt::Key_End:
        selection->keyMove(last, shift);
        return true;
    case Qt::Key_Space:
        if (engine->IsPlaying())
            playCommands->StopPlay();
        else
            playCommands->StartPlay();
        return true;
    case Qt::Key_Escape:
        if (!engine->IsPlaying())
            return false;
        playCommands->StopPlay();
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        view->zoomAround(2, position);
        return true;
    case Qt::Key_Minus:
        view->zoomAround(0.5, position);
        return true;
    case Qt::Key_0:
        view->showAll();
        return true;
    case Qt::Key_A:
        if (!ctrl)
            return false;
        selection->selectView();
        return true;
    default:
        return false;
    }
}

bool cAudioEditorPrivate::wheel(QWheelEvent& e) {
    if (!record.GraphLoaded)
        return false;
    const QPoint pixels = e.pixelDelta();
    const QPoint angle = e.angleDelta();
    if (e.modifiers() & Qt::ControlModifier) {
        // One notch is 120; a touchpad's pixels zoom as smoothly as they come.
        const double notches = !pixels.isNull() ? pixels.y() / 120.0 : angle.y() / 120.0;
        if (notches == 0)
            return true;
        const QPointF at = elements.picLeft->mapFrom(&q, e.position());
        const std::int32_t frame = selection->sampleAt(at.x() * fw::kTwipsPerPixel);
        view->zoomAround(std::pow(std::sqrt(2.0), notches), frame);
        return true;
    }
    if (!view->zoomed())
        return false; // nothing to scroll: the host may scroll instead
    // Forwards, away from the user or to the left: towards the start. A tenth of the view
    // a notch.
    const QPoint d = !pixels.isNull() ? pixels : angle;
    const int delta = d.x() != 0 ? d.x() : d.y();
    view->scrollBy(-delta / 120.0 * 0.1);
    return true;
}

QString cAudioEditorPrivate::accessibleValue() const {
    const auto& s = record;
    if (!s.GraphLoaded)
        return "No file";
    if (s.IsPosition)
        return "Position " + clockText(s.SelStartMs);
    return "Selection from " + clockText(s.SelStartMs) + " to " + clockText(s.SelEndMs);
}
void cAudioEditorPrivate::selectWholeView() {
    selection->SelectWholeView();
}
void cAudioEditorPrivate::startCursor() {
    cursor->StartCursor();
}
void cAudioEditorPrivate::stopCursor() {
    cursor->StopCursor();
}
const cColumnModel& cAudioEditorPrivate::columns() {
    return graph->columns();
}
void cAudioEditorPrivate::lanesChanged() {
    if (!peaks())
        return;
    q.setMinimumHeight(minimumSizeHint().height());
    q.updateGeometry();
    // A control that grew while hidden gets no resize event until it is shown; its lanes
    // are laid out at the new height now.
    if (fw::twipsToPixelLength(heightTwips_) != q.height())
        resized();
}

void cAudioEditorPrivate::placeSelection() {
    selection->PlaceHighlight();
    cursor->Rescale();
}

// ---- Events ---------------------------------------------------------------------

void cAudioEditorPrivate::raiseFileInfo(std::int32_t a, std::int32_t b, std::int32_t c,
                                        std::int32_t d, std::int32_t e) {
    emit q.FileInfo(a, b, c, d, e);
    emit q.EventRaised(eventid::FileInfo, "FileInfo", {a, b, c, d, e});
}

void cAudioEditorPrivate::raiseSelectedPosition(std::int32_t a, std::int32_t b, std::int32_t c,
                                                std::int32_t d) {
    emit q.SelectedPosition(a, b, c, d);
    emit q.EventRaised(eventid::SelectedPosition, "SelectedPosition", {a, b, c, d});
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(&q, accessibleValue());
        QAccessible::updateAccessibility(&changed);
    }
}

void cAudioEditorPrivate::raiseProgress(std::int32_t p) {
    emit q.Progress(p);
    emit q.EventRaised(eventid::Progress, "Progress", {p});
}

void cAudioEditorPrivate::raiseDone() {
    emit q.Done();
    emit q.EventRaised(eventid::Done, "Done", {});
}

void cAudioEditorPrivate::raiseAborted() {
    emit q.Aborted();
    emit q.EventRaised(eventid::Aborted, "Aborted", {});
}

void cAudioEditorPrivate::raiseError(std::int32_t n, const std::string& text) {
    emit q.Error(n, qs(text));
    emit q.EventRaised(eventid::Error, "Error", {n, qs(text)});
}

void cAudioEditorPrivate::raiseDonePlay() {
    emit q.DonePlay();
    emit q.EventRaised(eventid::DonePlay, "DonePlay", {});
}

void cAudioEditorPrivate::raiseViewChanged(std::int32_t a, std::int32_t b, std::int32_t c,
                                           std::int32_t d) {
    emit q.ViewChanged(a, b, c, d);
    emit q.EventRaised(eventid::ViewChanged, "ViewChanged", {a, b, c, d});
}

void cAudioEditorPrivate::raiseErr(const std::string& fn, std::int32_t n, const std::string& text) {
    // By-reference parameters refer to copies: what a handler changes is ignored.
    QString a = qs(fn), c = qs(text);
    int b = n;
    emit q.Err(a, b, c);
    emit q.EventRaised(eventid::Err, "Err", {qs(fn), n, qs(text)});
}

} // namespace sonkara
