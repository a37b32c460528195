#pragma once

#include "Platform/window/Window.h"

#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sonkara::platform {

class MessageQueue;

// Hooks a test may set (Platform/window/testing): one returning true makes the matching
// call fail as a refused store (SetPropA returns 0) or a refused subclassing
// (SetWindowLongA returns 0). Unset in every program that does not link the test target.
struct WindowTestSeams {
    std::function<bool(HWND, const std::string& name, std::intptr_t value)> failSetProp;
    std::function<bool(HWND, std::int32_t nIndex)> failSetWindowLong;
};

// The process-wide table behind the window calls. Every member is thread-safe; no
// window procedure ever runs with the table's lock held, so procedures may call back.
class WindowRegistry final {
public:
    static WindowRegistry& instance();

    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    HWND registerWindow(QObject* object, std::uint32_t processId);
    void destroyWindow(HWND hWnd);
    HWND windowFromObject(const QObject* object) const;

    bool isWindow(HWND hWnd) const;
    bool owner(HWND hWnd, std::uint32_t& threadId, std::uint32_t& processId) const;
    // The current procedure, or nullptr for a dead window.
    WNDPROC procedure(HWND hWnd) const;
    // Installs `proc` and returns the previous one (nullptr for a dead window).
    WNDPROC replaceProcedure(HWND hWnd, WNDPROC proc);

    bool setProp(HWND hWnd, const std::string& name, std::intptr_t value);
    std::intptr_t getProp(HWND hWnd, const std::string& name) const;
    std::intptr_t removeProp(HWND hWnd, const std::string& name);
    std::size_t countProps(HWND hWnd) const;

    bool post(HWND hWnd, std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam);
    std::size_t pump();
    std::size_t countWaiting(HWND hWnd, std::uint32_t msg, std::intptr_t wParam) const;

    // Defined by the test target (Platform/window/testing) only.
    void setSeams(WindowTestSeams seams);
    bool storeRefused(HWND hWnd, const std::string& name, std::intptr_t value) const;
    bool subclassRefused(HWND hWnd, std::int32_t nIndex) const;

private:
    WindowRegistry() = default;

    struct Entry {
        QObject* object = nullptr;
        std::uint32_t processId = 0;
        std::uint32_t threadId = 0;
        WNDPROC proc = nullptr;
        bool destroying = false;
        std::map<std::string, std::intptr_t> props;
        QMetaObject::Connection destroyed;
    };

    mutable std::mutex mutex_;
    std::unordered_map<HWND, Entry> windows_;
    HWND next_ = 0x00010010;
    QPointer<MessageQueue> queue_;
    WindowTestSeams seams_;
};

} // namespace sonkara::platform
