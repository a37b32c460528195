#pragma once

#include <algorithm>
#include <cmath>

namespace sonkara::fw {

// Geometry is kept in twips exactly as set; widgets and bitmaps use logical pixels.
inline constexpr double kTwipsPerPixel = 15.0;

// Pixel values saturate well inside int: a box sized or drawn at any twips gets a
// valid, if clipped, pixel value (Qt itself caps widget sizes at 2^24 - 1).
inline constexpr double kPixelLimit = 1 << 30;
inline int saturatedPixel(double pixels) {
    if (std::isnan(pixels))
        return 0;
    return static_cast<int>(std::clamp(pixels, -kPixelLimit, kPixelLimit));
}

// The pixel that holds a twip position: [15 p, 15 p + 15) maps to p.
inline int twipsToPixel(double twips) {
    return saturatedPixel(std::floor(twips / kTwipsPerPixel));
}
// A child's position in its parent, to the nearest pixel, halves away from zero: a box at
// x inside one at -x lands exactly on its grandparent's origin, as the selection images do.
inline int twipsToPixelPos(double twips) {
    return saturatedPixel(std::round(twips / kTwipsPerPixel));
}
// A length in twips as a pixel count, rounded to the nearest pixel.
inline int twipsToPixelLength(double twips) {
    return saturatedPixel(std::round(twips / kTwipsPerPixel));
}
inline double pixelsToTwips(double pixels) {
    return pixels * kTwipsPerPixel;
}

} // namespace sonkara::fw
