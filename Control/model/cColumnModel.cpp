#include "Control/model/cColumnModel.h"

#include "Framework/Twips.h"

#include <algorithm>
#include <cmath>

namespace sonkara {

std::int32_t cColumnModel::frameAt(double p) const {
    if (count <= 0 || !(width > 0))
        return firstFrame;
    const double x = std::max(p, 0.0);
    std::int64_t i = 0;
    switch (kind) {
    case Kind::None:
        return firstFrame;
    case Kind::ClassicSpread: {
        // Frame i is drawn at floor(i x tps): the last one drawn at or left of the pointer.
        const double at = std::floor(x);
        const double tps = width / count;
        i = static_cast<std::int64_t>(std::floor((at + 1) / tps));
        while (i > 0 && std::floor(static_cast<double>(i) * tps) > at)
            --i;
        while (i + 1 < count && std::floor(static_cast<double>(i + 1) * tps) <= at)
            ++i;
        break;
    }
    case Kind::ClassicSampled:
        i = static_cast<std::int64_t>(std::floor(std::floor(x) * (count / width)));
        break;
    case Kind::Peaks:
    case Kind::PeaksLines:
        // Frame i lies at i x W / count, its time's place on the pane.
        i = static_cast<std::int64_t>(std::floor(x * count / width));
        break;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(i, 0, count - 1) + firstFrame);
}

double cColumnModel::xOfFrame(std::int64_t frame) const {
    if (count <= 0)
        return 0;
    const double i = static_cast<double>(frame - firstFrame);
    switch (kind) {
    case Kind::ClassicSpread:
        return std::floor(i * (width / count));
    case Kind::ClassicSampled:
        return std::ceil(i / (count / width));
    default:
        return i * width / count;
    }
}

cColumnModel::Span cColumnModel::spanOfFrames(std::int64_t first, std::int64_t last) const {
    if (count <= 0 || !(width > 0) || last < first)
        return {};
    // Selection windows are placed in whole logical pixels.
    constexpr double px = fw::kTwipsPerPixel;
    const double pixels = std::ceil(width / px);
    const double a = std::clamp(xOfFrame(first), 0.0, width);
    const double b = std::clamp(xOfFrame(last + 1), 0.0, width);
    // Pixel p's centre is (p + 0.5) px: the first at or right of a, the last left of b.
    double l = std::ceil(a / px - 0.5), r = std::ceil(b / px - 0.5);
    if (r <= l) {
        l = std::min(std::floor(a / px), pixels - 1);
        r = l + 1;
    }
    return {std::max(l, 0.0) * px, std::min(r, pixels) * px};
}

} // namespace sonkara
