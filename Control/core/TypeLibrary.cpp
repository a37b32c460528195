#include "Control/core/TypeLibrary.h"

#include <algorithm>
#include <cctype>

namespace sonkara::typelib {

namespace {

using V = VarType;
constexpr int M = DISPATCH_METHOD;
constexpr int G = DISPATCH_PROPERTYGET;
constexpr int P = DISPATCH_PROPERTYPUT;

constexpr Param kErrNum[] = {{"lErrNum", V::Long}};
constexpr Param kDeviceIndex[] = {{"DeviceIndex", V::Long, true, true, -1}};
constexpr Param kPosition[] = {{"lPosition", V::Long}};
constexpr Param kSeconds[] = {{"Seconds", V::Long}};
constexpr Param kDetails[] = {
    {"DeviceIndex", V::Long}, {"iInOut", V::Enum}, {"DeviceDetails", V::Long, true}};
constexpr Param kInOut[] = {{"iInOut", V::Enum}};
constexpr Param kColour[] = {{"Value", V::Colour}};
constexpr Param kBorder[] = {{"Value", V::Enum}};
constexpr Param kLong[] = {{"Value", V::Long}};
constexpr Param kString[] = {{"Value", V::String}};
constexpr Param kStrFile[] = {{"strFile", V::String}};
constexpr Param kFileName[] = {{"sFileName", V::String}};

constexpr std::span<const Param> none() {
    return {};
}

// In the interface's order.
constexpr Member kMembers[] = {
    {dispid::Info_Bitrate, "Info_Bitrate", G, V::Long, none()},
    {dispid::Info_BitsPerSample, "Info_BitsPerSample", G, V::Long, none()},
    {dispid::Info_Channels, "Info_Channels", G, V::Integer, none()},
    {dispid::Info_Duration, "Info_Duration", G, V::Double, none()},
    {dispid::Info_Samplerate, "Info_Samplerate", G, V::Long, none()},
    {dispid::ErrorTextOut, "ErrorTextOut", M, V::String, kErrNum},
    {dispid::PlayPause, "PlayPause", M, V::Long, none()},
    {dispid::PlayUnPause, "PlayUnPause", M, V::Long, none()},
    {dispid::IsPausedOut, "IsPausedOut", M, V::Boolean, none()},
    {dispid::DonePlay, "DonePlay", M, V::Boolean, none()},
    {dispid::Init, "Init", M, V::Long, none()},
    {dispid::DeInit, "DeInit", M, V::Long, none()},
    {dispid::PlayStop, "PlayStop", M, V::Long, none()},
    {dispid::PlayStart, "PlayStart", M, V::Long, kDeviceIndex},
    {dispid::PositionGet, "PositionGet", M, V::Long, none()},
    {dispid::PositionSet, "PositionSet", M, V::Long, kPosition},
    {dispid::GetSecondsAsTimeString, "GetSecondsAsTimeString", M, V::String, kSeconds},
    {dispid::IsPlaying, "IsPlaying", M, V::Boolean, none()},
    {dispid::GetDetailsDevice, "GetDetailsDevice", M, V::Long, kDetails},
    {dispid::NumOfAudioDevices, "NumOfAudioDevices", M, V::Long, kInOut},
    {dispid::BackgroundColor, "BackgroundColor", G | P, V::Colour, kColour},
    {dispid::AmplitudeColor, "AmplitudeColor", G | P, V::Colour, kColour},
    {dispid::SelectionColor, "SelectionColor", G | P, V::Colour, kColour},
    {dispid::BorderStyle, "BorderStyle", G | P, V::Enum, kBorder},
    {dispid::SaveFrom, "SaveFrom", P, V::Empty, kLong},
    {dispid::SaveLength, "SaveLength", P, V::Empty, kLong},
    {dispid::OpenFile, "OpenFile", M, V::Long, kStrFile},
    {dispid::Destination, "Destination", P, V::Empty, kString},
    {dispid::Cancel, "Cancel", M, V::Variant, none()},
    {dispid::SaveSelection, "SaveSelection", M, V::Long, none()},
    {dispid::OpenGraph, "OpenGraph", M, V::Long, kFileName},
    {dispid::StartPlay, "StartPlay", M, V::Variant, none()},
    {dispid::StopPlay, "StopPlay", M, V::Variant, none()},
    {dispid::ZoomIn, "ZoomIn", M, V::Variant, none()},
    {dispid::ZoomRestore, "ZoomRestore", M, V::Variant, none()},
};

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
constexpr Param kError[] = {{"lErrNum", V::Long}, {"sErrDescription", V::String}};
constexpr Param kErr[] = {{"FunctionName", V::String, true},
                          {"ErrorNumber", V::Long, true},
                          {"ErrorDecription", V::String, true}};

constexpr Event kEvents[] = {
    {eventid::FileInfo, "FileInfo", kFileInfo},
    {eventid::SelectedPosition, "SelectedPosition", kSelected},
    {eventid::Progress, "Progress", kProgress},
    {eventid::Done, "Done", none()},
    {eventid::Aborted, "Aborted", none()},
    {eventid::Error, "Error", kError},
    {eventid::DonePlay, "DonePlay", none()},
    {eventid::Err, "Err", kErr},
};

constexpr EnumValue kEnums[] = {
    {"BorderStyle", "StyleNone", 0},
    {"BorderStyle", "StyleFixed", 1},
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
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::span<const Member> members() {
    return kMembers;
}
std::span<const Event> events() {
    return kEvents;
}
std::span<const EnumValue> enumerations() {
    return kEnums;
}

const Member* findMember(std::int32_t dispId) {
    for (const auto& m : kMembers)
        if (m.dispId == dispId)
            return &m;
    return nullptr;
}

const Member* findMember(std::string_view name) {
    for (const auto& m : kMembers)
        if (equalsNoCase(m.name, name))
            return &m;
    return nullptr;
}

const Event* findEvent(std::int32_t id) {
    for (const auto& e : kEvents)
        if (e.id == id)
            return &e;
    return nullptr;
}

} // namespace sonkara::typelib
