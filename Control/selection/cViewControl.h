#pragma once

#include "Control/model/IEditor.h"

#include <cstdint>

namespace sonkara {

// Zoom and scroll by frames: by a factor around a frame (the keys, the wheel, the host),
// to a frame (the scroll bar, the host), by a share of the view (the wheel). The view
// always lies inside the file and holds at least kMinFrames frames (or the whole of a
// shorter file). Each change is drawn and then reported with ViewChanged.
class cViewControl final {
public:
    static constexpr std::int32_t kMinFrames = 16;

    explicit cViewControl(IEditor& editor) : ed_(editor) {}
    cViewControl(const cViewControl&) = delete;
    cViewControl& operator=(const cViewControl&) = delete;

    // factor > 1 zooms in; `frame` keeps its place on the pane (a frame outside the
    // view is put in its middle).
    void zoomAround(double factor, std::int64_t frame);
    // The view's first frame at `frame`, its length kept.
    void scrollTo(std::int64_t frame);
    // By `share` of the view's length; negative goes towards the start.
    void scrollBy(double share);
    // The whole file.
    void showAll();
    // Whether less than the whole file is shown.
    bool zoomed() const;

    // The frame at time `ms`, in the graph's frames.
    std::int64_t frameAtMs(double ms) const;
    // The view's first and last frame, and their times in ms.
    std::int32_t firstFrame() const;
    std::int32_t lastFrame() const;
    std::int32_t msOfFrame(std::int64_t frame) const;

    // Reports the view as it is now (after the control's own zoom commands too).
    void report();

private:
    void setView(std::int64_t first, std::int64_t count);

    IEditor& ed_;
};

} // namespace sonkara
