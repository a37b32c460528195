#pragma once

#include "Platform/waveout/WaveBackend.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sonkara::platform {

// A device for tests: the test decides each call's result and when each queued buffer
// comes back, and reads back every byte written. Nothing plays on its own. Keep a raw
// pointer before handing the backend to InstallWaveBackend; it lives until replaced.
class ScriptedWaveBackend final : public WaveBackend {
public:
    enum class Call { Open, Prepare, Unprepare, Write, Reset, Pause, Restart, Close };

    struct Device {
        std::string name;
        std::uint16_t channels = 2;
        std::uint32_t formats = WAVE_ALL_STANDARD_FORMATS;
    };

    // One call that reached the backend.
    struct Record {
        Call call;
        std::uint32_t device = 0;     // Open: the index asked for
        WAVEFORMATEX format;          // Open
        const WAVEHDR* hdr = nullptr; // Prepare, Unprepare, Write
        MMRESULT result = 0;
    };

    // One output ("Scripted output") and one input ("Scripted input").
    ScriptedWaveBackend();
    ScriptedWaveBackend(std::vector<Device> outputs, std::vector<Device> inputs);
    ScriptedWaveBackend(const ScriptedWaveBackend&) = delete;
    ScriptedWaveBackend& operator=(const ScriptedWaveBackend&) = delete;
    ~ScriptedWaveBackend() override;

    // The next `call` returns `result` (and sets `lastError` as its system error) instead
    // of succeeding. Scripted results are used up in order.
    void script(Call call, MMRESULT result, std::uint32_t lastError = 0);

    // Returns up to `count` buffers of the most recently opened device, oldest first;
    // none while it is paused. Returns how many came back.
    std::size_t complete(std::size_t count = SIZE_MAX);
    std::size_t queued() const;
    bool paused() const;
    std::size_t openDevices() const;
    // Every byte written to any device, in write order.
    std::vector<std::uint8_t> written() const;
    std::vector<Record> calls() const;

    std::uint32_t outputCount() override;
    std::uint32_t inputCount() override;
    MMRESULT outputCaps(std::uint32_t index, WAVEOUTCAPS& caps) override;
    MMRESULT inputCaps(std::uint32_t index, WAVEINCAPS& caps) override;
    MMRESULT open(std::uint32_t index, const WAVEFORMATEX& format, WavePortSink& sink,
                  std::unique_ptr<WavePort>& port) override;

    class Port;

private:
    friend class Port;
    // The scripted result of `call` (0 when none), recorded.
    MMRESULT take(Call call, const WAVEHDR* hdr = nullptr, std::uint32_t device = 0,
                  const WAVEFORMATEX* format = nullptr);

    mutable std::recursive_mutex m_;
    std::vector<Device> outputs_, inputs_;
    std::deque<std::pair<Call, std::pair<MMRESULT, std::uint32_t>>> script_;
    std::vector<Record> calls_;
    std::vector<std::uint8_t> written_;
    std::vector<Port*> ports_;
};

} // namespace sonkara::platform
