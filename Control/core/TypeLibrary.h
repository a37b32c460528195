#pragma once

#include <QVariant>
#include <cstdint>
#include <span>
#include <string_view>

class cAudioEditor;

// The type library Sonkara publishes: the members of _cAudioEditor with their dispatch
// ids, the events of __cAudioEditor, the enumerations and the record, as data. Hosts
// without a header find it through cAudioEditor::TypeInfo(). Each member's entry also
// calls it: a member is added to the library by one entry and its C++ member.
namespace sonkara::typelib {

enum InvokeKind : int {
    DISPATCH_METHOD = 1,
    DISPATCH_PROPERTYGET = 2,
    DISPATCH_PROPERTYPUT = 4,
};

enum class VarType { Empty, Boolean, Integer, Long, Double, String, Colour, Variant, Enum };

struct Param {
    std::string_view name;
    VarType type;
    bool byRef = false;
    bool optional = false;
    std::int32_t defaultValue = 0;
};

// Calls a member on a control with the arguments of a late-bound call, after their count
// and the kind have been checked: `kind` is the one asked for (a property's get or put),
// by-reference arguments are updated in `args`. The result is empty for a member that
// returns nothing.
using Invoker = QVariant (*)(cAudioEditor& control, int kind, QVariantList& args);

struct Member {
    std::int32_t dispId;
    std::string_view name;
    int kinds; // the InvokeKind bits the member answers
    VarType result;
    std::span<const Param> params;
    Invoker invoke;
};

struct Event {
    std::int32_t id;
    std::string_view name;
    std::span<const Param> params;
};

struct EnumValue {
    std::string_view enumName;
    std::string_view name;
    std::int32_t value;
};

std::span<const Member> members();
std::span<const Event> events();
std::span<const EnumValue> enumerations();

const Member* findMember(std::int32_t dispId);
const Member* findMember(std::string_view name); // case-insensitive
const Event* findEvent(std::int32_t id);

// Dispatch ids of the members, for code that calls them by id.
namespace dispid {
inline constexpr std::int32_t Info_Bitrate = 0x6803000C;
inline constexpr std::int32_t Info_BitsPerSample = 0x6803000B;
inline constexpr std::int32_t Info_Channels = 0x6803000A;
inline constexpr std::int32_t Info_Duration = 0x68030009;
inline constexpr std::int32_t Info_Samplerate = 0x68030008;
inline constexpr std::int32_t ErrorTextOut = 0x60030013;
inline constexpr std::int32_t PlayPause = 0x60030014;
inline constexpr std::int32_t PlayUnPause = 0x60030015;
inline constexpr std::int32_t IsPausedOut = 0x60030016;
inline constexpr std::int32_t DonePlay = 0x60030017;
inline constexpr std::int32_t Init = 0x6003001B;
inline constexpr std::int32_t DeInit = 0x6003001C;
inline constexpr std::int32_t PlayStop = 0x60030020;
inline constexpr std::int32_t PlayStart = 0x60030022;
inline constexpr std::int32_t PositionGet = 0x60030025;
inline constexpr std::int32_t PositionSet = 0x60030026;
inline constexpr std::int32_t GetSecondsAsTimeString = 0x60030027;
inline constexpr std::int32_t IsPlaying = 0x60030028;
inline constexpr std::int32_t GetDetailsDevice = 0x6003002A;
inline constexpr std::int32_t NumOfAudioDevices = 0x6003002B;
inline constexpr std::int32_t BackgroundColor = 0x68030006;
inline constexpr std::int32_t AmplitudeColor = 0x68030005;
inline constexpr std::int32_t SelectionColor = 0x68030004;
inline constexpr std::int32_t BorderStyle = 0x68030003;
inline constexpr std::int32_t SaveFrom = 0x68030002;
inline constexpr std::int32_t SaveLength = 0x68030001;
inline constexpr std::int32_t OpenFile = 0x60030030;
inline constexpr std::int32_t Destination = 0x68030000;
inline constexpr std::int32_t Cancel = 0x60030031;
inline constexpr std::int32_t SaveSelection = 0x60030032;
inline constexpr std::int32_t OpenGraph = 0x60030034;
inline constexpr std::int32_t StartPlay = 0x60030037;
inline constexpr std::int32_t StopPlay = 0x60030039;
inline constexpr std::int32_t ZoomIn = 0x6003003A;
inline constexpr std::int32_t ZoomRestore = 0x6003003B;
inline constexpr std::int32_t GraphFormatTag = 0x6803000D;
inline constexpr std::int32_t DrawStyle = 0x6803000E;
inline constexpr std::int32_t DrawPending = 0x6803000F;
inline constexpr std::int32_t SaveFromSample = 0x68030010;
inline constexpr std::int32_t SaveSampleCount = 0x68030011;
inline constexpr std::int32_t ZoomBy = 0x68030012;
inline constexpr std::int32_t ScrollTo = 0x68030013;
inline constexpr std::int32_t ViewStartTime = 0x68030014;
inline constexpr std::int32_t ViewEndTime = 0x68030015;
inline constexpr std::int32_t SaveFormat = 0x68030016;
} // namespace dispid

namespace eventid {
inline constexpr std::int32_t FileInfo = 1;
inline constexpr std::int32_t SelectedPosition = 2;
inline constexpr std::int32_t Progress = 3;
inline constexpr std::int32_t Done = 4;
inline constexpr std::int32_t Aborted = 5;
inline constexpr std::int32_t Error = 6;
inline constexpr std::int32_t DonePlay = 7;
inline constexpr std::int32_t Err = 8;
inline constexpr std::int32_t ViewChanged = 9;
} // namespace eventid

} // namespace sonkara::typelib
