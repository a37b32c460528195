/*
 * Expands G.711 mu-law and A-law bytes to 16-bit or unsigned 8-bit linear samples. Both expansion
 * functions run at compile time to fill 256-entry tables, which the single-sample and block
 * routines then read. A block is one byte per channel, so blocks * channels bytes are converted in
 * stored order.
 */
#include "Platform/acm/Codecs.h"

#include <array>

namespace sonkara::platform {

namespace {

// ITU-T G.711 expansion. Codes are stored inverted (mu-law) or with even bits toggled
// (A-law); the segment gives the exponent, the low four bits the mantissa.
constexpr std::int16_t expandMuLaw(std::uint8_t code) {
    const int u = ~code & 0xFF;
    // The 0x84 bias goes in before the shift and comes off after it: code 0x00 gives u = 0xFF,
    // (120 + 132) << 7 = 32256, less 132, so -32124.
    const int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4)) - 0x84;
    return static_cast<std::int16_t>((u & 0x80) ? -magnitude : magnitude);
}

constexpr std::int16_t expandALaw(std::uint8_t code) {
    const int a = code ^ 0x55;
    const int segment = (a & 0x70) >> 4;
    int magnitude = (a & 0x0F) << 4;
    // Segment 0 is linear, without the implied leading bit: 0xD5 gives a = 0x80 and decodes to 8,
    // while 0xAA gives 0xFF and (240 + 264) << 6 = 32256.
    if (segment == 0)
        magnitude += 8;
    else
        magnitude = (magnitude + 0x108) << (segment - 1);
    return static_cast<std::int16_t>((a & 0x80) ? magnitude : -magnitude);
}

template <std::int16_t (*Expand)(std::uint8_t)> constexpr std::array<std::int16_t, 256> table() {
    std::array<std::int16_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = Expand(static_cast<std::uint8_t>(i));
    return t;
}

constexpr auto kMuLaw = table<expandMuLaw>();
constexpr auto kALaw = table<expandALaw>();

void to16(const std::array<std::int16_t, 256>& t, std::size_t n, const std::uint8_t* in,
          std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i)
        put16(out, i, t[in[i]]);
}

// Keeps the high byte and flips its top bit, so that zero lands on 128: -32124 is 0x8284 and
// becomes 0x02.
void to8(const std::array<std::int16_t, 256>& t, std::size_t n, const std::uint8_t* in,
         std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(t[in[i]]) >> 8) ^ 0x80u);
}

} // namespace

std::int16_t muLawSample(std::uint8_t code) {
    return kMuLaw[code];
}
std::int16_t aLawSample(std::uint8_t code) {
    return kALaw[code];
}

void muLawTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks,
               std::uint8_t* out) {
    to16(kMuLaw, blocks * src.channels, in, out);
}
void muLawTo8(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks, std::uint8_t* out) {
    to8(kMuLaw, blocks * src.channels, in, out);
}
void aLawTo16(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks, std::uint8_t* out) {
    to16(kALaw, blocks * src.channels, in, out);
}
void aLawTo8(const AcmFormat& src, const std::uint8_t* in, std::size_t blocks, std::uint8_t* out) {
    to8(kALaw, blocks * src.channels, in, out);
}

} // namespace sonkara::platform
