#pragma once

#include "Control/model/cColumnModel.h"

#include <QString>
#include <cstdint>

namespace sonkara {

namespace fw {
class PictureBox;
} // namespace fw

// Paints a column model into a channel pane and its selection copy, each in its own
// colours. Both styles share it; it reads no file.
class cWaveformPainter final {
public:
    // Classic's fixed scales: factors that put a 16-bit value s at midY - s / factor, and
    // an 8-bit byte b at base - factor x b.
    static constexpr double kMono16Factor = 17.0;
    static constexpr double kStereo16Factor = 35.0;
    static constexpr std::int16_t kMono8Factor = 15;
    static constexpr std::int16_t kStereo8Factor = 7;
    // The 8-bit bases: floor(midY + offset).
    static constexpr double kMono8Offset = 1920;
    static constexpr double kStereo8Offset = 896;
    // The grid lines lie 128 grid steps from the centre.
    static constexpr double kGridSteps = 128;

    // Classic's geometry, read from picLeft (each value computed on its own: one that
    // fails keeps 0).
    struct Classic {
        double W = 0, H = 0, midY = 0;
        std::int32_t g = 0;
        std::int16_t base = 0;
        bool wide = false; // 16-bit scale (16-bit PCM and every decoded format)
        bool stereo = false;
    };
    static Classic classicGeometry(const fw::PictureBox& pane, bool wide, bool stereo);
    static void classicReferenceLines(fw::PictureBox& pane, const Classic& g);
    // Classic: the caption at the pane's top left, in the drawing colour.
    static void caption(fw::PictureBox& pane, const char* text);
    // The model's Classic points of one channel, joined: a point at the first, lines on.
    static void classicWave(fw::PictureBox& pane, const Classic& g, const cColumnModel& m,
                            std::int32_t channel);

    // Peaks: the time ruler of the view drawn, in picMain's top `rows` pixels above the
    // lanes, at `rate` frames per second.
    static void peaksRuler(fw::PictureBox& main, const cColumnModel& m, double rate, int rows);
    // Peaks: a lane, the bitmap rows [top, top + rows) of its pane. A pane holds one lane,
    // or (more than two channels) all of them, stacked in equal shares of its rows.
    struct Lane {
        int top = 0, rows = 0;
    };
    static Lane lane(int index, int lanes, int paneRows);
    // Peaks: full scale at the lane's edges, in the pane's own device pixels.
    static void peaksReferenceLines(fw::PictureBox& pane, Lane lane);
    static void peaksWave(fw::PictureBox& pane, const cColumnModel& m, std::int32_t channel,
                          Lane lane);
    // Peaks: the caption at the lane's top left, on a plate of the pane's background, so
    // that it reads over any waveform.
    static void laneCaption(fw::PictureBox& pane, const QString& text, Lane lane);
    // The bitmap row of a value on the 16-bit scale, in a lane `rows` device pixels high.
    static int peaksRow(double value, int rows);
};

} // namespace sonkara
