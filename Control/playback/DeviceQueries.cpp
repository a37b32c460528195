/*
 * Passes questions about wave devices to the platform's wave functions, converting between the
 * control's signed numbers and their unsigned ones.
 */
#include "Control/playback/DeviceQueries.h"

#include "Platform/waveout/WaveOut.h"

#include <algorithm>

namespace sonkara::DeviceQueries {

std::int32_t NumOfAudioDevices(std::int32_t iInOut) {
    // Capped so that a huge unsigned count cannot turn negative in the cast.
    const std::uint32_t n =
        iInOut == AUDIOIN ? platform::waveInGetNumDevs() : platform::waveOutGetNumDevs();
    return static_cast<std::int32_t>(std::min<std::uint32_t>(n, INT32_MAX));
}

std::int32_t GetDetailsDevice(std::int32_t DeviceIndex, std::int32_t iInOut,
                              std::int32_t& /*DeviceDetails*/) {
    // -1 becomes 0xFFFFFFFF, the wave functions' number for the mapper.
    const auto id = static_cast<std::uint32_t>(DeviceIndex);
    if (iInOut == AUDIOOUT) {
        platform::WAVEOUTCAPS caps;
        return static_cast<std::int32_t>(platform::waveOutGetDevCapsA(id, &caps, sizeof caps));
    }
    platform::WAVEINCAPS caps;
    return static_cast<std::int32_t>(platform::waveInGetDevCapsA(id, &caps, sizeof caps));
}

} // namespace sonkara::DeviceQueries
