#pragma once

#include <cstdint>

namespace sonkara::fw {

// Mouse pointer shapes the control shows.
enum class MousePointer : std::int16_t {
    Default = 0,
    Arrow = 1,
    SizeWE = 9,
    Hourglass = 11,
};

// Mouse buttons as the events report them: the button concerned for a press or a
// release, the set of buttons held for a move.
enum MouseButton : std::int16_t {
    vbLeftButton = 1,
    vbRightButton = 2,
    vbMiddleButton = 4,
};

} // namespace sonkara::fw
