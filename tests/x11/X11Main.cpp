// The X server tests: each run of this program starts its own Xvfb, then the tests drive
// real windows on Qt's xcb platform with input that goes through the X server.
#include "tests/x11/XServer.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    sonkara::test::XServer server;
    QString error;
    // Room for the example window at twice its size, unless a test asks for a smaller
    // screen (SONKARA_X11_SCREEN=WIDTHxHEIGHT).
    int width = 2560, height = 1600;
    const QByteArray asked = qgetenv("SONKARA_X11_SCREEN");
    if (const int x = asked.indexOf('x'); x > 0) {
        width = asked.left(x).toInt();
        height = asked.mid(x + 1).toInt();
    }
    if (!server.start(width, height, &error)) {
        std::fprintf(stderr, "test_x11: %s\n", qPrintable(error));
        return 1;
    }
    qputenv("DISPLAY", server.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
