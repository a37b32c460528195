#pragma once

#include "Framework/Twips.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace sonkara::test {

// Mouse input to an element, at a position in its twips (15 to a pixel), as the user's
// mouse would deliver it.
class Mouse {
public:
    static void down(QWidget* w, Qt::MouseButton b, double xTwips, double yTwips = 100) {
        send(w, QEvent::MouseButtonPress, b, b, xTwips, yTwips);
    }
    static void move(QWidget* w, Qt::MouseButtons held, double xTwips, double yTwips = 100) {
        send(w, QEvent::MouseMove, Qt::NoButton, held, xTwips, yTwips);
    }
    static void up(QWidget* w, Qt::MouseButton b, double xTwips, double yTwips = 100) {
        send(w, QEvent::MouseButtonRelease, b, Qt::NoButton, xTwips, yTwips);
    }

private:
    static void send(QWidget* w, QEvent::Type t, Qt::MouseButton b, Qt::MouseButtons held, double x,
                     double y) {
        const QPointF local(x / fw::kTwipsPerPixel, y / fw::kTwipsPerPixel);
        QMouseEvent e(t, local, w->mapToGlobal(local), b, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

} // namespace sonkara::test
