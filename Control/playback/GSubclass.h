#pragma once

#include "Control/playback/ISubclass.h"

namespace sonkara {

// The routing module's operations as members, for callers that hold an object.
class GSubclass final {
public:
    GSubclass() = default;
    GSubclass(const GSubclass&) = delete;
    GSubclass& operator=(const GSubclass&) = delete;

    void AttachMessage(ISubclass* iwp, platform::HWND hWnd, std::int32_t iMsg);
    void DetachMessage(ISubclass* iwp, platform::HWND hWnd, std::int32_t iMsg);
    std::int32_t CurrentMessage() const;
    std::intptr_t CallOldWindowProc(platform::HWND hWnd, std::int32_t iMsg, std::intptr_t wParam,
                                    std::intptr_t lParam);
};

} // namespace sonkara
