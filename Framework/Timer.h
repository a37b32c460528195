#pragma once

#include <QObject>
#include <QTimer>

namespace sonkara::fw {

// A timer on the GUI thread: ticks every Interval ms while Enabled.
class Timer final : public QObject {
    Q_OBJECT
public:
    Timer(QObject* parent, const QString& name, int intervalMs, bool enabled);

    bool Enabled() const { return timer_.isActive(); }
    void setEnabled(bool on);
    int Interval() const { return timer_.interval(); }
    void setInterval(int ms) { timer_.setInterval(ms); }

signals:
    void Tick();

private:
    QTimer timer_;
};

} // namespace sonkara::fw
