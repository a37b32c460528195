#include "Platform/window/MessageQueue.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <algorithm>

#if defined(SONKARA_TSAN) || defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace sonkara::platform {

namespace {

// Qt hands a posted event to the receiving thread under a lock of its own that
// ThreadSanitizer cannot see (Qt is not built with it); these tell it of the hand-over.
void handOver([[maybe_unused]] QEvent* e) {
#if defined(SONKARA_TSAN) || defined(__SANITIZE_THREAD__)
    __tsan_release(e);
#endif
}

void takeOver([[maybe_unused]] QEvent* e) {
#if defined(SONKARA_TSAN) || defined(__SANITIZE_THREAD__)
    __tsan_acquire(e);
#endif
}

} // namespace

MessageQueue::MessageQueue(QObject* parent) : QObject(parent) {
    // Every pass of an event loop, a nested one too, starts with one of these signals,
    // before it delivers posted events.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread())) {
        connect(d, &QAbstractEventDispatcher::awake, this, &MessageQueue::loopPass,
                Qt::DirectConnection);
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &MessageQueue::loopPass,
                Qt::DirectConnection);
    } else {
        wakeAhead_ = true;
    }
}

QEvent::Type MessageQueue::wakeType() {
    static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

bool MessageQueue::needsWake() {
    if (waiting_.empty() || wakePosted_)
        return false;
    wakePosted_ = true;
    return true;
}

void MessageQueue::postWake() {
    // postEvent is thread-safe; the event is delivered on the GUI thread.
    auto* e = new QEvent(wakeType());
    handOver(e);
    QCoreApplication::postEvent(this, e);
}

void MessageQueue::post(const Message& m) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(m);
        wake = needsWake();
    }
    if (wake)
        postWake();
}

void MessageQueue::loopPass() {
    if (delivering_ == 0)
        return;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        wake = needsWake();
    }
    if (wake)
        postWake();
}

std::size_t MessageQueue::deliverWaiting() {
    std::size_t n = 0;
    {
        std::lock_guard lock(mutex_);
        n = waiting_.size();
    }
    // Only the messages that were waiting when the delivery began, as Qt delivers posted
    // events: what is posted meanwhile waits for the next one, so a device that keeps
    // posting cannot starve the rest of the event loop. Messages are taken one at a
    // time, so that an event loop a procedure runs (a modal dialog, a yield) finds the
    // rest there, in order.
    struct Delivering {
        int& depth;
        explicit Delivering(int& d) : depth(d) { ++depth; }
        ~Delivering() { --depth; }
        Delivering(const Delivering&) = delete;
        Delivering& operator=(const Delivering&) = delete;
    } delivering(delivering_);
    std::size_t ran = 0;
    for (; n > 0; --n) {
        Message m;
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) // a nested event loop took them
                break;
            m = waiting_.front();
            waiting_.pop_front();
            wake = wakeAhead_ && needsWake();
        }
        if (wake)
            postWake();
        ++ran;
        // A window that died after the post gets nothing.
        SendMessageA(m.hWnd, m.msg, m.wParam, m.lParam);
    }
    return ran;
}

std::size_t MessageQueue::countWaiting(HWND hWnd, std::uint32_t msg, std::intptr_t wParam) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(waiting_.begin(), waiting_.end(), [&](const Message& m) {
            return m.hWnd == hWnd && m.msg == msg && m.wParam == wParam;
        }));
}

bool MessageQueue::event(QEvent* e) {
    takeOver(e);
    if (e->type() != wakeType())
        return QObject::event(e);
    {
        std::lock_guard lock(mutex_);
        wakePosted_ = false;
    }
    deliverWaiting();
    return true;
}

} // namespace sonkara::platform
