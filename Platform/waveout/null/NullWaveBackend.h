#pragma once

#include "Platform/waveout/WaveBackend.h"

namespace sonkara::platform {

// One output device that plays nothing, at the real-time pace of the format: a buffer
// comes back when the wall clock says it would have finished playing. No inputs.
class NullWaveBackend final : public WaveBackend {
public:
    NullWaveBackend() = default;
    NullWaveBackend(const NullWaveBackend&) = delete;
    NullWaveBackend& operator=(const NullWaveBackend&) = delete;

    std::uint32_t outputCount() override { return 1; }
    std::uint32_t inputCount() override { return 0; }
    MMRESULT outputCaps(std::uint32_t index, WAVEOUTCAPS& caps) override;
    MMRESULT inputCaps(std::uint32_t index, WAVEINCAPS& caps) override;
    MMRESULT open(std::uint32_t index, const WAVEFORMATEX& format, WavePortSink& sink,
                  std::unique_ptr<WavePort>& port) override;
};

} // namespace sonkara::platform
