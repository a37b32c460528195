#include "Control/core/cAudioEditor.h"

#include "Control/core/TypeLibrary.h"
#include "Control/graph/cGraph.h"
#include "Control/model/Codes.h"
#include "Control/playback/DeviceQueries.h"
#include "Control/playback/MSubclass.h"
#include "Control/playback/cPlayCommands.h"
#include "Control/playback/cPlaybackEngine.h"
#include "Control/selection/cSelection.h"
#include "Control/sound/DecWAV.h"
#include "Control/sound/EncWAV.h"
#include "Control/sound/cDecoderRegistry.h"
#include "Framework/PropertyBag.h"
#include "Framework/Twips.h"
#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"
#include "Platform/file/AtomicFile.h"
#include "Platform/waveout/WaveTypes.h"
#include "Platform/window/Window.h"

#include <QCoreApplication>
#include <QFile>
#include <QResizeEvent>

namespace sonkara {

using namespace typelib;

namespace {

constexpr double kDesignWidth = 13455;
constexpr double kDesignHeight = 8160;
constexpr fw::OLE_COLOR kDefaultBackground = 0x80000005u;
constexpr fw::OLE_COLOR kDefaultAmplitude = 0x8000000Du;
constexpr fw::OLE_COLOR kDefaultSelection = 0x8000000Du;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Argument conversion for late-bound calls, with the checks of a typed interface.
std::int32_t toLongArg(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? -1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong: {
        bool ok = false;
        const qlonglong x = v.toLongLong(&ok);
        if (!ok)
            sonkara::raise(RuntimeError::Overflow);
        return num::toLong(x);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return num::roundLong(v.toDouble());
    default:
        sonkara::raise(RuntimeError::TypeMismatch);
    }
}

std::uint32_t toColourArg(const QVariant& v) {
    // Colours are 32-bit patterns: system colours have the top bit set.
    bool ok = false;
    const qlonglong x = v.toLongLong(&ok);
    if (!ok || v.typeId() == QMetaType::QString)
        sonkara::raise(RuntimeError::TypeMismatch);
    if (x < INT32_MIN || x > UINT32_MAX)
        sonkara::raise(RuntimeError::Overflow);
    return static_cast<std::uint32_t>(x);
}

QString toStringArg(const QVariant& v) {
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.canConvert<QString>() && v.typeId() != QMetaType::QVariantList)
        return v.toString();
    sonkara::raise(RuntimeError::TypeMismatch);
}

std::string bytesOf(const QByteArray& b) {
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

// A file name as the system takes it: a string in the file system's encoding, the bytes of
// a QByteArray unchanged (names that are not valid text cannot pass through a string).
std::string fileName(const QString& name) {
    return bytesOf(QFile::encodeName(name));
}

std::string toFileNameArg(const QVariant& v) {
    if (v.typeId() == QMetaType::QByteArray)
        return bytesOf(v.toByteArray());
    return fileName(toStringArg(v));
}

const QVariant& arg(const QVariantList& args, qsizetype i) {
    if (i >= args.size())
        sonkara::raise(RuntimeError::ArgumentMissing);
    return args[i];
}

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

} // namespace

} // namespace sonkara

using namespace sonkara;

cAudioEditor::cAudioEditor(QWidget* parent)
    : QWidget(parent), ui_(this), graph_(std::make_unique<cGraph>(static_cast<IEditor&>(*this))),
      registry_(std::make_unique<cDecoderRegistry>()),
      engine_(std::make_unique<cPlaybackEngine>(static_cast<IEditor&>(*this),
                                                static_cast<cCallback&>(*this))),
      selection_(std::make_unique<cSelection>(static_cast<IEditor&>(*this))),
      playCommands_(
          std::make_unique<cPlayCommands>(static_cast<IEditor&>(*this), *registry_, *engine_)) {
    setObjectName("cAudioEditor");
    connectElements();
    hwnd_ = win::RegisterWindow(this);
    registry_->setErrorCallback(
        [this](std::int32_t n, const std::string& text) { raiseError(n, text); });
    registry_->setPlayErrorCallback(
        [this](std::int32_t n, const std::string& text) { raiseErr("", n, text); });
    QFont f("Tahoma");
    f.setPointSizeF(8.25);
    setFont(f);
    initProperties();
    setSizeTwips(kDesignWidth, kDesignHeight);
}

void cAudioEditor::connectElements() {
    // The handlers each element has: picRight takes no release, the right selection image
    // and both selection windows take nothing (their input stops there).
    cSelection* sel = selection_.get();
    connect(ui_.picLeft, &fw::PictureBox::MouseDown, this,
            [sel](auto b, auto sh, auto x, auto y) { sel->picLeft_MouseDown(b, sh, x, y); });
    connect(ui_.picLeft, &fw::PictureBox::MouseMove, this,
            [sel](auto b, auto sh, auto x, auto y) { sel->picLeft_MouseMove(b, sh, x, y); });
    connect(ui_.picLeft, &fw::PictureBox::MouseUp, this,
            [sel](auto b, auto sh, auto x, auto y) { sel->picLeft_MouseUp(b, sh, x, y); });
    connect(
        ui_.picLeftRangeMark, &fw::PictureBox::MouseDown, this,
        [sel](auto b, auto sh, auto x, auto y) { sel->picLeftRangeMark_MouseDown(b, sh, x, y); });
    connect(
        ui_.picLeftRangeMark, &fw::PictureBox::MouseMove, this,
        [sel](auto b, auto sh, auto x, auto y) { sel->picLeftRangeMark_MouseMove(b, sh, x, y); });
    connect(ui_.picLeftRangeMark, &fw::PictureBox::MouseUp, this,
            [sel](auto b, auto sh, auto x, auto y) { sel->picLeftRangeMark_MouseUp(b, sh, x, y); });
    connect(ui_.picRight, &fw::PictureBox::MouseDown, this,
            [sel](auto b, auto sh, auto x, auto y) { sel->picRight_MouseDown(b, sh, x, y); });
    connect(ui_.picRight, &fw::PictureBox::MouseMove, this,
            [sel](auto b, auto sh, auto x, auto y) { sel->picRight_MouseMove(b, sh, x, y); });
    connect(ui_.tmSlider, &fw::Timer::Tick, this, [sel] { sel->tmSlider_Timer(); });
}

cAudioEditor::~cAudioEditor() {
    // A host that forgot DeInit still gets no device left open and no routing that
    // points at a dead object.
    if (attached_)
        DeInit();
    engine_.reset();
    win::UnregisterWindow(hwnd_);
}

// ---- Appearance and layout ------------------------------------------------------

void cAudioEditor::initProperties() {
    // A new control: the defaults, applied exactly as a read of an empty bag applies them.
    ReadProperties({});
}

// Colours are stored as 32-bit integers: a system colour reads as a negative number.
constexpr qint32 stored(fw::OLE_COLOR c) {
    return static_cast<qint32>(c);
}

void cAudioEditor::ReadProperties(const QVariantMap& values) {
    // Each property is applied right after it is read; a value the elements refuse fails
    // the read with the field already stored.
    const fw::PropertyBag bag(values);
    auto colour = [&](const char* key, fw::OLE_COLOR def) {
        return static_cast<fw::OLE_COLOR>(toColourArg(bag.ReadProperty(key, stored(def))));
    };
    state_.BackgroundColor = colour("BackgroundColor", kDefaultBackground);
    ui_.picRight->setBackColor(state_.BackgroundColor);
    ui_.picLeft->setBackColor(state_.BackgroundColor);
    state_.AmplitudeColor = colour("AmplitudeColor", kDefaultAmplitude);
    ui_.picRight->setForeColor(state_.AmplitudeColor);
    ui_.picLeft->setForeColor(state_.AmplitudeColor);
    state_.SelectionColor = colour("SelectionColor", kDefaultSelection);
    ui_.picRightRangeMark->setBackColor(state_.SelectionColor);
    ui_.picLeftRangeMark->setBackColor(state_.SelectionColor);
    state_.BorderStyle = toLongArg(bag.ReadProperty("BorderStyle", qint16{0}));
    ui_.picMain->setBorderStyle(num::toInteger(state_.BorderStyle));
}

QVariantMap cAudioEditor::WriteProperties() const {
    fw::PropertyBag bag;
    bag.WriteProperty("BackgroundColor", stored(state_.BackgroundColor),
                      stored(kDefaultBackground));
    bag.WriteProperty("AmplitudeColor", stored(state_.AmplitudeColor), stored(kDefaultAmplitude));
    bag.WriteProperty("SelectionColor", stored(state_.SelectionColor), stored(kDefaultSelection));
    bag.WriteProperty("BorderStyle", qint32{state_.BorderStyle}, qint32{0});
    return bag.values();
}

void cAudioEditor::setBackgroundColor(uint color) {
    state_.BackgroundColor = color;
    ui_.picRight->setBackColor(color);
    ui_.picLeft->setBackColor(color);
    emit PropertyChanged("BackgroundColor");
}

void cAudioEditor::setAmplitudeColor(uint color) {
    state_.AmplitudeColor = color;
    ui_.picRight->setForeColor(color);
    ui_.picLeft->setForeColor(color);
    emit PropertyChanged("AmplitudeColor");
}

void cAudioEditor::setSelectionColor(uint color) {
    state_.SelectionColor = color;
    ui_.picRightRangeMark->setBackColor(color);
    ui_.picLeftRangeMark->setBackColor(color);
    emit PropertyChanged("SelectionColor");
}

void cAudioEditor::setBorderStyle(int style) {
    state_.BorderStyle = style;
    ui_.picMain->setBorderStyle(num::toInteger(style));
    emit PropertyChanged("BorderStyle");
}

void cAudioEditor::setBorderStyleProperty(BorderStyleValue style) {
    attempt([&] { setBorderStyle(style); });
}

void cAudioEditor::setSizeTwips(double width, double height) {
    widthTwips_ = width;
    resize(fw::twipsToPixelLength(width), fw::twipsToPixelLength(height));
    applyLayout();
}

double cAudioEditor::heightTwips() const {
    return ui_.picMain->Height() + 100;
}

void cAudioEditor::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A host that sizes the control in pixels sets its width; twips set through
    // setSizeTwips are kept exactly while the pixel width agrees with them.
    if (fw::twipsToPixelLength(widthTwips_) != width())
        widthTwips_ = fw::pixelsToTwips(width());
    applyLayout();
}

void cAudioEditor::applyLayout() {
    if (inResize_)
        return;
    inResize_ = true;
    // The height follows picMain, whatever the host asks for; the widths follow the host.
    setFixedHeight(fw::twipsToPixelLength(ui_.picMain->Height() + 100));
    ui_.picMain->setWidth(widthTwips_);
    ui_.picRight->setWidth(widthTwips_);
    ui_.picLeft->setWidth(widthTwips_);
    inResize_ = false;
}

void cAudioEditor::setControlPointer(fw::MousePointer pointer) {
    switch (pointer) {
    case fw::MousePointer::Hourglass:
        setCursor(Qt::WaitCursor);
        break;
    case fw::MousePointer::SizeWE:
        setCursor(Qt::SizeHorCursor);
        break;
    case fw::MousePointer::Arrow:
    case fw::MousePointer::Default:
        unsetCursor();
        break;
    }
}

// ---- Members --------------------------------------------------------------------

QString cAudioEditor::ErrorTextOut(std::int32_t lErrNum) const {
    return qs(sonkara::ErrorTextOut(lErrNum));
}

std::int32_t cAudioEditor::OpenGraph(const QString& sFileName) {
    return graph_->OpenGraph(fileName(sFileName));
}

QString cAudioEditor::GetSecondsAsTimeString(std::int32_t Seconds) const {
    return qs(sonkara::GetSecondsAsTimeString(Seconds));
}

std::int32_t cAudioEditor::SaveSelection() {
    // The target is the format of the file shown.
    const cSaveJob::Request request{state_.GraphSampleRate,
                                    num::toInteger(state_.GraphChannels),
                                    num::toInteger(state_.GraphBitsPerSample),
                                    state_.SaveFrom,
                                    state_.SaveLength,
                                    state_.Destination,
                                    static_cast<std::uint16_t>(state_.GraphFormatTag)};
    // The save yields to the host, and a host may call Init there, which makes a new
    // encoder: the one this save writes through lives until the save ends.
    const std::shared_ptr<EncWAV> encoder = Encoder;
    return cSaveJob::Run(registry_->CurrentSource(), encoder.get(), *this, request,
                         state_.CancelRequested, state_.SaveRunning, *this);
}

void cAudioEditor::yieldToHost() {
    QCoreApplication::processEvents();
}

void cAudioEditor::ZoomIn() {
    graph_->ZoomIn();
}
void cAudioEditor::ZoomRestore() {
    graph_->ZoomRestore();
}
void cAudioEditor::StartPlay() {
    playCommands_->StartPlay();
}
void cAudioEditor::StopPlay() {
    playCommands_->StopPlay();
}
std::int32_t cAudioEditor::PositionGet() {
    return playCommands_->PositionGet();
}
std::int32_t cAudioEditor::PositionSet(std::int32_t lPosition) {
    return playCommands_->PositionSet(lPosition);
}
double cAudioEditor::heardMs() {
    return engine_->heardMs();
}
void cAudioEditor::reportSelection() {
    selection_->ReportSelection();
}

// ---- Start-up and shut-down -----------------------------------------------------

void cAudioEditor::CreateEncoder() {
    attempt([&] { Encoder = std::make_shared<EncWAV>(); });
    attempt([&] {
        if (Encoder)
            Encoder->SetWriteWAVHeader(true);
    });
}

std::int32_t cAudioEditor::Init() {
    try {
        // A control that is not wired has no playback; a second Init (which fails at the
        // routing) must not declare a running one finished.
        if (!attached_)
            state_.PlayDone = true;
        state_.WindowHandle = static_cast<std::int32_t>(hwnd_);
        auto* sink = static_cast<ISubclass*>(this);
        MSubclass::AttachMessage(sink, hwnd_, static_cast<std::int32_t>(mm::MM_WOM_DONE));
        attached_ = true;
        MSubclass::AttachMessage(sink, hwnd_, static_cast<std::int32_t>(mm::MM_WOM_CLOSE));
        CreateEncoder();
        registry_->AddDecoder(std::make_unique<DecWAV>());
        graph_->ClearGraph();
        ui_.picLeftRangeMark->setWidth(ui_.picLeft->Width());
        ui_.picRightRangeMark->setWidth(ui_.picLeft->Width());
        return 0;
    } catch (const RuntimeError& e) {
        raiseError(e.number(), "FunInit:" + e.description());
        return e.number();
    }
}

std::int32_t cAudioEditor::DeInit() {
    // Stops playback and closes the device now: once the routing is gone its remaining
    // notices would never reach the engine.
    engine_->shutDown();
    auto* sink = static_cast<ISubclass*>(this);
    MSubclass::DetachMessage(sink, hwnd_, static_cast<std::int32_t>(mm::MM_WOM_DONE));
    MSubclass::DetachMessage(sink, hwnd_, static_cast<std::int32_t>(mm::MM_WOM_CLOSE));
    attached_ = false;
    graph_->closeGraphFile();
    registry_->ClearCurrentSource();
    return 0;
}

std::intptr_t cAudioEditor::WindowProc(win::HWND hWnd, std::int32_t iMsg, std::intptr_t wParam,
                                       std::intptr_t lParam) {
    if (iMsg == static_cast<std::int32_t>(mm::MM_WOM_DONE) ||
        iMsg == static_cast<std::int32_t>(mm::MM_WOM_CLOSE))
        attempt([&] { engine_->WindowProcOut(hWnd, iMsg, wParam, lParam); });
    return 0;
}

// ---- Sound sources and playback -------------------------------------------------

cSoundSTRM* cAudioEditor::currentSource() {
    return registry_->CurrentSource();
}

std::uint64_t cAudioEditor::sourceOpening() {
    return registry_->Opening();
}

std::int32_t cAudioEditor::OpenFile(const QString& strFile) {
    return registry_->OpenFile(fileName(strFile));
}

void cAudioEditor::setDestination(const QString& path) {
    state_.Destination = fileName(path);
}

std::int32_t cAudioEditor::Info_Bitrate() const {
    return registry_->Info_Bitrate();
}
std::int32_t cAudioEditor::Info_BitsPerSample() const {
    return registry_->Info_BitsPerSample();
}
std::int16_t cAudioEditor::Info_Channels() const {
    return registry_->Info_Channels();
}
double cAudioEditor::Info_Duration() const {
    return registry_->Info_Duration();
}
std::int32_t cAudioEditor::Info_Samplerate() const {
    return registry_->Info_Samplerate();
}

std::int32_t cAudioEditor::PlayStart(std::int32_t& DeviceIndex) {
    return engine_->PlayStart(DeviceIndex);
}
std::int32_t cAudioEditor::PlayStop() {
    return engine_->PlayStop();
}
std::int32_t cAudioEditor::PlayPause() {
    return engine_->PlayPause();
}
std::int32_t cAudioEditor::PlayUnPause() {
    return engine_->PlayUnPause();
}
bool cAudioEditor::IsPausedOut() const {
    return engine_->IsPausedOut();
}
bool cAudioEditor::DonePlayQuery() const {
    return engine_->DonePlay();
}
bool cAudioEditor::IsPlaying() const {
    return engine_->IsPlaying();
}

std::int32_t cAudioEditor::NumOfAudioDevices(std::int32_t iInOut) const {
    return DeviceQueries::NumOfAudioDevices(iInOut);
}

std::int32_t cAudioEditor::GetDetailsDevice(std::int32_t DeviceIndex, std::int32_t iInOut,
                                            std::int32_t& DeviceDetails) const {
    return DeviceQueries::GetDetailsDevice(DeviceIndex, iInOut, DeviceDetails);
}

// ---- Events ---------------------------------------------------------------------

void cAudioEditor::raiseFileInfo(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                                 std::int32_t e) {
    emit FileInfo(a, b, c, d, e);
    emit EventRaised(eventid::FileInfo, "FileInfo", {a, b, c, d, e});
}

void cAudioEditor::raiseSelectedPosition(std::int32_t a, std::int32_t b, std::int32_t c,
                                         std::int32_t d) {
    emit SelectedPosition(a, b, c, d);
    emit EventRaised(eventid::SelectedPosition, "SelectedPosition", {a, b, c, d});
}

void cAudioEditor::raiseProgress(std::int32_t p) {
    emit Progress(p);
    emit EventRaised(eventid::Progress, "Progress", {p});
}

void cAudioEditor::raiseDone() {
    emit Done();
    emit EventRaised(eventid::Done, "Done", {});
}

void cAudioEditor::raiseAborted() {
    emit Aborted();
    emit EventRaised(eventid::Aborted, "Aborted", {});
}

void cAudioEditor::raiseError(std::int32_t n, const std::string& text) {
    emit Error(n, qs(text));
    emit EventRaised(eventid::Error, "Error", {n, qs(text)});
}

void cAudioEditor::raiseDonePlay() {
    emit DonePlay();
    emit EventRaised(eventid::DonePlay, "DonePlay", {});
}

void cAudioEditor::raiseErr(const std::string& fn, std::int32_t n, const std::string& text) {
    // By-reference parameters refer to copies: what a handler changes is ignored.
    QString a = qs(fn), c = qs(text);
    int b = n;
    emit Err(a, b, c);
    emit EventRaised(eventid::Err, "Err", {qs(fn), n, qs(text)});
}

// ---- Late binding ---------------------------------------------------------------

QVariantMap cAudioEditor::Invoke(int dispId, int kind, const QVariantList& args) {
    QVariantList io = args;
    QVariantMap reply;
    try {
        reply["value"] = invokeMember(dispId, kind, io);
        reply["error"] = 0;
    } catch (const RuntimeError& e) {
        reply["error"] = e.number();
        reply["description"] = qs(e.description());
        reply["source"] = qs(e.source().empty() ? std::string("Sonkara") : e.source());
    }
    reply["args"] = io;
    return reply;
}

QVariant cAudioEditor::invokeMember(std::int32_t dispId, int kind, QVariantList& args) {
    const Member* m = findMember(dispId);
    if (!m)
        throw RuntimeError(RuntimeError::NotAvailable,
                           "No member with dispatch id " + std::to_string(dispId));
    if (!(m->kinds & kind))
        sonkara::raise(RuntimeError::WrongArgCount);
    const std::size_t maxArgs = (kind == DISPATCH_PROPERTYPUT) ? 1 : m->params.size();
    if (static_cast<std::size_t>(args.size()) > maxArgs)
        sonkara::raise(RuntimeError::WrongArgCount);

    switch (dispId) {
    case dispid::ErrorTextOut:
        return ErrorTextOut(toLongArg(arg(args, 0)));
    case dispid::Init:
        return Init();
    case dispid::DeInit:
        return DeInit();
    case dispid::OpenFile:
        return registry_->OpenFile(toFileNameArg(arg(args, 0)));
    case dispid::Info_Bitrate:
        return Info_Bitrate();
    case dispid::Info_BitsPerSample:
        return Info_BitsPerSample();
    case dispid::Info_Channels:
        return Info_Channels();
    case dispid::Info_Duration:
        return Info_Duration();
    case dispid::Info_Samplerate:
        return Info_Samplerate();
    case dispid::PlayStart: {
        // DeviceIndex is optional and passed by reference.
        std::int32_t device = args.isEmpty() ? -1 : toLongArg(args[0]);
        const std::int32_t r = PlayStart(device);
        if (!args.isEmpty())
            args[0] = device;
        return r;
    }
    case dispid::PlayStop:
        return PlayStop();
    case dispid::ZoomIn:
        ZoomIn();
        return {};
    case dispid::ZoomRestore:
        ZoomRestore();
        return {};
    case dispid::StartPlay:
        StartPlay();
        return {};
    case dispid::StopPlay:
        StopPlay();
        return {};
    case dispid::SaveFrom:
        setSaveFrom(toLongArg(arg(args, 0)));
        return {};
    case dispid::SaveLength:
        setSaveLength(toLongArg(arg(args, 0)));
        return {};
    case dispid::Destination:
        state_.Destination = toFileNameArg(arg(args, 0));
        return {};
    case dispid::Cancel:
        Cancel();
        return {};
    case dispid::SaveSelection:
        return SaveSelection();
    case dispid::PositionGet:
        return PositionGet();
    case dispid::PositionSet:
        return PositionSet(toLongArg(arg(args, 0)));
    case dispid::NumOfAudioDevices:
        return NumOfAudioDevices(toLongArg(arg(args, 0)));
    case dispid::GetDetailsDevice: {
        std::int32_t details = toLongArg(arg(args, 2));
        const std::int32_t r =
            GetDetailsDevice(toLongArg(arg(args, 0)), toLongArg(arg(args, 1)), details);
        args[2] = details;
        return r;
    }
    case dispid::PlayPause:
        return PlayPause();
    case dispid::PlayUnPause:
        return PlayUnPause();
    case dispid::IsPausedOut:
        return IsPausedOut();
    case dispid::DonePlay:
        return DonePlayQuery();
    case dispid::IsPlaying:
        return IsPlaying();
    case dispid::OpenGraph:
        return graph_->OpenGraph(toFileNameArg(arg(args, 0)));
    case dispid::GetSecondsAsTimeString:
        return GetSecondsAsTimeString(toLongArg(arg(args, 0)));
    case dispid::BackgroundColor:
        if (kind == DISPATCH_PROPERTYPUT) {
            setBackgroundColor(toColourArg(arg(args, 0)));
            return {};
        }
        return BackgroundColor();
    case dispid::AmplitudeColor:
        if (kind == DISPATCH_PROPERTYPUT) {
            setAmplitudeColor(toColourArg(arg(args, 0)));
            return {};
        }
        return AmplitudeColor();
    case dispid::SelectionColor:
        if (kind == DISPATCH_PROPERTYPUT) {
            setSelectionColor(toColourArg(arg(args, 0)));
            return {};
        }
        return SelectionColor();
    case dispid::BorderStyle:
        if (kind == DISPATCH_PROPERTYPUT) {
            setBorderStyle(toLongArg(arg(args, 0)));
            return {};
        }
        return BorderStyle();
    default:
        break;
    }
    throw RuntimeError(RuntimeError::NotAvailable,
                       std::string(m->name) + " is not available in this build");
}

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

QVariantList cAudioEditor::EventInfo() const {
    QVariantList out;
    for (const auto& e : events())
        out.push_back(QVariantMap{{"id", e.id},
                                  {"name", QString::fromLatin1(e.name.data(), e.name.size())},
                                  {"params", paramList(e.params)}});
    return out;
}
