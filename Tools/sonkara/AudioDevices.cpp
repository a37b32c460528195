#include "Tools/sonkara/AudioDevices.h"

#ifdef SONKARA_HAVE_ALSA
#include "Platform/waveout/alsa/AlsaMessages.h"
#include "Platform/waveout/alsa/AlsaWaveBackend.h"

#include <alsa/asoundlib.h>
#endif

#include <cstdlib>
#include <cstring>

namespace sonkara::tools {

namespace {

bool playsThroughAlsa() {
    const char* driver = std::getenv("SONKARA_AUDIO_DRIVER");
    return !driver || !*driver || std::strcmp(driver, "alsa") == 0;
}

#ifdef SONKARA_HAVE_ALSA
// Empty when the PCM opens; else the first message ALSA gave and its reason.
QString openProblem(const std::string& name) {
    platform::takeAlsaMessage();
    snd_pcm_t* pcm = nullptr;
    const int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    const std::string message = platform::takeAlsaMessage();
    if (err >= 0) {
        snd_pcm_close(pcm);
        return {};
    }
    // As ALSA words its own messages: what failed, then the system's reason.
    const QString reason = QString::fromLocal8Bit(snd_strerror(err));
    return message.empty() ? reason : QString::fromLocal8Bit(message.c_str()) + ": " + reason;
}
#endif

} // namespace

std::optional<QList<OutputDevice>> AudioDevices::outputs() {
#ifdef SONKARA_HAVE_ALSA
    if (!playsThroughAlsa())
        return std::nullopt;
    const platform::AlsaWaveBackend alsa;
    // Device 0 is always ALSA's "default", the PCM the default output (-1) opens too: one
    // line for both, under the index the list counts from.
    QList<OutputDevice> list;
    int i = 0;
    for (const auto& pcm : alsa.outputs()) {
        list.push_back({i++, QString::fromLocal8Bit(pcm.name.c_str()),
                        QString::fromLocal8Bit(pcm.description.c_str()), openProblem(pcm.name)});
    }
    return list;
#else
    return std::nullopt;
#endif
}

std::optional<QString> AudioDevices::problem(int index) {
#ifdef SONKARA_HAVE_ALSA
    if (!playsThroughAlsa())
        return std::nullopt;
    const platform::AlsaWaveBackend alsa;
    if (index < 0)
        return openProblem("default");
    if (static_cast<std::size_t>(index) >= alsa.outputs().size())
        return QString("there is no device %1").arg(index);
    return openProblem(alsa.outputs()[static_cast<std::size_t>(index)].name);
#else
    (void)index;
    return std::nullopt;
#endif
}

} // namespace sonkara::tools
