#pragma once

#include <cstdint>

// A frame's time is frame x 1000 / rate. Whatever the control plays, shows or saves is
// computed from frame counts by these rules, never from rounded seconds or from how far
// a reader has read ahead.
namespace sonkara::frametime {

// The frame that holds the time `ms`: floor(ms x rate / 1000).
inline std::int64_t frameAt(std::int64_t ms, std::int64_t rate) {
    const std::int64_t n = ms * rate;
    return n >= 0 ? n / 1000 : -((-n + 999) / 1000);
}

// The frames that `ms` milliseconds hold: ms x rate / 1000, rounded half to even.
inline std::int64_t framesIn(std::int64_t ms, std::int64_t rate) {
    const std::int64_t n = ms * rate;
    std::int64_t q = n / 1000, r = n % 1000;
    if (r < 0) {
        q -= 1;
        r += 1000;
    }
    if (r > 500 || (r == 500 && q % 2 != 0))
        q += 1;
    return q;
}

// The time of frame `frame` (or the length of that many frames), ms.
inline double msOf(std::int64_t frame, std::int64_t rate) {
    return static_cast<double>(frame) * 1000.0 / static_cast<double>(rate);
}

} // namespace sonkara::frametime
