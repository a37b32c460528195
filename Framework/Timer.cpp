/*
 * Forwards a QTimer's timeout as Tick and uses the timer's own running state as the Enabled flag.
 */
#include "Framework/Timer.h"

namespace sonkara::fw {

Timer::Timer(QObject* parent, const QString& name, int intervalMs, bool enabled) : QObject(parent) {
    setObjectName(name);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &Timer::Tick);
    setEnabled(enabled);
}

void Timer::setEnabled(bool on) {
    // Enabling a timer that already runs restarts its current interval.
    if (on)
        timer_.start();
    else
        timer_.stop();
}

} // namespace sonkara::fw
