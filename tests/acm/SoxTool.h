#pragma once

#include "Platform/base/WaveFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// What `sox --i OPTION PATH` prints (`-c`, `-r`, `-s`, `-e` ...), without the line end
// and sox's warnings; empty when sox cannot read the file.
inline std::string soxInfo(const std::string& option, const std::string& path) {
    std::string out;
    if (FILE* p = ::popen(("sox --i " + option + " '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        if (::pclose(p) != 0)
            out.clear();
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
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

// The 22 extra bytes of WAVE_FORMAT_EXTENSIBLE: valid bits, channel mask, sub-format GUID.
inline std::vector<std::uint8_t> extensibleExtra(std::uint16_t validBits, std::uint16_t subFormat,
                                                 std::uint32_t channelMask = 3) {
    std::vector<std::uint8_t> e(22, 0);
    writeLE16(e.data(), validBits);
    writeLE32(e.data() + 2, channelMask);
    writeLE16(e.data() + 6, subFormat);
    const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::copy(tail, tail + 14, e.begin() + 8);
    return e;
}

inline std::vector<std::uint8_t> pcmRecord(std::uint16_t channels, std::uint32_t rate,
                                           std::uint16_t bits) {
    return formatRecord(WAVE_FORMAT_PCM, channels, rate, bits,
                        static_cast<std::uint16_t>((bits + 7) / 8 * channels));
}

// The chunks of a RIFF WAVE byte image in file order: id and payload (cut at the end of
// the file).
struct WavChunk {
    std::string id;
    std::vector<std::uint8_t> body;
};

inline std::vector<WavChunk> chunksOf(const std::vector<std::uint8_t>& file) {
    std::vector<WavChunk> chunks;
    std::size_t pos = 12;
    while (file.size() >= 12 && pos + 8 <= file.size()) {
        const std::uint32_t size = readLE32(file.data() + pos + 4);
        const std::size_t start = pos + 8;
        const std::size_t end = std::min<std::size_t>(file.size(), start + size);
        chunks.push_back(
            {std::string(file.begin() + static_cast<std::ptrdiff_t>(pos),
                         file.begin() + static_cast<std::ptrdiff_t>(pos + 4)),
             std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(start),
                                       file.begin() + static_cast<std::ptrdiff_t>(end))});
        pos = start + size + (size & 1);
    }
    return chunks;
}

// The "fmt " and "data" payloads of a canonical RIFF WAVE byte image (chunks in any order).
struct WavParts {
    std::vector<std::uint8_t> fmt;
    std::vector<std::uint8_t> data;
};

inline WavParts splitWav(const std::vector<std::uint8_t>& file) {
    WavParts parts;
    for (WavChunk& c : chunksOf(file)) {
        if (c.id == "fmt ")
            parts.fmt = std::move(c.body);
        else if (c.id == "data")
            parts.data = std::move(c.body);
    }
    return parts;
}

} // namespace sonkara::test
