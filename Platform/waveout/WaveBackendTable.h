#pragma once

#include "Platform/waveout/WaveBackend.h"

#include <memory>
#include <string_view>
#include <vector>

// The wave-output backends, one entry each. Those built in are chosen by the build
// (a CMake option per backend, SONKARA_WAVEOUT_<NAME>), the default first; others (the
// test devices) add themselves with RegisterWaveBackend when their target is linked.
//
// A new backend: its folder under Platform/waveout with a target and an option, a factory
// `std::unique_ptr<WaveBackend> Make<Name>WaveBackend()`, and one entry in
// WaveBackendTable.cpp.
namespace sonkara::platform {

struct WaveBackendEntry {
    const char* name; // what SONKARA_AUDIO_DRIVER names
    std::unique_ptr<WaveBackend> (*make)();
};

// The built-in entries in order, then the registered ones.
std::vector<WaveBackendEntry> WaveBackends();
// Adds an entry; false (and nothing added) when the name is taken.
bool RegisterWaveBackend(const WaveBackendEntry& entry);
// A new backend of that name; null for a name not in the table.
std::unique_ptr<WaveBackend> MakeWaveBackend(std::string_view name);

// Registers a backend while a program starts (a static object in the backend's target).
struct WaveBackendRegistration {
    explicit WaveBackendRegistration(const WaveBackendEntry& entry) { RegisterWaveBackend(entry); }
};

} // namespace sonkara::platform
