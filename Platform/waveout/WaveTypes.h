#pragma once

#include "Platform/base/MmResult.h"

#include <cstddef>
#include <cstdint>

namespace sonkara::platform {

// An open wave-output device: a non-zero 32-bit value, never reused.
using HWAVEOUT = std::uint32_t;

inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33; // buffers still queued
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr std::uint32_t WAVE_MAPPER = 0xFFFFFFFFu; // device id -1
inline constexpr std::uint32_t CALLBACK_NULL = 0x00000000;
inline constexpr std::uint32_t CALLBACK_WINDOW = 0x00010000;
inline constexpr std::uint32_t CALLBACK_TYPEMASK = 0x00070000;
inline constexpr std::uint32_t WAVE_MAPPED = 0x0004;

// Notices posted to the callback window; wParam is the device handle.
inline constexpr std::uint32_t MM_WOM_OPEN = 955;
inline constexpr std::uint32_t MM_WOM_CLOSE = 956;
inline constexpr std::uint32_t MM_WOM_DONE = 957; // lParam: the WAVEHDR's address

inline constexpr std::uint32_t WHDR_DONE = 0x00000001;
inline constexpr std::uint32_t WHDR_PREPARED = 0x00000002;
inline constexpr std::uint32_t WHDR_BEGINLOOP = 0x00000004;
inline constexpr std::uint32_t WHDR_ENDLOOP = 0x00000008;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x00000010;

// One buffer handed to a device. The device keeps its address while it is queued, so
// the caller keeps it (and lpData) at a fixed place until its MM_WOM_DONE.
struct WAVEHDR {
    char* lpData = nullptr;
    std::uint32_t dwBufferLength = 0;
    std::uint32_t dwBytesRecorded = 0;
    std::uintptr_t dwUser = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwLoops = 0;
    WAVEHDR* lpNext = nullptr;
    std::uintptr_t reserved = 0;
};

inline constexpr std::size_t MAXPNAMELEN = 32;

// Standard-format bits of dwFormats.
inline constexpr std::uint32_t WAVE_FORMAT_1M08 = 0x00000001;
inline constexpr std::uint32_t WAVE_ALL_STANDARD_FORMATS = 0x000FFFFF; // 11.025 to 96 kHz

// Features of dwSupport.
inline constexpr std::uint32_t WAVECAPS_VOLUME = 0x0004;
inline constexpr std::uint32_t WAVECAPS_SAMPLEACCURATE = 0x0020;

struct WAVEOUTCAPS {
    std::uint16_t wMid = 0;
    std::uint16_t wPid = 0;
    std::uint32_t vDriverVersion = 0;
    char szPname[MAXPNAMELEN] = {}; // always NUL-terminated
    std::uint32_t dwFormats = 0;
    std::uint16_t wChannels = 0;
    std::uint16_t wReserved1 = 0;
    std::uint32_t dwSupport = 0;
};

struct WAVEINCAPS {
    std::uint16_t wMid = 0;
    std::uint16_t wPid = 0;
    std::uint32_t vDriverVersion = 0;
    char szPname[MAXPNAMELEN] = {};
    std::uint32_t dwFormats = 0;
    std::uint16_t wChannels = 0;
    std::uint16_t wReserved1 = 0;
};

inline constexpr std::uint32_t TIME_MS = 0x0001;
inline constexpr std::uint32_t TIME_SAMPLES = 0x0002;
inline constexpr std::uint32_t TIME_BYTES = 0x0004;

// A position. A unit the device cannot give comes back as TIME_BYTES.
struct MMTIME {
    std::uint32_t wType = TIME_BYTES;
    union {
        std::uint32_t ms;
        std::uint32_t sample;
        std::uint32_t cb;
    } u = {0};
};

} // namespace sonkara::platform
