/*
 * Forwards each member to the MSubclass function of the same name. The objects hold no state, so
 * they all work on one routing table, and an error thrown by AttachMessage there reaches the
 * caller unchanged.
 */
#include "Control/playback/GSubclass.h"

#include "Control/playback/MSubclass.h"

namespace sonkara {

void GSubclass::AttachMessage(ISubclass* iwp, platform::HWND hWnd, std::int32_t iMsg) {
    MSubclass::AttachMessage(iwp, hWnd, iMsg);
}

void GSubclass::DetachMessage(ISubclass* iwp, platform::HWND hWnd, std::int32_t iMsg) {
    MSubclass::DetachMessage(iwp, hWnd, iMsg);
}

std::int32_t GSubclass::CurrentMessage() const {
    return MSubclass::CurrentMessage();
}

std::intptr_t GSubclass::CallOldWindowProc(platform::HWND hWnd, std::int32_t iMsg,
                                           std::intptr_t wParam, std::intptr_t lParam) {
    return MSubclass::CallOldWindowProc(hWnd, iMsg, wParam, lParam);
}

} // namespace sonkara
