#pragma once

#include <QString>
#include <cstdint>
#include <vector>

class QFontMetricsF;

namespace sonkara {

// The time ruler above StylePeaks' lanes: ticks at the roundest step whose labels fit
// side by side, labelled h:mm:ss, with as many decimals as the step needs down to
// milliseconds, and h:mm:ss+frames below a millisecond.
struct cRulerTick {
    double x = 0;           // pixels from the view's left edge: the frame's x in the lanes
    std::int64_t frame = 0; // the tick's frame (below a millisecond) or the nearest one
    QString label;
};

struct cTimeRuler {
    // Space kept between one label's end and the next tick, pixels.
    static constexpr double kGap = 6;
    // Where a label starts, right of its tick, pixels.
    static constexpr double kLabelInset = 2;

    // The ticks of a view of frames first..last (inclusive) at `rate` frames per second,
    // drawn `width` pixels wide, labels measured with `metrics`. Ticks lie in [0, width);
    // empty for an empty view, a rate of 0 or a width of 0.
    static std::vector<cRulerTick> ticks(std::int64_t first, std::int64_t last, double rate,
                                         double width, const QFontMetricsF& metrics);
    // A frame's label with `decimals` digits of a second (0..3), or, with decimals < 0,
    // as whole seconds and the frames past them.
    static QString label(std::int64_t frame, double rate, int decimals);
};

} // namespace sonkara
