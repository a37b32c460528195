/*
 * Holds the table of windows from registration to destruction and passes posted messages to the
 * queue. One mutex guards the table, the queue pointer and the test hooks. It is not recursive, so
 * procedures and hooks run only after it is released, and whatever they need is copied out first.
 * Code that locks a second time must look the handle up again, since the window may have gone in
 * between.
 */
#include "Platform/window/WindowRegistry.h"

#include "Platform/window/MessageQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <sys/syscall.h>
#include <unistd.h>

namespace sonkara::platform {

WindowRegistry& WindowRegistry::instance() {
    static WindowRegistry* registry = new WindowRegistry; // outlives every static destructor
    return *registry;
}

HWND WindowRegistry::registerWindow(QObject* object, std::uint32_t processId) {
    if (!object)
        return 0;
    HWND h = 0;
    {
        std::lock_guard lock(mutex_);
        // The table is keyed by handle, so finding an object means a walk through it. An object
        // registered twice keeps its first handle, and the new processId is ignored.
        for (const auto& [handle, e] : windows_)
            if (e.object == object)
                return handle;
        // The queue must live on the GUI thread, so only a registration made there creates it. The
        // application owns it; once that is destroyed, the QPointer reads null and post fails.
        if (!queue_ && QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            queue_ = new MessageQueue(QCoreApplication::instance());
        h = next_++;
        Entry& e = windows_[h];
        e.object = object;
        e.processId = processId ? processId : static_cast<std::uint32_t>(::getpid());
        e.threadId = static_cast<std::uint32_t>(::syscall(SYS_gettid));
        e.proc = &DefWindowProcA;
    }
    // Connected without the lock. The lambda holds the handle, not the entry, so a late signal for
    // a window already gone finds nothing and returns.
    QMetaObject::Connection c =
        QObject::connect(object, &QObject::destroyed, [h] { instance().destroyWindow(h); });
    // Second lookup: the window may have been destroyed while the lock was free.
    std::lock_guard lock(mutex_);
    auto it = windows_.find(h);
    if (it != windows_.end())
        it->second.destroyed = c;
    return h;
}

void WindowRegistry::destroyWindow(HWND hWnd) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(hWnd);
        // A procedure that unregisters its own window during WM_DESTROY ends here, so the message
        // is sent once and the outer call does the erasing.
        if (it == windows_.end() || it->second.destroying)
            return;
        it->second.destroying = true;
        proc = it->second.proc;
    }
    // The window is still alive while its procedure handles WM_DESTROY.
    proc(hWnd, WM_DESTROY, 0, 0);
    QMetaObject::Connection c;
    {
        std::lock_guard lock(mutex_);
        // The earlier iterator cannot be kept: windows registered by the procedure may have
        // rehashed the table.
        auto it = windows_.find(hWnd);
        if (it == windows_.end())
            return;
        c = it->second.destroyed;
        windows_.erase(it);
    }
    // Without this, an object registered again would gather one dead connection per earlier
    // handle.
    QObject::disconnect(c);
}

HWND WindowRegistry::windowFromObject(const QObject* object) const {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, e] : windows_)
        if (e.object == object)
            return handle;
    return 0;
}

bool WindowRegistry::isWindow(HWND hWnd) const {
    std::lock_guard lock(mutex_);
    return windows_.count(hWnd) != 0;
}

// On false both outputs keep the values the caller gave them.
bool WindowRegistry::owner(HWND hWnd, std::uint32_t& threadId, std::uint32_t& processId) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hWnd);
    if (it == windows_.end())
        return false;
    threadId = it->second.threadId;
    processId = it->second.processId;
    return true;
}

WNDPROC WindowRegistry::procedure(HWND hWnd) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hWnd);
    return it == windows_.end() ? nullptr : it->second.proc;
}

WNDPROC WindowRegistry::replaceProcedure(HWND hWnd, WNDPROC proc) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hWnd);
    if (it == windows_.end())
        return nullptr;
    WNDPROC old = it->second.proc;
    it->second.proc = proc;
    return old;
}

bool WindowRegistry::setProp(HWND hWnd, const std::string& name, std::intptr_t value) {
    // The hook is asked before the handle is looked up, so it may also see dead handles.
    if (storeRefused(hWnd, name, value))
        return false;
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hWnd);
    if (it == windows_.end())
        return false;
    it->second.props[name] = value;
    return true;
}

// A stored 0 reads the same as a missing property.
std::intptr_t WindowRegistry::getProp(HWND hWnd, const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hWnd);
    if (it == windows_.end())
        return 0;
    auto p = it->second.props.find(name);
    return p == it->second.props.end() ? 0 : p->second;
}

std::intptr_t WindowRegistry::removeProp(HWND hWnd, const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hWnd);
    if (it == windows_.end())
        return 0;
    auto p = it->second.props.find(name);
    if (p == it->second.props.end())
        return 0;
    std::intptr_t v = p->second;
    it->second.props.erase(p);
    return v;
}

std::size_t WindowRegistry::countProps(HWND hWnd) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hWnd);
    return it == windows_.end() ? 0 : it->second.props.size();
}

bool WindowRegistry::post(HWND hWnd, std::uint32_t msg, std::intptr_t wParam,
                          std::intptr_t lParam) {
    // Held across the queue's post, which takes the queue's own lock inside this one. The queue
    // calls back into the registry only with its lock free, so the two are not taken in the
    // opposite order.
    std::lock_guard lock(mutex_);
    if (!queue_ || windows_.count(hWnd) == 0)
        return false;
    queue_->post({hWnd, msg, wParam, lParam});
    return true;
}

std::size_t WindowRegistry::pump() {
    MessageQueue* q = nullptr;
    {
        // Only the pointer is read under the lock; delivery runs procedures that lock it again.
        std::lock_guard lock(mutex_);
        q = queue_.data();
    }
    return q ? q->deliverWaiting() : 0;
}

std::size_t WindowRegistry::countWaiting(HWND hWnd, std::uint32_t msg, std::intptr_t wParam) const {
    MessageQueue* q = nullptr;
    {
        std::lock_guard lock(mutex_);
        q = queue_.data();
    }
    return q ? q->countWaiting(hWnd, msg, wParam) : 0;
}

bool WindowRegistry::storeRefused(HWND hWnd, const std::string& name, std::intptr_t value) const {
    std::function<bool(HWND, const std::string&, std::intptr_t)> hook;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the hook runs unlocked and may itself use the window calls.
        hook = seams_.failSetProp;
    }
    return hook && hook(hWnd, name, value);
}

bool WindowRegistry::subclassRefused(HWND hWnd, std::int32_t nIndex) const {
    std::function<bool(HWND, std::int32_t)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = seams_.failSetWindowLong;
    }
    return hook && hook(hWnd, nIndex);
}

} // namespace sonkara::platform
