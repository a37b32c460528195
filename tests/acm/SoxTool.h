#pragma once

#include "Platform/base/WaveFormat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// sox as the judge of codec output: tests make inputs with it and compare against its own
// decoding. Tests skip when sox is not installed.
namespace sonkara::test {

inline bool haveSox() {
    static const bool present = std::system("sox --version >/dev/null 2>&1") == 0;
    return present;
}

// Runs `sox ARGS`; true on success.
inline bool sox(const std::string& args) {
    return std::system(("sox " + args + " 2>/dev/null").c_str()) == 0;
}

// A format record: 18 bytes with cbSize = extra.size(), then the extra bytes.
inline std::vector<std::uint8_t> formatRecord(std::uint16_t tag, std::uint16_t channels,
                                              std::uint32_t rate, std::uint16_t bits,
                                              std::uint16_t blockAlign,
                                              const std::vector<std::uint8_t>& extra = {}) {
    WAVEFORMATEX f;
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nAvgBytesPerSec = rate * blockAlign;
    f.nBlockAlign = blockAlign;
    f.wBitsPerSample = bits;
    f.cbSize = static_cast<std::uint16_t>(extra.size());
    std::vector<std::uint8_t> out(WAVEFORMATEX::kSize);
    f.toBytes(out.data());
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

inline std::vector<std::uint8_t> pcmRecord(std::uint16_t channels, std::uint32_t rate,
                                           std::uint16_t bits) {
    return formatRecord(WAVE_FORMAT_PCM, channels, rate, bits,
                        static_cast<std::uint16_t>((bits + 7) / 8 * channels));
}

// The "fmt " and "data" payloads of a canonical RIFF WAVE byte image (chunks in any order).
struct WavParts {
    std::vector<std::uint8_t> fmt;
    std::vector<std::uint8_t> data;
};

inline WavParts splitWav(const std::vector<std::uint8_t>& file) {
    WavParts parts;
    std::size_t pos = 12;
    while (file.size() >= 12 && pos + 8 <= file.size()) {
        const std::uint32_t size = readLE32(file.data() + pos + 4);
        const std::size_t start = pos + 8;
        const std::size_t end = std::min<std::size_t>(file.size(), start + size);
        std::vector<std::uint8_t> body(file.begin() + static_cast<std::ptrdiff_t>(start),
                                       file.begin() + static_cast<std::ptrdiff_t>(end));
        if (std::memcmp(file.data() + pos, "fmt ", 4) == 0)
            parts.fmt = body;
        else if (std::memcmp(file.data() + pos, "data", 4) == 0)
            parts.data = body;
        pos = start + size + (size & 1);
    }
    return parts;
}

} // namespace sonkara::test
