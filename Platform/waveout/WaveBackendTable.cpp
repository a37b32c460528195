#include "Platform/waveout/WaveBackendTable.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string>

namespace sonkara::platform {

// The factories of the backends this build has; each is defined in its backend's target.
#if SONKARA_WAVEOUT_ALSA
std::unique_ptr<WaveBackend> MakeAlsaWaveBackend();
#endif
#if SONKARA_WAVEOUT_NULL
std::unique_ptr<WaveBackend> MakeNullWaveBackend();
#endif

namespace {

// The default (used when SONKARA_AUDIO_DRIVER is unset or empty) comes first.
const WaveBackendEntry kBuiltIn[] = {
#if SONKARA_WAVEOUT_ALSA
    {"alsa", &MakeAlsaWaveBackend},
#endif
#if SONKARA_WAVEOUT_NULL
    {"null", &MakeNullWaveBackend},
#endif
    {nullptr, nullptr}, // keeps the table well-formed when the build has no backend
};

struct Registered {
    std::mutex mutex;
    std::vector<WaveBackendEntry> entries;
};

Registered& registered() {
    static Registered r;
    return r;
}

} // namespace

std::vector<WaveBackendEntry> WaveBackends() {
    std::vector<WaveBackendEntry> all(std::begin(kBuiltIn), std::end(kBuiltIn) - 1);
    Registered& r = registered();
    std::lock_guard lock(r.mutex);
    all.insert(all.end(), r.entries.begin(), r.entries.end());
    return all;
}

bool RegisterWaveBackend(const WaveBackendEntry& entry) {
    if (entry.name == nullptr || entry.make == nullptr)
        return false;
    const std::vector<WaveBackendEntry> all = WaveBackends();
    if (std::any_of(all.begin(), all.end(), [&](const WaveBackendEntry& e) {
            return std::string_view(e.name) == entry.name;
        }))
        return false;
    Registered& r = registered();
    std::lock_guard lock(r.mutex);
    r.entries.push_back(entry);
    return true;
}

std::unique_ptr<WaveBackend> MakeWaveBackend(std::string_view name) {
    for (const WaveBackendEntry& e : WaveBackends())
        if (name == e.name)
            return e.make();
    return nullptr;
}

} // namespace sonkara::platform
