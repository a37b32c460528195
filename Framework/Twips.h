#pragma once

#include <cmath>

namespace sonkara::fw {

// Geometry is kept in twips exactly as set; widgets and bitmaps use logical pixels.
inline constexpr double kTwipsPerPixel = 15.0;

// The pixel that holds a twip position: [15 p, 15 p + 15) maps to p.
inline int twipsToPixel(double twips) {
    return static_cast<int>(std::floor(twips / kTwipsPerPixel));
}
// A child's position in its parent, to the nearest pixel, halves away from zero: a box at
// x inside one at -x lands exactly on its grandparent's origin, as the selection images do.
inline int twipsToPixelPos(double twips) {
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}
// A length in twips as a pixel count, rounded to the nearest pixel.
inline int twipsToPixelLength(double twips) {
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}
inline double pixelsToTwips(double pixels) {
    return pixels * kTwipsPerPixel;
}

} // namespace sonkara::fw
