#pragma once

#include "Platform/waveout/WaveBackend.h"

#include <string>
#include <vector>

namespace sonkara::platform {

// ALSA playback. The devices are the PCMs that snd_device_name_hint lists for playback
// (and for capture, as inputs), read once when the backend is made; the mapper opens
// "default".
class AlsaWaveBackend final : public WaveBackend {
public:
    struct Pcm {
        std::string name;        // what snd_pcm_open takes
        std::string description; // first line of the hint's description
    };

    AlsaWaveBackend();
    AlsaWaveBackend(const AlsaWaveBackend&) = delete;
    AlsaWaveBackend& operator=(const AlsaWaveBackend&) = delete;

    const std::vector<Pcm>& outputs() const { return outputs_; }
    const std::vector<Pcm>& inputs() const { return inputs_; }

    std::uint32_t outputCount() override;
    std::uint32_t inputCount() override;
    MMRESULT outputCaps(std::uint32_t index, WAVEOUTCAPS& caps) override;
    MMRESULT inputCaps(std::uint32_t index, WAVEINCAPS& caps) override;
    MMRESULT open(std::uint32_t index, const WAVEFORMATEX& format, WavePortSink& sink,
                  std::unique_ptr<WavePort>& port) override;

private:
    void enumerate();
    static void defaultFirst(std::vector<Pcm>& list);

    std::vector<Pcm> outputs_;
    std::vector<Pcm> inputs_;
};

} // namespace sonkara::platform
