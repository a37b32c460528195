/*
 * Turns zoom and scroll requests into a first frame and a frame count. They all end in setView,
 * which fits the pair to the file, has the editor draw it and then reports it. The view lives in
 * the editor's state; no copy is kept here.
 */
#include "Control/selection/cViewControl.h"

#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"

#include <algorithm>
#include <cmath>

namespace sonkara {

bool cViewControl::zoomed() const {
    const auto& s = ed_.state();
    return s.GraphLoaded && (s.ViewStartSample > 0 || s.ViewSampleCount < s.GraphSampleCount);
}

std::int64_t cViewControl::frameAtMs(double ms) const {
    return static_cast<std::int64_t>(std::floor(ms * ed_.state().GraphSampleRate / 1000.0));
}

std::int32_t cViewControl::firstFrame() const {
    return ed_.state().ViewStartSample;
}

std::int32_t cViewControl::lastFrame() const {
    const auto& s = ed_.state();
    // An empty view gives its start, not the frame before it: start 0 and count 0 yield 0, not -1.
    return std::max(s.ViewStartSample, s.ViewStartSample + s.ViewSampleCount - 1);
}

std::int32_t cViewControl::msOfFrame(std::int64_t frame) const {
    std::int32_t ms = 0;
    attempt([&] {
        ms = platform::roundLong(
            platform::divide(static_cast<double>(frame) * 1000.0, ed_.state().GraphSampleRate));
    });
    return ms;
}

void cViewControl::setView(std::int64_t first, std::int64_t count) {
    const auto& s = ed_.state();
    if (!s.GraphLoaded || s.GraphSampleCount <= 0)
        return;
    const std::int64_t total = s.GraphSampleCount;
    // The count is settled first because the start's upper limit depends on it: of 1000 frames, 5
    // from 995 become 16 from 984. The inner minimum keeps the bounds in order for a shorter file.
    count = std::clamp<std::int64_t>(count, std::min<std::int64_t>(kMinFrames, total), total);
    first = std::clamp<std::int64_t>(first, 0, total - count);
    if (first == s.ViewStartSample && count == s.ViewSampleCount)
        return;
    ed_.showView(static_cast<std::int32_t>(first), static_cast<std::int32_t>(count));
    // This reads the view back from the state, so it must follow showView.
    report();
}

void cViewControl::report() {
    ed_.raiseViewChanged(firstFrame(), lastFrame(), msOfFrame(firstFrame()),
                         msOfFrame(lastFrame()));
}

void cViewControl::zoomAround(double factor, std::int64_t frame) {
    const auto& s = ed_.state();
    if (!s.GraphLoaded || !(factor > 0) || !std::isfinite(factor))
        return;
    const double count = s.ViewSampleCount;
    const double newCount = std::round(count / factor);
    // The share of the view left of the frame stays the same.
    double share = count > 0 ? (static_cast<double>(frame) - s.ViewStartSample) / count : 0.5;
    if (share < 0 || share > 1)
        share = 0.5;
    // Zooming by 2 on frame 1100 of 400 frames from 1000: share 0.25, 200 frames, start 1050.
    const double first = std::round(static_cast<double>(frame) - share * newCount);
    setView(static_cast<std::int64_t>(first),
            static_cast<std::int64_t>(std::clamp(newCount, 1.0, 2.0e9)));
}

void cViewControl::scrollTo(std::int64_t frame) {
    setView(frame, ed_.state().ViewSampleCount);
}

void cViewControl::scrollBy(double share) {
    const auto& s = ed_.state();
    if (!std::isfinite(share))
        return;
    const double step = std::round(share * s.ViewSampleCount);
    // The limit keeps the cast in range; setView stops at the file's ends, so start 60 and step
    // -100 give 0.
    scrollTo(s.ViewStartSample + static_cast<std::int64_t>(std::clamp(step, -2.0e9, 2.0e9)));
}

void cViewControl::showAll() {
    setView(0, ed_.state().GraphSampleCount);
}

} // namespace sonkara
