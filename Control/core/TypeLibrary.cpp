/*
 * Holds the tables that describe the control to late-bound callers and, for members, also run
 * them. cAudioEditor::Invoke looks up an entry by id, checks kind and argument count against it,
 * then calls its `invoke` pointer, which converts the arguments and calls the control. Plain
 * entries use the call, call1 and property templates; the others use a lambda. The tables are
 * constant, so lookups share no changing state. A parameter's listed type is only a description:
 * the entry itself picks the conversion, so the two have to be kept in step by hand.
 */
#include "Control/core/TypeLibrary.h"

#include "Control/core/Arguments.h"
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/graph/cGraph.h"
#include "Control/sound/cDecoderRegistry.h"

#include <algorithm>
#include <cctype>
#include <type_traits>

namespace sonkara::typelib {

namespace {

using V = VarType;
// The kinds are single bits, so one entry can answer several: G | P is 2 + 4 = 6, and Invoke tests
// the kind asked for with &.
constexpr int M = DISPATCH_METHOD;
constexpr int G = DISPATCH_PROPERTYGET;
constexpr int P = DISPATCH_PROPERTYPUT;

// Member and Event keep only a span over these arrays, so the arrays must have static storage.
// Their length matters too: Invoke takes it as the largest argument count of a method or a get.
constexpr Param kErrNum[] = {{"lErrNum", V::Long}};
// By reference, optional, default -1. PlayStart's entry writes the same -1 itself and does not
// read it from here, so both have to change together.
constexpr Param kDeviceIndex[] = {{"DeviceIndex", V::Long, true, true, -1}};
constexpr Param kPosition[] = {{"lPosition", V::Long}};
constexpr Param kSeconds[] = {{"Seconds", V::Long}};
// The last parameter carries a result back but is not optional: the caller has to pass a number in
// its place.
constexpr Param kDetails[] = {
    {"DeviceIndex", V::Long}, {"iInOut", V::Enum}, {"DeviceDetails", V::Long, true}};
constexpr Param kInOut[] = {{"iInOut", V::Enum}};
constexpr Param kColour[] = {{"Value", V::Colour}};
constexpr Param kBorder[] = {{"Value", V::Enum}};
constexpr Param kLong[] = {{"Value", V::Long}};
constexpr Param kString[] = {{"Value", V::String}};
constexpr Param kStrFile[] = {{"strFile", V::String}};
constexpr Param kFileName[] = {{"sFileName", V::String}};
constexpr Param kZoomBy[] = {{"Factor", V::Double}, {"AroundTime", V::Long}};
constexpr Param kTime[] = {{"Time", V::Long}};

// An empty span has size 0, so Invoke refuses any argument to a method or a get that lists its
// parameters this way.
constexpr std::span<const Param> none() {
    return {};
}

using C = cAudioEditor;
using A = QVariantList;

// The result of a call as the reply's value: empty for a member that returns nothing.
template <typename Call> QVariant resultOf(Call&& call) {
    // The choice has to be made at compile time: a void result cannot initialise a QVariant, so
    // the other branch would not compile for such a member.
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        return {};
    } else {
        return call();
    }
}

// A member without arguments.
template <auto Fn> QVariant call(C& c, int, A&) {
    return resultOf([&] { return (c.*Fn)(); });
}

// A member of one argument, converted by `Convert`.
template <auto Fn, auto Convert> QVariant call1(C& c, int, A& a) {
    // The argument is fetched and converted before the member is entered, so a bad one raises
    // without touching the control. Text passed to PositionSet, for example, ends in TypeMismatch
    // here.
    return resultOf([&] { return (c.*Fn)(Convert(arg(a, 0))); });
}

// A property that is read and written: `Get` answers a get, `Put` takes a put's value.
template <auto Get, auto Put, auto Convert> QVariant property(C& c, int kind, A& a) {
    // A put without a value is not caught by Invoke, which only refuses too many arguments; arg()
    // inside call1 raises ArgumentMissing for it.
    if (kind == P)
        return call1<Put, Convert>(c, kind, a);
    return (c.*Get)();
}

// In the interface's order.
constexpr Member kMembers[] = {
    {dispid::Info_Bitrate, "Info_Bitrate", G, V::Long, none(), call<&C::Info_Bitrate>},
    {dispid::Info_BitsPerSample, "Info_BitsPerSample", G, V::Long, none(),
     call<&C::Info_BitsPerSample>},
    {dispid::Info_Channels, "Info_Channels", G, V::Integer, none(), call<&C::Info_Channels>},
    {dispid::Info_Duration, "Info_Duration", G, V::Double, none(), call<&C::Info_Duration>},
    {dispid::Info_Samplerate, "Info_Samplerate", G, V::Long, none(), call<&C::Info_Samplerate>},
    {dispid::ErrorTextOut, "ErrorTextOut", M, V::String, kErrNum,
     call1<&C::ErrorTextOut, toLongArg>},
    {dispid::PlayPause, "PlayPause", M, V::Long, none(), call<&C::PlayPause>},
    {dispid::PlayUnPause, "PlayUnPause", M, V::Long, none(), call<&C::PlayUnPause>},
    {dispid::IsPausedOut, "IsPausedOut", M, V::Boolean, none(), call<&C::IsPausedOut>},
    {dispid::DonePlay, "DonePlay", M, V::Boolean, none(), call<&C::DonePlayQuery>},
    {dispid::Init, "Init", M, V::Long, none(), call<&C::Init>},
    {dispid::DeInit, "DeInit", M, V::Long, none(), call<&C::DeInit>},
    {dispid::PlayStop, "PlayStop", M, V::Long, none(), call<&C::PlayStop>},
    {dispid::PlayStart, "PlayStart", M, V::Long, kDeviceIndex,
     [](C& c, int, A& a) -> QVariant {
         // DeviceIndex is optional and passed by reference.
         std::int32_t device = a.isEmpty() ? -1 : toLongArg(a[0]);
         // `device` is a local that PlayStart takes by reference and may change, so it is written
         // back into the list afterwards. With an empty list there is no slot to write to, and the
         // value is dropped. If PlayStart throws, the caller's argument stays as it was.
         const std::int32_t r = c.PlayStart(device);
         if (!a.isEmpty())
             a[0] = device;
         return r;
     }},
    {dispid::PositionGet, "PositionGet", M, V::Long, none(), call<&C::PositionGet>},
    {dispid::PositionSet, "PositionSet", M, V::Long, kPosition, call1<&C::PositionSet, toLongArg>},
    {dispid::GetSecondsAsTimeString, "GetSecondsAsTimeString", M, V::String, kSeconds,
     call1<&C::GetSecondsAsTimeString, toLongArg>},
    {dispid::IsPlaying, "IsPlaying", M, V::Boolean, none(), call<&C::IsPlaying>},
    {dispid::GetDetailsDevice, "GetDetailsDevice", M, V::Long, kDetails,
     [](C& c, int, A& a) -> QVariant {
         // Reading argument 2 first proves that the list has three elements, which the write to
         // a[2] below relies on. A shorter list raises ArgumentMissing before any device is asked.
         std::int32_t details = toLongArg(arg(a, 2));
         const std::int32_t r =
             c.GetDetailsDevice(toLongArg(arg(a, 0)), toLongArg(arg(a, 1)), details);
         a[2] = details;
         return r;
     }},
    {dispid::NumOfAudioDevices, "NumOfAudioDevices", M, V::Long, kInOut,
     call1<&C::NumOfAudioDevices, toLongArg>},
    {dispid::BackgroundColor, "BackgroundColor", G | P, V::Colour, kColour,
     property<&C::BackgroundColor, &C::setBackgroundColor, toColourArg>},
    {dispid::AmplitudeColor, "AmplitudeColor", G | P, V::Colour, kColour,
     property<&C::AmplitudeColor, &C::setAmplitudeColor, toColourArg>},
    {dispid::SelectionColor, "SelectionColor", G | P, V::Colour, kColour,
     property<&C::SelectionColor, &C::setSelectionColor, toColourArg>},
    {dispid::BorderStyle, "BorderStyle", G | P, V::Enum, kBorder,
     property<&C::BorderStyle, &C::setBorderStyle, toLongArg>},
    {dispid::SaveFrom, "SaveFrom", P, V::Empty, kLong, call1<&C::setSaveFrom, toLongArg>},
    {dispid::SaveLength, "SaveLength", P, V::Empty, kLong, call1<&C::setSaveLength, toLongArg>},
    {dispid::OpenFile, "OpenFile", M, V::Long, kStrFile,
     [](C& c, int, A& a) -> QVariant {
         // Goes to the registry directly because cAudioEditor::OpenFile takes a QString, which
         // could not carry the raw bytes of a QByteArray name. This path does not pass through
         // that member's guarded(), so a RuntimeError reaches Invoke unchanged.
         return cAudioEditorPrivate::of(c).registry->OpenFile(toFileNameArg(arg(a, 0)));
     }},
    {dispid::Destination, "Destination", P, V::Empty, kString,
     [](C& c, int, A& a) -> QVariant {
         // Written straight to the record for the same reason as in OpenFile: setDestination takes
         // a QString and would lose a name that is not valid text.
         cAudioEditorPrivate::of(c).record.Destination = toFileNameArg(arg(a, 0));
         return {};
     }},
    {dispid::Cancel, "Cancel", M, V::Variant, none(), call<&C::Cancel>},
    {dispid::SaveSelection, "SaveSelection", M, V::Long, none(), call<&C::SaveSelection>},
    {dispid::OpenGraph, "OpenGraph", M, V::Long, kFileName,
     [](C& c, int, A& a) -> QVariant {
         // Again past the QString member, so that a name given as bytes arrives unchanged.
         return cAudioEditorPrivate::of(c).graph->OpenGraph(toFileNameArg(arg(a, 0)));
     }},
    {dispid::StartPlay, "StartPlay", M, V::Variant, none(), call<&C::StartPlay>},
    {dispid::StopPlay, "StopPlay", M, V::Variant, none(), call<&C::StopPlay>},
    {dispid::ZoomIn, "ZoomIn", M, V::Variant, none(), call<&C::ZoomIn>},
    {dispid::ZoomRestore, "ZoomRestore", M, V::Variant, none(), call<&C::ZoomRestore>},
    {dispid::GraphFormatTag, "GraphFormatTag", G, V::Long, none(), call<&C::GraphFormatTag>},
    {dispid::DrawStyle, "DrawStyle", G | P, V::Enum, kBorder,
     property<&C::DrawStyle, &C::setDrawStyle, toLongArg>},
    {dispid::DrawPending, "DrawPending", G, V::Boolean, none(), call<&C::DrawPending>},
    {dispid::SaveFromSample, "SaveFromSample", G | P, V::Long, kLong,
     property<&C::SaveFromSample, &C::setSaveFromSample, toLongArg>},
    {dispid::SaveSampleCount, "SaveSampleCount", G | P, V::Long, kLong,
     property<&C::SaveSampleCount, &C::setSaveSampleCount, toLongArg>},
    {dispid::SaveFormat, "SaveFormat", G | P, V::Long, kLong,
     property<&C::SaveFormat, &C::setSaveFormat, toLongArg>},
    {dispid::ZoomBy, "ZoomBy", M, V::Variant, kZoomBy,
     [](C& c, int, A& a) -> QVariant {
         // Both arguments are converted before ZoomBy is entered, so a bad time cannot leave a
         // zoom half applied. ZoomBy returns nothing, hence the empty value below.
         c.ZoomBy(toDoubleArg(arg(a, 0)), toLongArg(arg(a, 1)));
         return {};
     }},
    {dispid::ScrollTo, "ScrollTo", M, V::Variant, kTime, call1<&C::ScrollTo, toLongArg>},
    {dispid::ViewStartTime, "ViewStartTime", G, V::Long, none(), call<&C::ViewStartTime>},
    {dispid::ViewEndTime, "ViewEndTime", G, V::Long, none(), call<&C::ViewEndTime>},
};

// The event tables are descriptions only: an Event has no invoke pointer, so changing a list here
// alters what EventInfo() reports and not how an event is raised.
constexpr Param kFileInfo[] = {{"lSamples", V::Long},
                               {"lBitsPerSec", V::Long},
                               {"lChannels", V::Long},
                               {"lTotalLength", V::Long},
                               {"lTotalSamples", V::Long}};
constexpr Param kSelected[] = {{"lSamplesBeginning", V::Long},
                               {"lSamplesEnd", V::Long},
                               {"lTimeBeginning", V::Long},
                               {"lTimeEnd", V::Long}};
constexpr Param kProgress[] = {{"lPercent", V::Long}};
constexpr Param kView[] = {{"lFirstSample", V::Long},
                           {"lLastSample", V::Long},
                           {"lFirstTime", V::Long},
                           {"lLastTime", V::Long}};
constexpr Param kError[] = {{"lErrNum", V::Long}, {"sErrDescription", V::String}};
// All three are listed as by reference, unlike the parameters of Error above.
constexpr Param kErr[] = {{"FunctionName", V::String, true},
                          {"ErrorNumber", V::Long, true},
                          {"ErrorDecription", V::String, true}};

// DonePlay is the name of an event here and of a member above. The ids do not clash, because
// members and events are looked up in separate tables.
constexpr Event kEvents[] = {
    {eventid::FileInfo, "FileInfo", kFileInfo},
    {eventid::SelectedPosition, "SelectedPosition", kSelected},
    {eventid::Progress, "Progress", kProgress},
    {eventid::Done, "Done", none()},
    {eventid::Aborted, "Aborted", none()},
    {eventid::Error, "Error", kError},
    {eventid::DonePlay, "DonePlay", none()},
    {eventid::Err, "Err", kErr},
    {eventid::ViewChanged, "ViewChanged", kView},
};

// A flat list in which the enumeration's name is repeated on each row, so values of different
// enumerations may coincide. The nonzero eTagsMode values are single bits, from 65536 (1 << 16) to
// 16777216 (1 << 24), and can be combined with |.
constexpr EnumValue kEnums[] = {
    {"BorderStyle", "StyleNone", 0},
    {"BorderStyle", "StyleFixed", 1},
    {"DrawStyle", "StyleClassic", 0},
    {"DrawStyle", "StylePeaks", 1},
    {"InOut", "AUDIOIN", 1},
    {"InOut", "AUDIOOUT", 2},
    {"EMsgResponse", "emrConsume", 0},
    {"EMsgResponse", "emrPostProcess", 1},
    {"EMsgResponse", "emrPreprocess", 2},
    {"eRecordTo", "RECORD_TO_WAV", 1},
    {"eRecordTo", "RECORD_TO_MP3", 2},
    {"eRecordTo", "RECORD_TO_WMA", 3},
    {"eRecordTo", "RECORD_TO_OGG", 4},
    {"eRecordTo", "RECORD_TO_APE", 5},
    {"eTagsMode", "ACM_ALL", 0},
    {"eTagsMode", "ACM_WFORMATTAG", 65536},
    {"eTagsMode", "ACM_NCHANNELS", 131072},
    {"eTagsMode", "ACM_NSAMPLESPERSEC", 262144},
    {"eTagsMode", "ACM_WBITSPERSAMPLE", 524288},
    {"eTagsMode", "ACM_CONVERT", 1048576},
    {"eTagsMode", "ACM_SUGGEST", 2097152},
    {"eTagsMode", "ACM_HARDWARE", 4194304},
    {"eTagsMode", "ACM_INPUT", 8388608},
    {"eTagsMode", "ACM_OUTPUT", 16777216},
};

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal is given no end for `b` and would read past
    // a shorter one. The casts are needed because std::tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// A view of the static table and not a copy, so the span and pointers into it stay valid while the
// library is loaded.
std::span<const Member> members() {
    return kMembers;
}
std::span<const Event> events() {
    return kEvents;
}
std::span<const EnumValue> enumerations() {
    return kEnums;
}

// Linear search in which the first match wins, so a second entry with the same id would never be
// reached. 0x60030014 gives PlayPause; an unknown id gives nullptr, which the caller has to test.
const Member* findMember(std::int32_t dispId) {
    for (const auto& m : kMembers)
        if (m.dispId == dispId)
            return &m;
    return nullptr;
}

// "playpause" finds PlayPause. An empty name matches nothing, since its size differs from that of
// every entry.
const Member* findMember(std::string_view name) {
    for (const auto& m : kMembers)
        if (equalsNoCase(m.name, name))
            return &m;
    return nullptr;
}

// Searches the events only, so passing a member's dispatch id gives nullptr.
const Event* findEvent(std::int32_t id) {
    for (const auto& e : kEvents)
        if (e.id == id)
            return &e;
    return nullptr;
}

} // namespace sonkara::typelib
