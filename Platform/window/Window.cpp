/*
 * Forwards the free window functions to the one process-wide registry and turns its bool results
 * into 1 or 0. Messages are dispatched here: SendMessageA has the registry look up the procedure,
 * then calls it after the registry's lock is released, so a procedure may use these functions
 * again. Posted messages come back through SendMessageA when the queue delivers them.
 */
#include "Platform/window/Window.h"

#include "Platform/window/WindowRegistry.h"

#include <unistd.h>

namespace sonkara::platform {

namespace {
WindowRegistry& reg() {
    return WindowRegistry::instance();
}
} // namespace

HWND RegisterWindow(QObject* object, std::uint32_t processId) {
    return reg().registerWindow(object, processId);
}

void UnregisterWindow(HWND hWnd) {
    reg().destroyWindow(hWnd);
}

HWND WindowFromObject(const QObject* object) {
    return reg().windowFromObject(object);
}

std::intptr_t DefWindowProcA(HWND, std::uint32_t, std::intptr_t, std::intptr_t) {
    return 0;
}

std::intptr_t SetWindowLongA(HWND hWnd, std::int32_t nIndex, std::intptr_t dwNewLong) {
    // Tested left to right, so the hook is asked only about a live window and a non-null
    // procedure.
    if (nIndex != GWL_WNDPROC || dwNewLong == 0 || !reg().isWindow(hWnd) ||
        reg().subclassRefused(hWnd, nIndex))
        return 0;
    WNDPROC old = reg().replaceProcedure(hWnd, reinterpret_cast<WNDPROC>(dwNewLong));
    return reinterpret_cast<std::intptr_t>(old);
}

std::intptr_t CallWindowProcA(std::intptr_t lpPrevWndFunc, HWND hWnd, std::uint32_t msg,
                              std::intptr_t wParam, std::intptr_t lParam) {
    if (lpPrevWndFunc == 0)
        return 0;
    return reinterpret_cast<WNDPROC>(lpPrevWndFunc)(hWnd, msg, wParam, lParam);
}

std::intptr_t SendMessageA(HWND hWnd, std::uint32_t msg, std::intptr_t wParam,
                           std::intptr_t lParam) {
    // Looked up once per message: a procedure replaced while it runs finishes this message, and
    // the new one gets the next.
    WNDPROC proc = reg().procedure(hWnd);
    return proc ? proc(hWnd, msg, wParam, lParam) : 0;
}

std::int32_t IsWindow(HWND hWnd) {
    return reg().isWindow(hWnd) ? 1 : 0;
}

std::uint32_t GetWindowThreadProcessId(HWND hWnd, std::uint32_t* processId) {
    // owner leaves both values alone for a dead window, so these zeros are then the answer.
    std::uint32_t thread = 0, process = 0;
    reg().owner(hWnd, thread, process);
    if (processId)
        *processId = process;
    return thread;
}

std::uint32_t GetCurrentProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

std::int32_t SetPropA(HWND hWnd, const std::string& name, std::intptr_t value) {
    return reg().setProp(hWnd, name, value) ? 1 : 0;
}

std::intptr_t GetPropA(HWND hWnd, const std::string& name) {
    return reg().getProp(hWnd, name);
}

std::intptr_t RemovePropA(HWND hWnd, const std::string& name) {
    return reg().removeProp(hWnd, name);
}

std::size_t CountPropsA(HWND hWnd) {
    return reg().countProps(hWnd);
}

std::int32_t PostMessageA(HWND hWnd, std::uint32_t msg, std::intptr_t wParam,
                          std::intptr_t lParam) {
    return reg().post(hWnd, msg, wParam, lParam) ? 1 : 0;
}

std::size_t PumpMessages() {
    return reg().pump();
}

std::size_t CountWaitingMessages(HWND hWnd, std::uint32_t msg, std::intptr_t wParam) {
    return reg().countWaiting(hWnd, msg, wParam);
}

} // namespace sonkara::platform
