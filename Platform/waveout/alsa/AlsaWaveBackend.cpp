/*
 * Reads ALSA's PCM hints once, in the constructor, into an output and an input list, each with
 * "default" in front. Later calls only index those lists, so device numbers stay fixed for the
 * backend's life. Opening turns the index into a PCM name and leaves the rest to AlsaWavePort.
 */
#include "Platform/waveout/alsa/AlsaWaveBackend.h"

#include "Platform/waveout/alsa/AlsaMessages.h"
#include "Platform/waveout/alsa/AlsaWavePort.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>

namespace sonkara::platform {

namespace {

std::string hintField(void* hint, const char* id) {
    char* v = snd_device_name_get_hint(hint, id);
    if (!v)
        return {};
    // ALSA allocates the hint string for the caller, so it is copied and then freed here.
    std::string s(v);
    std::free(v);
    return s;
}

std::string firstLine(const std::string& s) {
    // Without a newline, find gives npos and substr returns the whole text.
    return s.substr(0, s.find('\n'));
}

// The pointer belongs to the list entry and lasts only while that entry is unchanged.
const char* nameFor(const AlsaWaveBackend::Pcm& p) {
    return p.description.empty() ? p.name.c_str() : p.description.c_str();
}

} // namespace

std::unique_ptr<WaveBackend> MakeAlsaWaveBackend() {
    return std::make_unique<AlsaWaveBackend>();
}

AlsaWaveBackend::AlsaWaveBackend() {
    keepAlsaMessages();
    enumerate();
    defaultFirst(outputs_);
    defaultFirst(inputs_);
}

void AlsaWaveBackend::enumerate() {
    void** hints = nullptr;
    // On failure both lists stay empty; defaultFirst() still gives each its "default" entry.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return;
    for (void** h = hints; *h; ++h) {
        const std::string name = hintField(*h, "NAME");
        if (name.empty())
            continue;
        const std::string io = hintField(*h, "IOID"); // empty: both directions
        const Pcm pcm{name, firstLine(hintField(*h, "DESC"))};
        if (io.empty() || io == "Output")
            outputs_.push_back(pcm);
        if (io.empty() || io == "Input")
            inputs_.push_back(pcm);
    }
    snd_device_name_free_hint(hints);
}

void AlsaWaveBackend::defaultFirst(std::vector<Pcm>& list) {
    // Device 0 is the system's default PCM, the one the mapper opens: a host that asks
    // for "the first device" gets the sound card the user chose, not ALSA's first hint
    // (which is usually the null plugin).
    auto it =
        std::find_if(list.begin(), list.end(), [](const Pcm& p) { return p.name == "default"; });
    if (it == list.end()) {
        list.insert(list.begin(), Pcm{"default", "Default output"});
        return;
    }
    // Moves only the default and keeps the others in order: {a, b, default, c} becomes {default,
    // a, b, c}.
    std::rotate(list.begin(), it, it + 1);
}

std::uint32_t AlsaWaveBackend::outputCount() {
    return static_cast<std::uint32_t>(outputs_.size());
}
std::uint32_t AlsaWaveBackend::inputCount() {
    return static_cast<std::uint32_t>(inputs_.size());
}

MMRESULT AlsaWaveBackend::outputCaps(std::uint32_t index, WAVEOUTCAPS& caps) {
    caps = WAVEOUTCAPS{};
    // WAVE_MAPPER is tested first because at() throws for an index outside the list.
    copyDeviceName(caps.szPname,
                   index == WAVE_MAPPER ? "Default output" : nameFor(outputs_.at(index)));
    // The shift drops the lowest part of the library version: 0x010203 becomes 0x0102.
    caps.vDriverVersion = SND_LIB_VERSION >> 8;
    // Formats and channels are fixed values, not probed from the device; a format it cannot take
    // is refused only at open.
    caps.dwFormats = WAVE_ALL_STANDARD_FORMATS;
    caps.wChannels = 2;
    caps.dwSupport = WAVECAPS_SAMPLEACCURATE;
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaWaveBackend::inputCaps(std::uint32_t index, WAVEINCAPS& caps) {
    caps = WAVEINCAPS{};
    copyDeviceName(caps.szPname,
                   index == WAVE_MAPPER ? "Default input" : nameFor(inputs_.at(index)));
    caps.vDriverVersion = SND_LIB_VERSION >> 8;
    caps.dwFormats = WAVE_ALL_STANDARD_FORMATS;
    caps.wChannels = 2;
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaWaveBackend::open(std::uint32_t index, const WAVEFORMATEX& format, WavePortSink& sink,
                               std::unique_ptr<WavePort>& port) {
    const std::string name = index == WAVE_MAPPER ? "default" : outputs_.at(index).name;
    return AlsaWavePort::open(name, format, sink, port);
}

} // namespace sonkara::platform
