#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace sonkara::tools {

// The output devices as the control numbers them, seen through ALSA itself: the control
// says only whether a device is listed, not its name or whether it opens.
struct OutputDevice {
    int index = 0;       // what play --device takes; 0 is the default output, as is -1
    QString name;        // what ALSA opens ("default", "hw:CARD=PCH,DEV=0", ...)
    QString description; // the first line of ALSA's description
    QString problem;     // empty when the device opens, else ALSA's reason
};

class AudioDevices final {
public:
    // The devices, each tried, when the control plays through ALSA (SONKARA_AUDIO_DRIVER
    // unset, empty or "alsa"); nothing for another driver.
    static std::optional<QList<OutputDevice>> outputs();
    // Why device `index` does not open (empty when it does); nothing for another driver.
    static std::optional<QString> problem(int index);
};

} // namespace sonkara::tools
