#pragma once

#include "Control/playback/EMsgResponse.h"
#include "Platform/window/Window.h"

#include <cstdint>

namespace sonkara {

// A receiver of routed window messages. Its identity in the routing table is the
// address of this interface; the table counts no reference, so a sink must detach from
// every message before it is destroyed.
class ISubclass {
public:
    virtual EMsgResponse MsgResponse() const = 0;
    virtual void setMsgResponse(EMsgResponse response) = 0;
    // The result goes back to whoever sent the message.
    virtual std::intptr_t WindowProc(platform::HWND hWnd, std::int32_t iMsg, std::intptr_t wParam,
                                     std::intptr_t lParam) = 0;

protected:
    ~ISubclass() = default;
};

} // namespace sonkara
