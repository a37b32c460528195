#pragma once

#include <cstdint>

// The control's questions about the installed wave devices, answered from the wave
// backend's enumeration. `iInOut` is the type library's InOut: AUDIOIN 1, AUDIOOUT 2.
namespace sonkara::DeviceQueries {

inline constexpr std::int32_t AUDIOIN = 1;
inline constexpr std::int32_t AUDIOOUT = 2;

// Input devices for AUDIOIN; output devices for every other value.
std::int32_t NumOfAudioDevices(std::int32_t iInOut);
// Queries output device `DeviceIndex` for AUDIOOUT and input device `DeviceIndex` for
// every other value (-1 names the mapper). 0 on success, else the device layer's
// result (2 for an index out of range). `DeviceDetails` is left as it is.
std::int32_t GetDetailsDevice(std::int32_t DeviceIndex, std::int32_t iInOut,
                              std::int32_t& DeviceDetails);

} // namespace sonkara::DeviceQueries
