#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

namespace sonkara::tools {

// The control as a late-bound object: created by class name through the plugin, its
// members found in its type library and called by dispatch id. Nothing of the control
// is linked in.
class LateBoundControl final : public QObject {
    Q_OBJECT
public:
    struct Reply {
        QVariant value;
        QVariantList args;
        int error = 0;
        QString description;
    };
    struct MemberInfo {
        int dispId = 0;
        QString name;
        int kinds = 0;
        int paramCount = 0;
    };
    using EventHandler = std::function<void(const QString& name, const QVariantList& args)>;

    // Loads the plugin and creates the control; widget() is null on failure and
    // loadError() says why.
    LateBoundControl();
    ~LateBoundControl() override;

    QWidget* widget() const { return widget_; }
    const QString& loadError() const { return loadError_; }

    static constexpr int kMethod = 1, kGet = 2, kPut = 4;

    const MemberInfo* member(const QString& name) const;
    Reply invoke(int dispId, int kind, const QVariantList& args);
    // Calls a member by name; a name the type library does not hold fails as a call.
    Reply call(const QString& name, const QVariantList& args = {}, int kind = kMethod);
    // Every handler hears every event, in the order they were added.
    void onEvent(EventHandler h) { handlers_.push_back(std::move(h)); }

private slots:
    void eventRaised(int eventId, const QString& name, const QVariantList& args);

private:
    QWidget* widget_ = nullptr;
    QString loadError_;
    QList<MemberInfo> members_;
    QList<EventHandler> handlers_;
};

} // namespace sonkara::tools
