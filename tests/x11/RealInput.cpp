/*
 * Drives the program through the X server's XTEST extension and looks at what reaches the screen.
 * Faked events are queued on a display connection of its own, then sync() makes the server handle
 * them and runs Qt's event loop so that the program reacts before the next step. Widget positions
 * are given in logical pixels and turned into device pixels, the unit of both the faked pointer
 * and the grabbed image. Everything runs on the one GUI thread, so waiting has to process events
 * rather than just sleep.
 */
#include "tests/x11/RealInput.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cmath>

namespace sonkara::test {

RealInput::RealInput() {
    display_ = XOpenDisplay(qgetenv("DISPLAY").constData());
}

RealInput::~RealInput() {
    if (display_)
        XCloseDisplay(display_);
}

qreal RealInput::ratio() {
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

void RealInput::sync() {
    // The server has then handled the fake input and sent the events to the program.
    XSync(display_, False);
    settle();
}

void RealInput::moveTo(const QWidget* w, QPointF pos) {
    const QPointF global = QPointF(w->mapToGlobal(QPoint(0, 0))) + pos;
    const qreal r = ratio();
    XTestFakeMotionEvent(display_, -1, int(std::lround(global.x() * r)),
                         int(std::lround(global.y() * r)), CurrentTime);
    sync();
}

void RealInput::press(int button) {
    XTestFakeButtonEvent(display_, unsigned(button), True, CurrentTime);
    sync();
}

void RealInput::release(int button) {
    XTestFakeButtonEvent(display_, unsigned(button), False, CurrentTime);
    sync();
}

void RealInput::click(const QWidget* w, QPointF pos, int button) {
    moveTo(w, pos);
    press(button);
    release(button);
}

void RealInput::drag(const QWidget* w, QPointF from, QPointF to, int button, int steps) {
    moveTo(w, from);
    press(button);
    // Starts at 1 because the pointer is already at the start, and the last step lands exactly on
    // the target. From 300 to 100 in 8 steps, x goes 275, 250 and so on down to 100.
    for (int i = 1; i <= steps; ++i)
        moveTo(w, from + (to - from) * (double(i) / steps));
    release(button);
}

// Only queues the event; callers send a whole press and release sequence and then sync once.
void RealInput::keyCode(unsigned code, bool down) {
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
}

void RealInput::type(const QString& text) {
    const unsigned shift = XKeysymToKeycode(display_, XK_Shift_L);
    for (const QChar ch : text) {
        // Printable ASCII keysyms are the characters' own codes.
        const KeySym sym = ch.unicode();
        const unsigned code = XKeysymToKeycode(display_, sym);
        if (code == 0)
            continue;
        // The key's unshifted symbol decides: for 'A' the key yields 'a', which differs, so Shift
        // is held; for 'a' it is not. Characters without a key in the current layout were skipped
        // above.
        const bool shifted = XkbKeycodeToKeysym(display_, KeyCode(code), 0, 0) != sym;
        if (shifted)
            keyCode(shift, true);
        keyCode(code, true);
        keyCode(code, false);
        if (shifted)
            keyCode(shift, false);
        sync();
    }
}

// Takes an X keysym name such as "Tab" or "space". Unlike type(), it adds no Shift, so a shifted
// symbol such as "plus" needs chord() with Shift_L.
void RealInput::key(const char* name, bool alt) {
    const unsigned code = XKeysymToKeycode(display_, XStringToKeysym(name));
    const unsigned altCode = XKeysymToKeycode(display_, XK_Alt_L);
    if (alt)
        keyCode(altCode, true);
    keyCode(code, true);
    keyCode(code, false);
    if (alt)
        keyCode(altCode, false);
    sync();
}

void RealInput::chord(const char* name, const std::vector<const char*>& held) {
    std::vector<unsigned> codes;
    for (const char* m : held)
        codes.push_back(XKeysymToKeycode(display_, XStringToKeysym(m)));
    for (unsigned m : codes)
        keyCode(m, true);
    const unsigned code = XKeysymToKeycode(display_, XStringToKeysym(name));
    keyCode(code, true);
    keyCode(code, false);
    // Modifiers come up in the reverse order of their presses, after the main key, so that it is
    // pressed and released with all of them held.
    for (auto m = codes.rbegin(); m != codes.rend(); ++m)
        keyCode(*m, false);
    sync();
}

void RealInput::wheel(int button, int notches, const std::vector<const char*>& held) {
    std::vector<unsigned> codes;
    for (const char* m : held)
        codes.push_back(XKeysymToKeycode(display_, XStringToKeysym(m)));
    for (unsigned m : codes)
        keyCode(m, true);
    sync();
    // X reports a wheel notch as a press and release of a button, 4 and 5 for vertical and 6 and 7
    // for horizontal. Syncing after each lets the program handle notches one by one.
    for (int i = 0; i < notches; ++i) {
        XTestFakeButtonEvent(display_, unsigned(button), True, CurrentTime);
        XTestFakeButtonEvent(display_, unsigned(button), False, CurrentTime);
        sync();
    }
    for (auto m = codes.rbegin(); m != codes.rend(); ++m)
        keyCode(*m, false);
    sync();
}

QImage RealInput::screen() {
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // From here on the image is measured in device pixels, matching deviceRect(). RGB32 makes
    // every pixel opaque, so it can be compared for equality with QColor::rgb().
    shot.setDevicePixelRatio(1);
    return shot.convertToFormat(QImage::Format_RGB32);
}

QRect RealInput::deviceRect(const QWidget* w) {
    const qreal r = ratio();
    const QPoint g = w->mapToGlobal(QPoint(0, 0));
    return {int(std::lround(g.x() * r)), int(std::lround(g.y() * r)),
            int(std::lround(w->width() * r)), int(std::lround(w->height() * r))};
}

void RealInput::settle(int ms) {
    const QDeadlineTimer until(ms);
    // Runs for the full time even when no events arrive, since later ones may come from the server
    // or from timers.
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

bool RealInput::waitFor(const std::function<bool()>& done, int ms) {
    const QDeadlineTimer until(ms);
    // The condition is tested before the deadline, so one that already holds succeeds at once, and
    // one met during the last round of events still counts.
    while (!done()) {
        if (until.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace sonkara::test
