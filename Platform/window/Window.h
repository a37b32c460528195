#pragma once

#include <cstdint>
#include <string>

class QObject;

namespace sonkara::platform {

// A window handle: a non-zero 32-bit value naming one registered QObject. Handles are
// never reused while the process runs, so a stale handle stays dead.
using HWND = std::uint32_t;

// A window procedure. wParam and lParam are pointer-sized: a posted notice may carry
// the address of a record.
using WNDPROC = std::intptr_t (*)(HWND hWnd, std::uint32_t msg, std::intptr_t wParam,
                                  std::intptr_t lParam);

inline constexpr std::int32_t GWL_WNDPROC = -4;
inline constexpr std::uint32_t WM_DESTROY = 2;

// Registers `object` as a window and returns its handle. The window lives until the
// object is destroyed or UnregisterWindow is called; either way WM_DESTROY is sent
// through its current procedure first. `processId` 0 means this process; tests pass
// another value to model a window of a foreign process. Call on the GUI thread.
HWND RegisterWindow(QObject* object, std::uint32_t processId = 0);
// Destroys the window (WM_DESTROY, then the handle dies). No effect on a dead handle.
void UnregisterWindow(HWND hWnd);
// The handle registered for `object`, or 0.
HWND WindowFromObject(const QObject* object);

// The procedure every window starts with: returns 0 for everything.
std::intptr_t DefWindowProcA(HWND hWnd, std::uint32_t msg, std::intptr_t wParam,
                             std::intptr_t lParam);

// GWL_WNDPROC only: installs `dwNewLong` (a WNDPROC as an integer) and returns the
// previous procedure; 0 for a bad handle, another index or a null procedure.
std::intptr_t SetWindowLongA(HWND hWnd, std::int32_t nIndex, std::intptr_t dwNewLong);
// Calls `lpPrevWndFunc` (a WNDPROC as an integer); 0 when it is 0.
std::intptr_t CallWindowProcA(std::intptr_t lpPrevWndFunc, HWND hWnd, std::uint32_t msg,
                              std::intptr_t wParam, std::intptr_t lParam);
// Calls the window's current procedure now, on the calling thread; 0 for a dead window.
std::intptr_t SendMessageA(HWND hWnd, std::uint32_t msg, std::intptr_t wParam,
                           std::intptr_t lParam);

// 1 while the handle names a live window (including during its WM_DESTROY), else 0.
std::int32_t IsWindow(HWND hWnd);
// The window's thread identifier (0 for a dead window); stores the owning process
// identifier in *processId when given (0 for a dead window).
std::uint32_t GetWindowThreadProcessId(HWND hWnd, std::uint32_t* processId);
std::uint32_t GetCurrentProcessId();

// Named window properties holding pointer-sized values. SetPropA returns 1 on success,
// 0 for a dead window or a refused store; GetPropA gives 0 for a missing property;
// RemovePropA returns the value removed (0 when there was none).
std::int32_t SetPropA(HWND hWnd, const std::string& name, std::intptr_t value);
std::intptr_t GetPropA(HWND hWnd, const std::string& name);
std::intptr_t RemovePropA(HWND hWnd, const std::string& name);
// How many properties the window holds (0 for a dead window).
std::size_t CountPropsA(HWND hWnd);

// Queues the message for the window's procedure on the GUI thread, after every message
// posted before it. Safe from any thread. 1 on success, 0 for a dead window or when no
// application object exists. A message whose window dies before delivery is dropped.
std::int32_t PostMessageA(HWND hWnd, std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam);
// Delivers the messages waiting when it is called (GUI thread only); those posted
// meanwhile wait for the next delivery. Returns how many ran.
std::size_t PumpMessages();
// How many messages with this window, message and wParam wait for delivery now (as a
// look into the queue that removes nothing). Safe from any thread; more may be posted
// at any moment.
std::size_t CountWaitingMessages(HWND hWnd, std::uint32_t msg, std::intptr_t wParam);

} // namespace sonkara::platform
