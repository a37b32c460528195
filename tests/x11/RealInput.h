#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <functional>
#include <vector>

class QWidget;
struct _XDisplay;

namespace sonkara::test {

// Pointer and keyboard input that goes through the X server (XTest), as a person's does:
// Qt receives it from the window system, with its grabs, focus and event compression.
// Positions are a widget's logical pixels; screenshots are the X server's screen in
// device pixels.
class RealInput final {
public:
    RealInput();
    ~RealInput();
    RealInput(const RealInput&) = delete;
    RealInput& operator=(const RealInput&) = delete;

    bool connected() const { return display_ != nullptr; }

    // Moves the pointer to `pos` of `w`, then lets the program handle what arrived.
    void moveTo(const QWidget* w, QPointF pos);
    // 1 left, 2 middle, 3 right.
    void press(int button);
    void release(int button);
    void click(const QWidget* w, QPointF pos, int button = 1);
    // A press at `from`, moves in `steps` equal steps to `to`, each handled before the
    // next, and the release there.
    void drag(const QWidget* w, QPointF from, QPointF to, int button, int steps = 6);

    // Types `text` (printable ASCII) key by key; key() presses one key by its X name
    // ("Return", "Escape"), with Alt when `alt`.
    void type(const QString& text);
    void key(const char* name, bool alt = false);
    // A key by its X name with the keys `held` ("Shift_L", "Control_L") down around it.
    void chord(const char* name, const std::vector<const char*>& held);
    // Wheel notches: button 4 up, 5 down, 6 left, 7 right, with the keys `held`.
    void wheel(int button, int notches, const std::vector<const char*>& held = {});

    // The whole screen as the X server shows it.
    static QImage screen();
    // The rectangle `w` covers on screen(), in device pixels.
    static QRect deviceRect(const QWidget* w);
    static qreal ratio();

    // Runs the program's events for `ms` milliseconds.
    static void settle(int ms = 30);
    // Runs events until `done` holds or `ms` milliseconds have passed; whether it held.
    static bool waitFor(const std::function<bool()>& done, int ms = 5000);

private:
    void sync();
    void keyCode(unsigned code, bool down);

    ::_XDisplay* display_ = nullptr;
};

} // namespace sonkara::test
