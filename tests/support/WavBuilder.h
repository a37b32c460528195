#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sonkara::test {

// Writes byte-exact RIFF files for tests: chunks in any order, odd sizes with or
// without their pad byte, extra chunks, declared sizes that lie, truncation.
class WavBuilder {
public:
    // A chunk with an explicit id and payload. `declaredSize` < 0 means the payload size.
    WavBuilder& chunk(const std::string& id, const std::vector<std::uint8_t>& payload,
                      std::int64_t declaredSize = -1, bool pad = true);
    // A 16-byte (or 18-byte with cbSize) PCM-style fmt chunk.
    WavBuilder& fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                    std::uint16_t bits, bool withCbSize = false);
    // A fmt chunk with explicit byte rate and block align.
    WavBuilder& fmtRaw(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                       std::uint32_t byteRate, std::uint16_t blockAlign, std::uint16_t bits,
                       const std::vector<std::uint8_t>& extra = {}, bool withCbSize = false);
    WavBuilder& data(const std::vector<std::uint8_t>& bytes, std::int64_t declaredSize = -1);
    // Raw bytes appended after the chunks, outside any chunk structure.
    WavBuilder& raw(const std::vector<std::uint8_t>& bytes);

    // The whole file: "RIFF", size, "WAVE" and the chunks. `riffSize` < 0: computed.
    std::vector<std::uint8_t> bytes(std::int64_t riffSize = -1) const;
    // Writes bytes() (cut to `truncateTo` bytes when >= 0) to `path`.
    void write(const std::string& path, std::int64_t truncateTo = -1) const;

private:
    std::vector<std::uint8_t> body_;
};

// Canonical PCM WAV (44-byte header) holding `data`.
std::vector<std::uint8_t> pcmWav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                                 const std::vector<std::uint8_t>& data);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readFile(const std::string& path);

// n bytes that repeat only after a long stretch, so that a byte out of place shows.
std::vector<std::uint8_t> pattern(std::size_t n);

// Little-endian sample packing helpers.
std::vector<std::uint8_t> le16(const std::vector<std::int16_t>& samples);

} // namespace sonkara::test
