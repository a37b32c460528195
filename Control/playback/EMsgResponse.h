#pragma once

#include <cstdint>

namespace sonkara {

// How a routed message relates to the window's previous procedure.
enum EMsgResponse : std::int32_t {
    emrConsume = 0,     // the previous procedure never sees the message
    emrPostProcess = 1, // the previous procedure runs after the sinks
    emrPreprocess = 2,  // the previous procedure runs before the sinks
};

} // namespace sonkara
