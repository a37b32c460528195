/*
 * Assembles RIFF/WAVE files in memory and moves byte vectors to and from disk. The chunk methods
 * append to one shared body in call order and return the builder, so calls chain; bytes() then
 * puts the 12-byte header in front of a copy of that body, and write() saves the result. Neither
 * chunk order nor declared sizes are checked, which lets a test produce a malformed file on
 * purpose.
 */
#include "tests/support/WavBuilder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sonkara::test {

namespace {
// Shifting rather than copying memory gives little-endian output on any host: 0x01020304 becomes
// 04 03 02 01.
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
// An id always takes four bytes: a shorter one is filled with spaces and a longer one is cut.
void putId(std::vector<std::uint8_t>& v, const std::string& id) {
    for (std::size_t i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(i < id.size() ? id[i] : ' '));
}
} // namespace

WavBuilder& WavBuilder::chunk(const std::string& id, const std::vector<std::uint8_t>& payload,
                              std::int64_t declaredSize, bool pad) {
    putId(body_, id);
    // Only the size field takes the declared value; the payload still goes in whole, so the two
    // can disagree.
    put32(body_, static_cast<std::uint32_t>(declaredSize < 0 ? payload.size() : declaredSize));
    body_.insert(body_.end(), payload.begin(), payload.end());
    // Padding follows the real payload length, not the declared one, and the size field leaves it
    // out: 3 payload bytes take 8 + 3 + 1 = 12 bytes.
    if (pad && payload.size() % 2 == 1)
        body_.push_back(0);
    return *this;
}

WavBuilder& WavBuilder::fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                            std::uint16_t bits, bool withCbSize) {
    // Sample widths round up to whole bytes: 12-bit stereo gives 2 * ((12 + 7) / 8) = 4.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    return fmtRaw(tag, channels, rate, rate * align, align, bits, {}, withCbSize);
}

WavBuilder& WavBuilder::fmtRaw(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                               std::uint32_t byteRate, std::uint16_t blockAlign, std::uint16_t bits,
                               const std::vector<std::uint8_t>& extra, bool withCbSize) {
    std::vector<std::uint8_t> p;
    put16(p, tag);
    put16(p, channels);
    put32(p, rate);
    put32(p, byteRate);
    put16(p, blockAlign);
    put16(p, bits);
    // Extra bytes need their count in front of them, so a non-empty `extra` adds the field even
    // when withCbSize is false.
    if (withCbSize || !extra.empty()) {
        put16(p, static_cast<std::uint16_t>(extra.size()));
        p.insert(p.end(), extra.begin(), extra.end());
    }
    return chunk("fmt ", p);
}

WavBuilder& WavBuilder::data(const std::vector<std::uint8_t>& bytes, std::int64_t declaredSize) {
    return chunk("data", bytes, declaredSize);
}

WavBuilder& WavBuilder::raw(const std::vector<std::uint8_t>& bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<std::uint8_t> WavBuilder::bytes(std::int64_t riffSize) const {
    std::vector<std::uint8_t> out;
    putId(out, "RIFF");
    // The 4 counts "WAVE". With a 16-byte fmt chunk and 100 data bytes the body is 24 + 108 = 132,
    // the field 136 and the file 144.
    put32(out, static_cast<std::uint32_t>(riffSize < 0 ? body_.size() + 4 : riffSize));
    putId(out, "WAVE");
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

void WavBuilder::write(const std::string& path, std::int64_t truncateTo) const {
    auto b = bytes();
    // Only ever shortens: a limit past the end leaves the file as it is, and the size fields keep
    // their untruncated values.
    if (truncateTo >= 0 && static_cast<std::size_t>(truncateTo) < b.size())
        b.resize(static_cast<std::size_t>(truncateTo));
    writeFile(path, b);
}

std::vector<std::uint8_t> pcmWav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                                 const std::vector<std::uint8_t>& data) {
    return WavBuilder().fmt(1, channels, rate, bits).data(data).bytes();
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        throw std::runtime_error("cannot write " + path);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    // Opening at the end makes tellg() give the file size.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    // One read of the whole file: byte by byte is slow under the sanitizers.
    const std::streamoff size = f.tellg();
    if (size < 0 || !f.seekg(0))
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A read that comes up short sets the fail state, so it throws instead of returning a tail of
    // zeros.
    if (!f.read(reinterpret_cast<char*>(bytes.data()), size))
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

// The step of 7 runs through all 256 byte values, and i / 256 shifts each following block by one,
// so the sequence repeats after 65536 bytes.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return v;
}

// The unsigned cast keeps the two's complement bits: -2 becomes FE FF.
std::vector<std::uint8_t> le16(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> out;
    out.reserve(samples.size() * 2);
    for (auto s : samples)
        put16(out, static_cast<std::uint16_t>(s));
    return out;
}

} // namespace sonkara::test
