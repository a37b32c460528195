/*
 * Turns a view of frames into ruler ticks by trying steps from fine to coarse and keeping the
 * first whose labels do not touch. ticks() first tries steps counted in frames, labelled through
 * label(), and then steps in milliseconds, labelled through timeLabel(). Both ways of labelling
 * share hms() for the h:mm:ss part. Nothing is kept between calls, so a view's ticks depend on the
 * arguments alone.
 */
#include "Control/graph/cTimeRuler.h"

#include <QFontMetricsF>
#include <array>
#include <cmath>

namespace sonkara {

namespace {

// Round steps: of frames, below a millisecond; of milliseconds above it.
constexpr std::array<std::int64_t, 9> kFrameSteps = {1, 2, 5, 10, 20, 50, 100, 200, 500};
// Must stay ascending, since ticks() takes the first step that fits. The products are computed as
// int before they widen; the largest, 864000000, still fits.
constexpr std::array<std::int64_t, 30> kMsSteps = {1,
                                                   2,
                                                   5,
                                                   10,
                                                   20,
                                                   50,
                                                   100,
                                                   200,
                                                   500,
                                                   1000,
                                                   2000,
                                                   5000,
                                                   10000,
                                                   15000,
                                                   30000,
                                                   60000,
                                                   120000,
                                                   300000,
                                                   600000,
                                                   900000,
                                                   1800000,
                                                   3600000,
                                                   7200000,
                                                   1800000 * 6,
                                                   3600000 * 6,
                                                   3600000 * 12,
                                                   3600000 * 24,
                                                   3600000 * 48,
                                                   3600000 * 120,
                                                   3600000 * 240};

// Decimals a step in milliseconds needs.
int decimalsOf(std::int64_t ms) {
    // The coarsest test comes first: 2000 gives 0, 500 gives 1, 20 gives 2 and 5 gives 3.
    return ms % 1000 == 0 ? 0 : ms % 100 == 0 ? 1 : ms % 10 == 0 ? 2 : 3;
}

// Hours are not padded and have no upper limit: 3725 seconds give 1:02:05.
QString hms(std::int64_t seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A time in whole milliseconds with `decimals` digits of its second.
QString timeLabel(std::int64_t ms, int decimals) {
    // Indexed by decimals, so 3 is the highest allowed; entry 0 only fills the place. Digits are
    // cut, not rounded: 1250 ms with 2 decimals gives 250 / 10 = 25, hence 0:00:01.25.
    static constexpr int kDiv[] = {1, 100, 10, 1};
    QString s = hms(ms / 1000);
    if (decimals > 0)
        s += QStringLiteral(".%1").arg(ms % 1000 / kDiv[decimals], decimals, 10, QLatin1Char('0'));
    return s;
}

} // namespace

QString cTimeRuler::label(std::int64_t frame, double rate, int decimals) {
    if (decimals < 0) {
        // At 44100 frames per second, frame 44150 lies in second 1, which begins at frame 44100,
        // so the label is 0:00:01+50. The ceil makes a second begin at its first whole frame when
        // the rate is fractional.
        const auto second = static_cast<std::int64_t>(std::floor(frame / rate));
        const auto past = frame - static_cast<std::int64_t>(std::ceil(second * rate));
        return hms(second) + QStringLiteral("+%1").arg(past);
    }
    return timeLabel(static_cast<std::int64_t>(std::llround(frame * 1000.0 / rate)), decimals);
}

std::vector<cRulerTick> cTimeRuler::ticks(std::int64_t first, std::int64_t last, double rate,
                                          double width, const QFontMetricsF& metrics) {
    std::vector<cRulerTick> out;
    const std::int64_t count = last - first + 1;
    // Written as negated comparisons so that a NaN rate or width is turned away too.
    if (count <= 0 || !(rate > 0) || !(width > 0))
        return out;
    const double pxPerFrame = width / static_cast<double>(count);
    // The ticks of one step in frames (fractional for steps of time), labelled; empty
    // when two of its labels would touch.
    auto tryStep = [&](double stepFrames, int decimals, bool frames) {
        std::vector<cRulerTick> t;
        // First multiple of the step inside the view: from frame 100 with a step of 44.1, k is 3.
        // The small tolerance keeps a multiple lying on the first frame from being lost to
        // rounding.
        const auto k0 = static_cast<std::int64_t>(std::ceil(first / stepFrames - 1e-9));
        for (std::int64_t k = k0;; ++k) {
            const double at = static_cast<double>(k) * stepFrames;
            // A step of time lands between frames: its tick is the frame at or after it,
            // so that the tick and a click there agree.
            const auto frame = frames ? static_cast<std::int64_t>(at)
                                      : static_cast<std::int64_t>(std::ceil(at - 1e-6));
            if (frame > last)
                break;
            const double x = static_cast<double>(frame - first) * pxPerFrame;
            if (x >= width)
                break;
            // A step of time is labelled with its own time, not the frame's after it.
            cRulerTick tick{
                x, frame,
                frames ? label(frame, rate, -1)
                       : timeLabel(static_cast<std::int64_t>(std::llround(at * 1000.0 / rate)),
                                   decimals)};
            // Only the previous label can reach this tick, so one comparison is enough. The last
            // label is not measured against the view's right edge.
            if (!t.empty() &&
                t.back().x + kLabelInset + metrics.horizontalAdvance(t.back().label) + kGap > x)
                return std::vector<cRulerTick>{};
            t.push_back(std::move(tick));
        }
        return t;
    };
    const double msFrames = rate / 1000;
    for (std::int64_t step : kFrameSteps) {
        // At 44100 a millisecond is 44.1 frames, so 1 to 20 are tried and 50 ends the loop.
        if (static_cast<double>(step) >= msFrames)
            break;
        // Too close for even the shortest label: a coarser step.
        if (static_cast<double>(step) * pxPerFrame < kGap)
            continue;
        out = tryStep(static_cast<double>(step), -1, true);
        if (!out.empty())
            return out;
    }
    for (std::int64_t ms : kMsSteps) {
        const double stepFrames = static_cast<double>(ms) * msFrames;
        // Spares building a long list of labels that is bound to fail. With one second at 44100
        // across 1000 pixels, 5 ms is 5 pixels and is skipped, while 10 ms is 10 pixels and gets
        // measured.
        if (stepFrames * pxPerFrame < kGap)
            continue;
        out = tryStep(stepFrames, decimalsOf(ms), false);
        if (!out.empty())
            return out;
    }
    // Reached with an empty list: each step was skipped, had touching labels or put no tick in the
    // view.
    return out;
}

} // namespace sonkara
