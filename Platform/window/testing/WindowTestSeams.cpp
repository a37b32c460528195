#include "Platform/window/testing/WindowTestSeams.h"

namespace sonkara::platform {

// Defined here, not with the rest of the registry, so that only programs linking this
// target can set the hooks.
void WindowRegistry::setSeams(WindowTestSeams seams) {
    std::lock_guard lock(mutex_);
    seams_ = std::move(seams);
}

void SetWindowTestSeams(WindowTestSeams seams) {
    WindowRegistry::instance().setSeams(std::move(seams));
}

void ClearWindowTestSeams() {
    WindowRegistry::instance().setSeams({});
}

} // namespace sonkara::platform
