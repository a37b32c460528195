#pragma once

#include <cstdint>
#include <span>

namespace sonkara {

// The converter's sample hook: sees every converted 16-bit block before any byte of it is
// delivered, and may change samples in place. The span is the converter's whole output
// buffer (its size is fixed), or the consumer's bytes where a source passed through is read
// straight into them; `datalength` bytes of it hold converted data.
class cCallback {
public:
    virtual ~cCallback() = default;

    virtual void Samples(std::span<std::int16_t> intSamples, std::int32_t datalength,
                         std::int16_t channels) = 0; // 1
};

} // namespace sonkara
