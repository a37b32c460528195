#pragma once

#include <cstdint>

// The dispatch ids of the control's members that this program calls. A late-bound host
// has no header of the control, only its published ids.
namespace sonkara::example::dispid {

inline constexpr std::int32_t IsPausedOut = 0x60030016;
inline constexpr std::int32_t PlayPause = 0x60030014;
inline constexpr std::int32_t PlayUnPause = 0x60030015;
inline constexpr std::int32_t Init = 0x6003001B;
inline constexpr std::int32_t DeInit = 0x6003001C;
inline constexpr std::int32_t GetSecondsAsTimeString = 0x60030027;
inline constexpr std::int32_t SaveFrom = 0x68030002;
inline constexpr std::int32_t SaveLength = 0x68030001;
inline constexpr std::int32_t OpenFile = 0x60030030;
inline constexpr std::int32_t Destination = 0x68030000;
inline constexpr std::int32_t SaveSelection = 0x60030032;
inline constexpr std::int32_t OpenGraph = 0x60030034;
inline constexpr std::int32_t StartPlay = 0x60030037;
inline constexpr std::int32_t StopPlay = 0x60030039;
inline constexpr std::int32_t ZoomIn = 0x6003003A;
inline constexpr std::int32_t ZoomRestore = 0x6003003B;
inline constexpr std::int32_t IsPlaying = 0x60030028;
inline constexpr std::int32_t GraphFormatTag = 0x6803000D;
inline constexpr std::int32_t SaveFromSample = 0x68030010;
inline constexpr std::int32_t SaveSampleCount = 0x68030011;

// Invoke kinds.
inline constexpr int Method = 1;
inline constexpr int PropertyGet = 2;
inline constexpr int PropertyPut = 4;

} // namespace sonkara::example::dispid
