#pragma once

#include "Platform/window/Window.h"

#include <QEvent>
#include <QObject>
#include <atomic>

namespace sonkara::platform {

// The receiver of posted window messages. It lives on the GUI thread; Qt keeps posted
// events to one receiver in posting order, which gives the messages their order.
class MessageQueue final : public QObject {
public:
    explicit MessageQueue(QObject* parent);

    // One posted message.
    class Posted final : public QEvent {
    public:
        Posted(HWND h, std::uint32_t m, std::intptr_t w, std::intptr_t l)
            : QEvent(type()), hWnd(h), msg(m), wParam(w), lParam(l) {}
        static QEvent::Type type();

        const HWND hWnd;
        const std::uint32_t msg;
        const std::intptr_t wParam;
        const std::intptr_t lParam;
    };

    // Messages delivered so far.
    std::size_t delivered() const { return delivered_.load(); }

protected:
    bool event(QEvent* e) override;

private:
    std::atomic<std::size_t> delivered_{0};
};

} // namespace sonkara::platform
