#pragma once

#include <cstdint>

// The result of the multimedia calls (wave output, conversion streams): 0 for success, else
// one of the codes below or a code of the service itself (WAVERR_*, ACMERR_*).
namespace sonkara::platform {

using MMRESULT = std::uint32_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;       // unspecified failure
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2; // device index out of range
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;   // the device is busy
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5; // not an open handle
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;    // no backend or the device is gone
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

} // namespace sonkara::platform
