#pragma once

#include "Platform/window/WindowRegistry.h"

// Fault injection for tests: makes the window calls refuse a store or a subclassing on
// request. Only tests link it (sonkara_window_testing); shipped programs have no way to
// set the hooks.
namespace sonkara::platform {

void SetWindowTestSeams(WindowTestSeams seams);
void ClearWindowTestSeams();

} // namespace sonkara::platform
