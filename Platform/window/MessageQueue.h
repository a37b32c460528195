#pragma once

#include "Platform/window/Window.h"

#include <QEvent>
#include <QObject>
#include <deque>
#include <mutex>

namespace sonkara::platform {

// The receiver of posted window messages. It lives on the GUI thread. Messages wait in
// one list in posting order; a single Qt event stands for all that are waiting, so a
// device returning several buffers at once costs one wake-up of the GUI thread, not one
// per notice.
class MessageQueue final : public QObject {
public:
    struct Message {
        HWND hWnd;
        std::uint32_t msg;
        std::intptr_t wParam;
        std::intptr_t lParam;
    };

    explicit MessageQueue(QObject* parent);

    // Safe from any thread.
    void post(const Message& m);

    // Delivers the messages waiting now, in order, and returns how many ran; those
    // posted meanwhile wait for the next delivery. GUI thread only.
    std::size_t deliverWaiting();
    // The messages waiting now with these three values. Safe from any thread.
    std::size_t countWaiting(HWND hWnd, std::uint32_t msg, std::intptr_t wParam);

protected:
    bool event(QEvent* e) override;

private:
    static QEvent::Type wakeType();
    // Called with the lock held: whether a wake-up must be posted for what is waiting.
    bool needsWake();
    void postWake();
    // An event loop makes a pass (awake or about to block) while a procedure runs: a
    // nested loop, which must deliver the messages still waiting.
    void loopPass();

    std::mutex mutex_;
    std::deque<Message> waiting_;
    bool wakePosted_ = false; // a wake-up event is on its way
    int delivering_ = 0;      // procedures running; GUI thread only
    // Without an event dispatcher to watch, a wake-up stays on its way for the rest while
    // each procedure runs.
    bool wakeAhead_ = false;
};

} // namespace sonkara::platform
