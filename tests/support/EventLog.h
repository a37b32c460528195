/*
 * Turns a control's EventRaised signal into lines of text that a test can compare; the connection
 * is made by signature text, so a mismatch shows only at run time.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <string>
#include <vector>

namespace sonkara::test {

// Records the control's events in order, as "Name arg arg ..." with strings quoted.
class EventLog final : public QObject {
    Q_OBJECT
public:
    explicit EventLog(QObject* control) {
        connect(control, SIGNAL(EventRaised(int, QString, QVariantList)), this,
                SLOT(record(int, QString, QVariantList)));
    }
    std::vector<std::string> events;

    void clear() { events.clear(); }

private slots:
    // The leading number is dropped; quotes tell the string "1" from the number 1.
    void record(int, const QString& name, const QVariantList& args) {
        QString line = name;
        for (const QVariant& a : args)
            line +=
                a.typeId() == QMetaType::QString ? " \"" + a.toString() + "\"" : " " + a.toString();
        events.push_back(line.toStdString());
    }
};

} // namespace sonkara::test
