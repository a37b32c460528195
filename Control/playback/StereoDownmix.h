#pragma once

#include <cstdint>

namespace sonkara {

// Mixes frames of 3 to 8 channels down to two, for a device that plays no more: the
// channels in WAV's default order (front left and right, centre, LFE, back, side) go to
// the side they stand on, the centre and back centre to both at -3 dB, the LFE nowhere.
// Each side is divided by the sum of its weights, so the mix never clips. Samples are
// 8-bit unsigned or 16-bit signed little-endian, as the converter delivers them; `out`
// holds frames * 2 samples.
void DownmixToStereo(const std::uint8_t* in, std::int64_t frames, int channels, int bits,
                     std::uint8_t* out);

} // namespace sonkara
