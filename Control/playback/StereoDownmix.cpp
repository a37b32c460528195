/*
 * Turns each interleaved frame into a left and a right weighted average: the channel count picks a
 * row of weights, and samples are summed as doubles, then rounded back to their own width.
 */
#include "Control/playback/StereoDownmix.h"

#include <cmath>

namespace sonkara {

namespace {

struct Weight {
    double left, right;
};

constexpr double kHalf = 0.70710678118654752; // -3 dB
constexpr Weight FL{1, 0}, FR{0, 1}, FC{kHalf, kHalf}, LFE{0, 0}, BL{kHalf, 0}, BR{0, kHalf},
    BC{kHalf, kHalf}, SL{kHalf, 0}, SR{0, kHalf};

// The speakers of WAV's default channel masks for 3 to 8 channels.
constexpr Weight kLayouts[6][8] = {
    {FL, FR, FC},                      // 3: 2.1 without LFE, as WAV has it
    {FL, FR, BL, BR},                  // 4: quad
    {FL, FR, FC, BL, BR},              // 5
    {FL, FR, FC, LFE, BL, BR},         // 6: 5.1
    {FL, FR, FC, LFE, BC, SL, SR},     // 7: 6.1
    {FL, FR, FC, LFE, BL, BR, SL, SR}, // 8: 7.1
};

} // namespace

void DownmixToStereo(const std::uint8_t* in, std::int64_t frames, int channels, int bits,
                     std::uint8_t* out) {
    // Row 0 is the 3-channel layout, so a count outside 3 to 8 would index past the table.
    const Weight* layout = kLayouts[channels - 3];
    // For 5.1 each side totals 1 + 0.707 + 0.707 = 2.414; dividing by it returns equal full-scale
    // inputs at full scale.
    double sumL = 0, sumR = 0;
    for (int c = 0; c < channels; ++c) {
        sumL += layout[c].left;
        sumR += layout[c].right;
    }
    const int bytes = bits / 8;
    for (std::int64_t f = 0; f < frames; ++f) {
        double l = 0, r = 0;
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* p = in + (f * channels + c) * bytes;
            // 8-bit silence is 128, so it is shifted to 0; the 16-bit cast restores the sign:
            // bytes 00 80 give -32768.
            const double v =
                bytes == 1 ? p[0] - 128.0 : static_cast<std::int16_t>(p[0] | p[1] << 8);
            l += layout[c].left * v;
            r += layout[c].right * v;
        }
        const long L = std::lround(l / sumL), R = std::lround(r / sumR);
        std::uint8_t* o = out + f * 2 * bytes;
        // An 8-bit average lies within -128 to 127, so adding 128 fits a byte.
        if (bytes == 1) {
            o[0] = static_cast<std::uint8_t>(L + 128);
            o[1] = static_cast<std::uint8_t>(R + 128);
        } else {
            o[0] = static_cast<std::uint8_t>(L);
            o[1] = static_cast<std::uint8_t>(L >> 8);
            o[2] = static_cast<std::uint8_t>(R);
            o[3] = static_cast<std::uint8_t>(R >> 8);
        }
    }
}

} // namespace sonkara
