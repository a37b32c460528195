#pragma once

#include "Control/model/EditorState.h"
#include "Platform/base/Numeric.h"

namespace sonkara {

// The view's duration, ms, from its frames; a RuntimeError without a graph's rate.
inline double viewMs(const EditorState& s) {
    return platform::divide(static_cast<double>(s.ViewSampleCount) * 1000.0, s.GraphSampleRate);
}

} // namespace sonkara
