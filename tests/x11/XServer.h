#pragma once

#include <QString>
#include <sys/types.h>

namespace sonkara::test {

// A private X server (Xvfb) for one test program: it takes the first free display
// number itself (-displayfd), so test programs run side by side never share one.
class XServer final {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts Xvfb with one screen of `width` x `height` at 24 bits; false with a reason.
    bool start(int width, int height, QString* error);
    // ":N", for DISPLAY.
    const QString& display() const { return display_; }

private:
    pid_t pid_ = -1;
    QString display_;
};

} // namespace sonkara::test
