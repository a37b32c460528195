/*
 * Draws a column model in one of two styles. Classic works in the pane's own units from the
 * geometry computed by classicGeometry(), and wraps its steps in attempt() so that one failing
 * does not stop the rest. Peaks works in device pixels: lane() gives the rows, peaksRow() maps a
 * value to one of them and pixelCentre() turns it back into twips. Nothing is stored here, but the
 * pane's current point carries over from call to call, so the order of drawing calls matters. A
 * lane's caption has to follow its wave, which would otherwise cover the plate.
 */
#include "Control/graph/cWaveformPainter.h"
#include "Control/graph/cTimeRuler.h"

#include "Framework/OleColor.h"
#include "Framework/PictureBox.h"
#include "Framework/Twips.h"
#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace sonkara {

namespace {

// Full scale on the 16-bit scale: +-32768 reaches the lane's edges.
constexpr double kFullScale = 32768;
// The reference lines of Peaks: half of full scale, -6 dBFS.
constexpr double kHalfScale = kFullScale / 2;
// The ruler's ticks, pixels, standing on its bottom line.
constexpr int kTickRows = 4;

// The twips of a device pixel's centre, so that the pane's rounding lands on that pixel.
double pixelCentre(int pixel, double ratio) {
    // At a ratio of 2, device pixel 3 has its centre at 3.5 / 2 = 1.75 logical pixels.
    return (pixel + 0.5) * fw::kTwipsPerPixel / ratio;
}

// The RMS band's colour: the drawing colour halfway to the background.
fw::OLE_COLOR lighter(const fw::PictureBox& pane) {
    // Averages each channel with integer division: 0 and 255 give 127.
    const QColor f = fw::toQColor(pane.ForeColor()), b = fw::toQColor(pane.BackColor());
    return fw::rgb((f.red() + b.red()) / 2, (f.green() + b.green()) / 2, (f.blue() + b.blue()) / 2);
}

} // namespace

// The order counts: midY needs H, and base needs midY. If H fails, the later values are still
// computed, from 0.
cWaveformPainter::Classic cWaveformPainter::classicGeometry(const fw::PictureBox& pane, bool wide,
                                                            bool stereo) {
    Classic g;
    g.wide = wide;
    g.stereo = stereo;
    attempt([&] { g.W = static_cast<float>(pane.ScaleWidth()); });
    attempt([&] { g.H = pane.ScaleHeight(); });
    attempt([&] { g.midY = g.H / 2; });
    // A height of 3000 gives 1125, then 1125 / 128 rounded, so g = 9. The grid lines drawn from it
    // lie 128 * 9 = 1152 from the centre, not exactly 1125.
    attempt([&] { g.g = platform::roundLong(platform::roundLong(g.H * 3 / 8) / kGridSteps); });
    attempt([&] {
        // The offsets are 128 times the 8-bit factors, so that silence lands on the centre: with
        // midY 1500 the mono base is 3420, and 3420 - 15 * 128 = 1500. The 16-bit scale does not
        // use base.
        g.base = platform::floorInteger(g.midY + (stereo && !wide ? kStereo8Offset : kMono8Offset));
    });
    return g;
}

void cWaveformPainter::classicReferenceLines(fw::PictureBox& p, const Classic& c) {
    const double off = kGridSteps * c.g;
    attempt([&] { p.Line(0, c.midY, c.W, c.midY); });
    attempt([&] { p.Line(0, c.midY - off, c.W, c.midY - off, fw::kColorButtonFace); });
    attempt([&] { p.Line(0, c.midY + off, c.W, c.midY + off, fw::kColorButtonFace); });
}

void cWaveformPainter::peaksRuler(fw::PictureBox& main, const cColumnModel& m, double rate,
                                  int rows) {
    // Hairlines on whole device pixels, so that every tick is as sharp as the next.
    const double ratio = main.bitmapRatio();
    // The last device row of the ruler: 20 rows at a ratio of 1.5 make 30 device rows, so row 29.
    const double bottom = pixelCentre(static_cast<int>(std::floor(rows * ratio)) - 1, ratio);
    const double tick = fw::pixelsToTwips(kTickRows);
    attempt([&] { main.Line(0, bottom, m.width, bottom); });
    // Measured in the font the labels are printed with, or the spacing found would not hold. The
    // first frame is widened before the addition so that the sum cannot overflow 32 bits; the -1
    // makes the last frame inclusive.
    const auto ticks =
        cTimeRuler::ticks(m.firstFrame, std::int64_t{m.firstFrame} + m.count - 1, rate,
                          m.width / fw::kTwipsPerPixel, QFontMetricsF(main.font()));
    for (const cRulerTick& t : ticks) {
        const double x = pixelCentre(static_cast<int>(std::floor(t.x * ratio)), ratio);
        attempt([&] { main.Line(x, bottom - tick, x, bottom); });
        // Uses the same inset as the fitting test in ticks(), so the gap reckoned there is the one
        // drawn.
        attempt([&] { main.setCurrent(fw::pixelsToTwips(t.x + cTimeRuler::kLabelInset), 0); });
        attempt([&] { main.Print(t.label); });
    }
}

void cWaveformPainter::caption(fw::PictureBox& p, const char* text) {
    attempt([&] { p.setCurrent(0, 0); });
    attempt([&] { p.Print(QString::fromLatin1(text)); });
}

void cWaveformPainter::classicWave(fw::PictureBox& p, const Classic& c, const cColumnModel& m,
                                   std::int32_t channel) {
    // A height that cannot be computed keeps the previous one.
    std::int16_t y = 0;
    const auto ch = static_cast<std::size_t>(m.channels);
    for (std::size_t i = 0; i < m.x.size(); ++i) {
        const std::int32_t value = m.value[i * ch + static_cast<std::size_t>(channel)];
        attempt([&] {
            // On the 16-bit scale a mono value of 3400 rises 3400 / 17 = 200 above midY. The 8-bit
            // branch keeps to 16-bit integer arithmetic throughout.
            if (c.wide)
                y = platform::roundInteger(c.midY -
                                           value / (c.stereo ? kStereo16Factor : kMono16Factor));
            else
                y = platform::subInteger(
                    c.base, platform::mulInteger(c.stereo ? kStereo8Factor : kMono8Factor,
                                                 static_cast<std::int16_t>(value)));
        });
        // Sets the current point from which the first LineTo starts. It is put at 0, whatever the
        // model's first x is.
        if (i == 0)
            attempt([&] { p.PSet(0, y); });
        else
            attempt([&] { p.LineTo(m.x[i], y); });
    }
}

int cWaveformPainter::peaksRow(double value, int rows) {
    // In 200 rows, 32768 gives row 0, 16384 row 50 and 0 row 100. -32768 gives 200, one past the
    // end, which the clamp brings back to 199. With no rows the upper bound stays at 0, since
    // clamp needs ordered bounds.
    const double r = std::floor(rows * (kFullScale - value) / (2 * kFullScale));
    return static_cast<int>(std::clamp(r, 0.0, static_cast<double>(std::max(rows - 1, 0))));
}

cWaveformPainter::Lane cWaveformPainter::lane(int index, int lanes, int paneRows) {
    // Shares by integer division, so that the lanes tile the pane without gap or overlap.
    if (lanes <= 0 || paneRows <= 0)
        return {};
    // 100 rows for 3 lanes have edges 0, 33, 66 and 100, so the lanes get 33, 33 and 34 rows. The
    // product is taken in 64 bits.
    const auto edge = [&](int k) { return static_cast<int>(std::int64_t{paneRows} * k / lanes); };
    return {edge(index), edge(index + 1) - edge(index)};
}

void cWaveformPainter::peaksReferenceLines(fw::PictureBox& p, Lane lane) {
    const double ratio = p.bitmapRatio();
    const double W = p.ScaleWidth();
    // Goes through peaksRow() like the wave, so that silence falls exactly on the centre line.
    for (const double v : {0.0, kHalfScale, -kHalfScale}) {
        const double y = pixelCentre(lane.top + peaksRow(v, lane.rows), ratio);
        p.Line(0, y, W, y, fw::kColorButtonFace);
    }
}

void cWaveformPainter::laneCaption(fw::PictureBox& p, const QString& text, Lane lane) {
    const double ratio = p.bitmapRatio();
    const QFontMetricsF fm(p.font());
    // The plate, in device pixels: the text's rows, and two columns past its end.
    const int rows = std::min(lane.rows, static_cast<int>(std::ceil(fm.height() * ratio)));
    // Text 40 pixels wide at a ratio of 1.5 needs 42 * 1.5 = 63 columns.
    const int columns = static_cast<int>(std::ceil((fm.horizontalAdvance(text) + 2) * ratio));
    if (rows <= 0)
        return;
    // One line per device row, so that the plate has no gaps at fractional ratios.
    for (int r = lane.top; r < lane.top + rows; ++r) {
        const double y = pixelCentre(r, ratio);
        p.Line(0, y, pixelCentre(columns - 1, ratio), y, p.BackColor());
    }
    p.setCurrent(pixelCentre(0, ratio), pixelCentre(lane.top, ratio));
    p.Print(text);
}

void cWaveformPainter::peaksWave(fw::PictureBox& p, const cColumnModel& m, std::int32_t channel,
                                 Lane lane) {
    const int rows = lane.rows;
    const double ratio = p.bitmapRatio();
    const auto ch = static_cast<std::size_t>(m.channels);
    const auto c = static_cast<std::size_t>(channel);
    auto row = [&](double v) { return lane.top + peaksRow(v, rows); };
    auto rowTwips = [&](double v) { return pixelCentre(row(v), ratio); };
    // Here the model holds single points to be joined; otherwise it holds a minimum, maximum and
    // RMS for each pixel column.
    if (m.kind == cColumnModel::Kind::PeaksLines) {
        for (std::size_t i = 0; i < m.x.size(); ++i) {
            const double y = rowTwips(m.value[i * ch + c]);
            if (i == 0)
                p.PSet(m.x[i], y);
            else
                p.LineTo(m.x[i], y);
        }
        return;
    }
    const fw::OLE_COLOR band = lighter(p);
    const std::int32_t columns = m.columns();
    std::int16_t previous = 0;
    bool havePrevious = false;
    for (std::int32_t k = 0; k < columns; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * ch + c;
        std::int16_t lo = m.min[at], hi = m.max[at];
        // previous is kept across an empty column, so a later point sample is still joined to the
        // last one drawn.
        if (hi < lo)
            continue; // no frame here
        const bool exact = m.exact[static_cast<std::size_t>(k)] != 0;
        if (!exact && havePrevious) {
            // A point sample stands in: joined to the column before, as a line would be.
            lo = std::min(lo, previous);
            hi = std::max(hi, previous);
        }
        // Takes the column's own value, not the widened hi. After samples 5000 and 1000, a third
        // of 1000 would otherwise be drawn up to 5000 again.
        previous = m.max[at];
        havePrevious = true;
        const double x = pixelCentre(k, ratio);
        const int top = row(hi), bottom = row(lo);
        p.Line(x, pixelCentre(top, ratio), x, pixelCentre(bottom, ratio));
        const double rms = m.rms[at];
        if (exact && rms > 0) {
            // The band stays inside the peak line and leaves at least one row of it at each end:
            // for a line over rows 10 to 30 and RMS rows 15 and 25, it covers 16 to 24. When no
            // row is left between, no band is drawn.
            const int rt = std::max(top, row(rms));
            const int rb = std::min(bottom, row(-rms));
            if (rt + 1 <= rb - 1)
                p.Line(x, pixelCentre(rt + 1, ratio), x, pixelCentre(rb - 1, ratio), band);
        }
    }
}

} // namespace sonkara
