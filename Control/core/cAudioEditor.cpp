/*
 * Implements the public widget as a thin layer over cAudioEditorPrivate, reached through d_.
 * Simple values are read from and written to its record; the rest is forwarded to its graph, view,
 * registry, engine and play commands. Calls that may fail run inside guarded(), which turns a
 * RuntimeError into the public cAudioEditorError at the outermost member. Late-bound hosts come in
 * through Invoke, which finds the entry in the type library, runs it and returns failures as data
 * in the reply. Qt's events go to the base class and to d_, which has to exist before any of this
 * is used.
 */
#include "Control/core/cAudioEditor.h"

#include "Control/core/Arguments.h"

#include "Control/core/TypeLibrary.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/graph/cGraph.h"
#include "Control/model/Codes.h"
#include "Control/playback/DeviceQueries.h"
#include "Control/playback/cPlayCommands.h"
#include "Control/playback/cPlaybackEngine.h"
#include "Control/selection/cSelection.h"
#include "Control/selection/cViewControl.h"
#include "Control/sound/cDecoderRegistry.h"
#include "Platform/base/RuntimeError.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QWheelEvent>

namespace sonkara {

using namespace typelib;

namespace {

constexpr double kDesignWidth = 13455;
// StyleClassic keeps this height whatever is asked; StylePeaks starts at it.
constexpr double kDesignHeight = 2605;

// Reads the bytes as UTF-8, so the library's own texts must be in that encoding.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The switch has no default, so a compiler can warn when a VarType is added without a name here.
// These names are what hosts see in TypeInfo() and EventInfo(), so changing one changes what is
// published.
QString varTypeName(VarType t) {
    switch (t) {
    case VarType::Empty:
        return "Empty";
    case VarType::Boolean:
        return "Boolean";
    case VarType::Integer:
        return "Integer";
    case VarType::Long:
        return "Long";
    case VarType::Double:
        return "Double";
    case VarType::String:
        return "String";
    case VarType::Colour:
        return "OLE_COLOR";
    case VarType::Variant:
        return "Variant";
    case VarType::Enum:
        return "Enum";
    }
    return {};
}

// Each parameter gets a "default", which is 0 even when it cannot be left out, so a reader has to
// look at "optional" first. The names are passed with their size because a string_view need not
// end in a null character.
QVariantList paramList(std::span<const Param> params) {
    QVariantList out;
    for (const auto& p : params)
        out.push_back(QVariantMap{{"name", QString::fromLatin1(p.name.data(), p.name.size())},
                                  {"type", varTypeName(p.type)},
                                  {"byRef", p.byRef},
                                  {"optional", p.optional},
                                  {"default", p.defaultValue}});
    return out;
}

// How many members are running on this thread: a member an event handler calls runs
// inside another, whose steps may expect its RuntimeError.
thread_local int tMemberDepth = 0;

// Runs a member's body; a run-time failure leaves the library as the public type, which
// hosts can name and catch (RuntimeError is the library's own and not exported). Inside
// another member the failure stays a RuntimeError, for that member's own handling.
template <class F> auto guarded(F&& body) -> decltype(body()) {
    // Counts in the constructor and destructor, so the depth falls again on a return as well as on
    // an exception. It is declared outside the try block, so it is still counted while the handler
    // below runs: the outermost member sees 1 there, and one called from an event handler sees 2
    // or more.
    struct Depth {
        Depth() { ++tMemberDepth; }
        ~Depth() { --tMemberDepth; }
    } depth;
    try {
        // Only RuntimeError is translated; any other exception passes through as it is.
        return body();
    } catch (const RuntimeError& e) {
        // A bare throw passes on the same exception object, with its number, description and
        // source intact.
        if (tMemberDepth > 1)
            throw;
        throw cAudioEditorError(e.number(), qs(e.description()), qs(e.source()));
    }
}

// What assistive technology reads of the control: what it is, and the selection's times.
class AccessibleEditor final : public QAccessibleWidget {
public:
    explicit AccessibleEditor(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override {
        // The cast relies on accessibleFactory, which creates this class only when asked for the
        // class name cAudioEditor.
        auto* control = static_cast<cAudioEditor*>(widget());
        switch (t) {
        case QAccessible::Name:
            // A name set by the host wins; the built-in one is used only when that is empty.
            return control->accessibleName().isEmpty() ? QStringLiteral("Waveform editor")
                                                       : control->accessibleName();
        case QAccessible::Description:
            return QStringLiteral("The waveform of the file shown. Drag or use Shift with the "
                                  "arrow keys to select; Space plays the selection.");
        case QAccessible::Value:
            return cAudioEditorPrivate::of(*control).accessibleValue();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

// Qt asks with the class names of an object from the most derived upwards, so a host's subclass is
// served as well once its base name comes up. The null and widget tests have to come before the
// cast.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("cAudioEditor") && object && object->isWidgetType())
        return new AccessibleEditor(static_cast<QWidget*>(object));
    // Tells Qt that this factory does not serve the object, so it goes on looking elsewhere.
    return nullptr;
}

} // namespace

} // namespace sonkara

using namespace sonkara;

// The description is also kept as UTF-8 bytes, because what() returns a bare pointer and needs
// storage that lives as long as the exception.
cAudioEditorError::cAudioEditorError(std::int32_t number, const QString& description,
                                     const QString& source)
    : number_(number), description_(description), source_(source), what_(description.toUtf8()) {}

cAudioEditorError::~cAudioEditorError() = default;

const char* cAudioEditorError::what() const noexcept {
    return what_.constData();
}

cAudioEditor::cAudioEditor(QWidget* parent) : QWidget(parent) {
    setObjectName("cAudioEditor");
    // Has to come before ReadProperties and setSizeTwips below, which both go straight through d_.
    d_ = std::make_unique<cAudioEditorPrivate>(*this);
    // The initialiser of a static local runs once, so the factory is installed with the first
    // control and not again for each further one.
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)accessible;
    QFont f("Tahoma");
    // 8.25 points is 11 pixels at 96 dots per inch: 8.25 * 96 / 72 = 11.
    f.setPointSizeF(8.25);
    setFont(f);
    // A new control: the defaults, applied exactly as a read of an empty bag applies them.
    ReadProperties({});
    setSizeTwips(kDesignWidth, kDesignHeight);
}

// destroy() runs in the destructor's body, while d_ and the QWidget base are still whole. Only
// afterwards is d_ released, and then the base. Moving the call into the destructor of the private
// class would run it while d_ is already being torn down.
cAudioEditor::~cAudioEditor() {
    d_->destroy();
}

// ---- Appearance and layout ------------------------------------------------------

void cAudioEditor::ReadProperties(const QVariantMap& values) {
    guarded([&] { d_->ReadProperties(values); });
}

QVariantMap cAudioEditor::WriteProperties() const {
    return d_->WriteProperties();
}

// The getters read the record directly, while the setters go through d_ and guarded(), because a
// setter may refuse a value or have more to do than store it.
uint cAudioEditor::BackgroundColor() const {
    return d_->record.BackgroundColor;
}
void cAudioEditor::setBackgroundColor(uint color) {
    guarded([&] { d_->setBackgroundColor(color); });
}
uint cAudioEditor::AmplitudeColor() const {
    return d_->record.AmplitudeColor;
}
void cAudioEditor::setAmplitudeColor(uint color) {
    guarded([&] { d_->setAmplitudeColor(color); });
}
uint cAudioEditor::SelectionColor() const {
    return d_->record.SelectionColor;
}
void cAudioEditor::setSelectionColor(uint color) {
    guarded([&] { d_->setSelectionColor(color); });
}
int cAudioEditor::BorderStyle() const {
    return d_->record.BorderStyle;
}
void cAudioEditor::setBorderStyle(int style) {
    guarded([&] { d_->setBorderStyle(style); });
}

void cAudioEditor::setBorderStyleProperty(BorderStyleValue style) {
    // The outer guarded() is needed although setBorderStyle has its own: it brings the depth to 2
    // inside that call, so a failure reaches `attempt` as a RuntimeError and not as the public
    // type.
    guarded([&] { attempt([&] { setBorderStyle(style); }); });
}

// The cast checks nothing, so the numbers in the record and those of BorderStyleValue have to
// agree.
cAudioEditor::BorderStyleValue cAudioEditor::borderStyleProperty() const {
    return static_cast<BorderStyleValue>(d_->record.BorderStyle);
}

int cAudioEditor::DrawStyle() const {
    return d_->record.DrawStyle;
}
void cAudioEditor::setDrawStyle(int style) {
    guarded([&] { d_->setDrawStyle(style); });
}
void cAudioEditor::setDrawStyleProperty(DrawStyleValue style) {
    // Nested in the same way as setBorderStyleProperty, so that `attempt` meets a RuntimeError.
    guarded([&] { attempt([&] { setDrawStyle(style); }); });
}
cAudioEditor::DrawStyleValue cAudioEditor::drawStyleProperty() const {
    return static_cast<DrawStyleValue>(d_->record.DrawStyle);
}

bool cAudioEditor::DrawPending() const {
    return d_->graph->drawPending();
}

QSize cAudioEditor::sizeHint() const {
    return d_->sizeHint();
}
QSize cAudioEditor::minimumSizeHint() const {
    return d_->minimumSizeHint();
}

void cAudioEditor::setSizeTwips(double width, double height) {
    guarded([&] { d_->setSizeTwips(width, height); });
}

double cAudioEditor::widthTwips() const {
    return d_->widthTwips;
}

double cAudioEditor::heightTwips() const {
    return d_->heightTwips();
}

void cAudioEditor::resizeEvent(QResizeEvent* e) {
    // The widget already has its new size when Qt delivers this event, so d_ can read the geometry
    // from it.
    QWidget::resizeEvent(e);
    d_->resized();
}

void cAudioEditor::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    d_->shown();
}

bool cAudioEditor::event(QEvent* e) {
    // A move to a screen of another pixel ratio draws again at the new ratio.
    if (e->type() == QEvent::ScreenChangeInternal)
        d_->screenChanged();
    // Runs for every event, the screen change included: QWidget::event is what calls the key,
    // wheel, focus and resize handlers below and above, and without it none of them would run.
    return QWidget::event(e);
}

void cAudioEditor::keyPressEvent(QKeyEvent* e) {
    // keyPress answers whether it used the key. One it did not use goes to QWidget, which ignores
    // it so that the parent can have it.
    if (d_->keyPress(*e))
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

void cAudioEditor::wheelEvent(QWheelEvent* e) {
    // An unused wheel event must be ignored explicitly, so that a surrounding scroll area can
    // scroll with it.
    if (d_->wheel(*e))
        e->accept();
    else
        e->ignore();
}

void cAudioEditor::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    d_->focusChanged();
}

void cAudioEditor::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    d_->focusChanged();
}

std::uint32_t cAudioEditor::hWnd() const {
    return d_->hwnd;
}

// ---- Members --------------------------------------------------------------------

QString cAudioEditor::ErrorTextOut(std::int32_t lErrNum) const {
    // The sonkara:: prefix is required: without it the name would find this member and not the
    // free function.
    return guarded([&] { return qs(sonkara::ErrorTextOut(lErrNum)); });
}

std::int32_t cAudioEditor::OpenGraph(const QString& sFileName) {
    // The name is encoded for the file system here. A late-bound call skips this member, so a
    // change made only here would not reach it.
    return guarded([&] { return d_->graph->OpenGraph(typelib::fileNameOf(sFileName)); });
}

QString cAudioEditor::GetSecondsAsTimeString(std::int32_t Seconds) const {
    return guarded([&] { return qs(sonkara::GetSecondsAsTimeString(Seconds)); });
}

// SaveFrom and SaveLength are in milliseconds, SaveFromSample and SaveSampleCount in frames. They
// are separate fields of the record, and setting one pair does not update the other.
void cAudioEditor::setSaveFrom(std::int32_t ms) {
    d_->record.SaveFrom = ms;
}
void cAudioEditor::setSaveLength(std::int32_t ms) {
    d_->record.SaveLength = ms;
}
void cAudioEditor::setDestination(const QString& path) {
    guarded([&] { d_->record.Destination = typelib::fileNameOf(path); });
}
void cAudioEditor::setSaveFromSample(std::int32_t frame) {
    d_->record.SaveFromSample = frame;
}
std::int32_t cAudioEditor::SaveFromSample() const {
    return d_->record.SaveFromSample;
}
void cAudioEditor::setSaveSampleCount(std::int32_t frames) {
    d_->record.SaveSampleCount = frames;
}
std::int32_t cAudioEditor::SaveSampleCount() const {
    return d_->record.SaveSampleCount;
}
void cAudioEditor::setSaveFormat(int format) {
    guarded([&] {
        // A build without libsndfile writes no FLAC: asking for it fails here, not as a
        // WAV file under the name the host chose.
        if (format != SaveByName && format != SaveWav && (format != SaveFlac || !SONKARA_SNDFILE))
            sonkara::raise(RuntimeError::InvalidCall);
        // Reached only by SaveByName, SaveWav and, where SONKARA_SNDFILE is nonzero, SaveFlac. Any
        // other value has raised InvalidCall by now, so the record keeps its earlier format.
        d_->record.SaveFormat = format;
    });
}
int cAudioEditor::SaveFormat() const {
    return d_->record.SaveFormat;
}
void cAudioEditor::Cancel() {
    // Only sets a flag and returns at once; work in progress is not stopped by this call itself.
    d_->record.CancelRequested = true;
}
std::int32_t cAudioEditor::SaveSelection() {
    return guarded([&] { return d_->SaveSelection(); });
}

std::int32_t cAudioEditor::GraphFormatTag() const {
    const EditorState& s = d_->record;
    // Without a loaded graph the answer is 0, whatever tag the record holds.
    return s.GraphLoaded ? s.GraphFormatTag : 0;
}

void cAudioEditor::ZoomIn() {
    guarded([&] {
        // Comes first because the later steps depend on the new view. If it raises, they are
        // skipped, and the highlight, scroll bar and report stay as they were.
        d_->graph->ZoomIn();
        // The selection is now the view, and its highlight and position are hidden.
        d_->selection->hideHighlight();
        d_->syncScrollBar();
        d_->view->report();
    });
}
void cAudioEditor::ZoomRestore() {
    guarded([&] {
        // The same order as in ZoomIn, with the report last so that it follows the change of view.
        d_->graph->ZoomRestore();
        d_->syncScrollBar();
        d_->view->report();
    });
}
void cAudioEditor::ZoomBy(double Factor, std::int32_t AroundTime) {
    // AroundTime is in milliseconds and zoomAround works in frames, so the time is converted
    // first.
    guarded([&] { d_->view->zoomAround(Factor, d_->view->frameAtMs(AroundTime)); });
}
void cAudioEditor::ScrollTo(std::int32_t Time) {
    guarded([&] { d_->view->scrollTo(d_->view->frameAtMs(Time)); });
}
std::int32_t cAudioEditor::ViewStartTime() const {
    // The opposite conversion to that in ScrollTo: the view keeps frames, and hosts get
    // milliseconds.
    return d_->view->msOfFrame(d_->view->firstFrame());
}
std::int32_t cAudioEditor::ViewEndTime() const {
    return d_->view->msOfFrame(d_->view->lastFrame());
}
void cAudioEditor::StartPlay() {
    guarded([&] { d_->playCommands->StartPlay(); });
}
void cAudioEditor::StopPlay() {
    guarded([&] { d_->playCommands->StopPlay(); });
}
std::int32_t cAudioEditor::PositionGet() {
    return guarded([&] { return d_->playCommands->PositionGet(); });
}
std::int32_t cAudioEditor::PositionSet(std::int32_t lPosition) {
    return guarded([&] { return d_->playCommands->PositionSet(lPosition); });
}

// ---- Start-up and shut-down -----------------------------------------------------

std::int32_t cAudioEditor::Init() {
    return guarded([&] { return d_->Init(); });
}

std::int32_t cAudioEditor::DeInit() {
    return guarded([&] { return d_->DeInit(); });
}

// ---- Sound sources and playback -------------------------------------------------

std::int32_t cAudioEditor::OpenFile(const QString& strFile) {
    return guarded([&] { return d_->registry->OpenFile(typelib::fileNameOf(strFile)); });
}

std::int32_t cAudioEditor::Info_Bitrate() const {
    return guarded([&] { return d_->registry->Info_Bitrate(); });
}
std::int32_t cAudioEditor::Info_BitsPerSample() const {
    return guarded([&] { return d_->registry->Info_BitsPerSample(); });
}
std::int16_t cAudioEditor::Info_Channels() const {
    return guarded([&] { return d_->registry->Info_Channels(); });
}
double cAudioEditor::Info_Duration() const {
    return guarded([&] { return d_->registry->Info_Duration(); });
}
std::int32_t cAudioEditor::Info_Samplerate() const {
    return guarded([&] { return d_->registry->Info_Samplerate(); });
}

std::int32_t cAudioEditor::PlayStart(std::int32_t& DeviceIndex) {
    // DeviceIndex is the caller's own variable, so a change made by the engine is seen there.
    return guarded([&] { return d_->engine->PlayStart(DeviceIndex); });
}
std::int32_t cAudioEditor::PlayStop() {
    return guarded([&] { return d_->engine->PlayStop(); });
}
std::int32_t cAudioEditor::PlayPause() {
    return guarded([&] { return d_->engine->PlayPause(); });
}
std::int32_t cAudioEditor::PlayUnPause() {
    return guarded([&] { return d_->engine->PlayUnPause(); });
}
bool cAudioEditor::IsPausedOut() const {
    return guarded([&] { return d_->engine->IsPausedOut(); });
}
// Published to late-bound hosts as DonePlay, a name the events use as well.
bool cAudioEditor::DonePlayQuery() const {
    return guarded([&] { return d_->engine->DonePlay(); });
}
bool cAudioEditor::IsPlaying() const {
    return guarded([&] { return d_->engine->IsPlaying(); });
}

std::int32_t cAudioEditor::NumOfAudioDevices(std::int32_t iInOut) const {
    // Asked without d_, so the answer does not depend on the state of this control.
    return guarded([&] { return DeviceQueries::NumOfAudioDevices(iInOut); });
}

std::int32_t cAudioEditor::GetDetailsDevice(std::int32_t DeviceIndex, std::int32_t iInOut,
                                            std::int32_t& DeviceDetails) const {
    return guarded(
        [&] { return DeviceQueries::GetDetailsDevice(DeviceIndex, iInOut, DeviceDetails); });
}

// ---- Late binding ---------------------------------------------------------------

QVariantMap cAudioEditor::Invoke(int dispId, int kind, const QVariantList& args) {
    // A working copy: by-reference arguments are updated in it and returned under "args", while
    // the caller's list stays unchanged.
    QVariantList io = args;
    QVariantMap reply;
    try {
        const Member* m = findMember(dispId);
        if (!m)
            throw RuntimeError(RuntimeError::NotAvailable,
                               "No member with dispatch id " + std::to_string(dispId));
        // BackgroundColor has kinds 6, so a get (2) or a put (4) passes, while a method call gives
        // 6 & 1 = 0 and is refused.
        if (!(m->kinds & kind))
            sonkara::raise(RuntimeError::WrongArgCount);
        // A put takes its new value and nothing else. Only a surplus is refused here; a missing
        // argument is raised by arg() inside the entry, which knows whether it can do without.
        const std::size_t maxArgs = (kind == DISPATCH_PROPERTYPUT) ? 1 : m->params.size();
        if (static_cast<std::size_t>(io.size()) > maxArgs)
            sonkara::raise(RuntimeError::WrongArgCount);
        // If the call throws, nothing is stored, so a failed reply has no "value" key and a host
        // has to read "error" first.
        reply["value"] = m->invoke(*this, kind, io);
        reply["error"] = 0;
    } catch (const RuntimeError& e) {
        // Conversion failures and entries that skip guarded() arrive as RuntimeError, and so does
        // a member's failure when Invoke itself is called inside another member.
        reply["error"] = e.number();
        reply["description"] = qs(e.description());
        reply["source"] = qs(e.source().empty() ? std::string("Sonkara") : e.source());
    } catch (const cAudioEditorError& e) {
        // A member run through guarded() at the outermost level has already turned its failure
        // into the public type, so this second handler is needed for the same reply.
        reply["error"] = e.number();
        reply["description"] = e.description();
        reply["source"] = e.source().isEmpty() ? QString("Sonkara") : e.source();
    }
    // Set after failures too. The two entries with by-reference arguments write them back only
    // after their call has returned, so a failed call gives the arguments back as they were
    // passed.
    reply["args"] = io;
    return reply;
}

// Built anew from the table on each call, in table order. "kinds" is the sum of the bits, so 6
// marks a property that can be read and written.
QVariantList cAudioEditor::TypeInfo() const {
    QVariantList out;
    for (const auto& m : members())
        out.push_back(QVariantMap{{"dispId", m.dispId},
                                  {"name", QString::fromLatin1(m.name.data(), m.name.size())},
                                  {"kinds", m.kinds},
                                  {"result", varTypeName(m.result)},
                                  {"params", paramList(m.params)}});
    return out;
}

// The counterpart of TypeInfo for events; an event without parameters gets an empty "params" list,
// not a missing key.
QVariantList cAudioEditor::EventInfo() const {
    QVariantList out;
    for (const auto& e : events())
        out.push_back(QVariantMap{{"id", e.id},
                                  {"name", QString::fromLatin1(e.name.data(), e.name.size())},
                                  {"params", paramList(e.params)}});
    return out;
}
