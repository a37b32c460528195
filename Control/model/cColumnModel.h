#pragma once

#include <cstdint>
#include <vector>

namespace sonkara {

// How a view was drawn: what the painter drew, and the one mapping between a pane x and
// the frames drawn there. The graph fills it for each draw; the selection and the play
// cursor read their geometry from it, so a pointer always lands on what is shown.
struct cColumnModel {
    enum class Kind : std::uint8_t {
        None,           // nothing drawn yet
        ClassicSpread,  // Classic, at most one frame per twip: frame i at floor(i x W / count)
        ClassicSampled, // Classic, more frames than twips: at each twip x the frame floor(x x count
                        // / W)
        Peaks,          // one column per device pixel: min and max of the frames in it
        PeaksLines,     // fewer frames than columns: frames joined at their exact x
    };

    Kind kind = Kind::None;
    std::int32_t channels = 0;
    std::int32_t firstFrame = 0; // the view's first frame
    std::int32_t count = 0;      // frames in the view
    double width = 0;            // twips the view spans (W when drawn)

    // Classic: the positions drawn, twips, and per position and channel the value drawn
    // there ([i x channels + c]; 8-bit PCM keeps its byte, the rest the 16-bit scale).
    std::vector<double> x;
    std::vector<std::int32_t> value;

    // Peaks: per device-pixel column and channel, on the 16-bit scale.
    double columnTwips = 0; // width of one column
    std::vector<std::int16_t> min, max;
    std::vector<std::int16_t> rms; // 0 where unknown
    // Columns whose span is every frame's (false: a point sample stands in until the
    // summary reaches it). Classic drawn from a summary: per position, whether its value
    // is final.
    std::vector<std::uint8_t> exact;
    std::int32_t columns() const {
        return channels > 0 ? static_cast<std::int32_t>(min.size()) / channels : 0;
    }

    // The frame drawn at pane x p or just left of it, clamped to the view; the view's
    // first frame when nothing is drawn.
    std::int32_t frameAt(double p) const;
    // The pane x of the frame (Peaks: its exact x; Classic: where it is drawn).
    double xOfFrame(std::int64_t frame) const;
    // Peaks: the pane span, twips on whole pixels, that shows frames first..last: the
    // pixels whose centres lie on them, frame i lying on [xOfFrame(i), xOfFrame(i + 1)),
    // and at least the pixel that holds the first. A frame wider than a pixel is covered
    // to its end, as it plays.
    struct Span {
        double left = 0, right = 0;
    };
    Span spanOfFrames(std::int64_t first, std::int64_t last) const;
};

} // namespace sonkara
