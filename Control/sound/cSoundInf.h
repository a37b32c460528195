#pragma once

#include <cstdint>

namespace sonkara {

// Format and timing facts of an open sound stream. Members in slot order.
class cSoundInf {
public:
    virtual ~cSoundInf() = default;

    virtual bool Force16Bit() const = 0;            // 1
    virtual std::int32_t samplerate() const = 0;    // 2
    virtual std::int16_t channels() const = 0;      // 3
    virtual std::int16_t bitspersample() const = 0; // 4
    virtual std::int32_t Bitrate() const = 0;       // 5
    virtual std::int32_t position() const = 0;      // 6: read position, ms
    virtual std::int32_t Duration() const = 0;      // 7: length of the sound data, ms
};

} // namespace sonkara
