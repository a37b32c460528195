#include "Platform/window/MessageQueue.h"

namespace sonkara::platform {

MessageQueue::MessageQueue(QObject* parent) : QObject(parent) {}

QEvent::Type MessageQueue::Posted::type() {
    static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

bool MessageQueue::event(QEvent* e) {
    if (e->type() != Posted::type())
        return QObject::event(e);
    auto* p = static_cast<Posted*>(e);
    ++delivered_;
    // A window that died after the post gets nothing.
    SendMessageA(p->hWnd, p->msg, p->wParam, p->lParam);
    return true;
}

} // namespace sonkara::platform
