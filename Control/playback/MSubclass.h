#pragma once

#include "Control/playback/ISubclass.h"

#include <cstdint>
#include <string>

// Routing of chosen messages of a window of this process to ISubclass sinks. The
// routed window's own property list holds the whole table:
//   "C<hWnd>"           attachments on the window, all messages together
//   "<hWnd>"            the procedure installed before routing began
//   "<hWnd>#<msg>C"     sinks attached for that message
//   "<hWnd>#<msg>#<i>"  identity of sink i (1-based), the address of its ISubclass
// Numbers are signed 32-bit decimal text. A stored 0 removes the property.
// Everything here runs on the GUI thread.
namespace sonkara::MSubclass {

inline constexpr std::int32_t kErrCantSubclass = 13081;
inline constexpr std::int32_t kErrAlreadyHandled = 13082;
inline constexpr std::int32_t kErrInvalidWindow = 13083;
inline constexpr std::int32_t kErrExternalWindow = 13084;
// Errors raised carry 0x80040000 + code and this source.
inline constexpr std::int32_t kErrorBase = static_cast<std::int32_t>(0x80040000u);
inline constexpr const char* kErrorSource = "Sonkara.WindowProc";

// Routes `iMsg` of `hWnd` to `iwp`, after the sinks already attached. Raises
// RuntimeError 0x80040000 + 13081..13084, or 5 for a refused store; on any failure the
// table is as it was before the call.
void AttachMessage(ISubclass* iwp, platform::HWND hWnd, std::int32_t iMsg);
// Stops routing `iMsg` to `iwp`; silent on every problem.
void DetachMessage(ISubclass* iwp, platform::HWND hWnd, std::int32_t iMsg);
// The message most recently handed to a sink; meaningful inside a sink's call only.
std::int32_t CurrentMessage();
// The window's procedure from before routing, called with these values; 0 when the
// window is not routed.
std::intptr_t CallOldWindowProc(platform::HWND hWnd, std::int32_t iMsg, std::intptr_t wParam,
                                std::intptr_t lParam);

// The shared procedure installed on routed windows.
std::intptr_t SubclassWindowProc(platform::HWND hWnd, std::uint32_t iMsg, std::intptr_t wParam,
                                 std::intptr_t lParam);

// The table's property names, for inspection.
std::string WindowAttachCountName(platform::HWND hWnd);
std::string OldWindowProcName(platform::HWND hWnd);
std::string MessageSinkCountName(platform::HWND hWnd, std::int32_t iMsg);
std::string MessageSinkName(platform::HWND hWnd, std::int32_t iMsg, std::int32_t index);

} // namespace sonkara::MSubclass
