/*
 * Creates a control through the plugin loader and drives it by Qt meta-object calls. The
 * constructor asks TypeInfo for the members and fills a table from it; call() looks a name up
 * there and hands the dispatch id to invoke(), which unpacks the reply map. Events travel the
 * other way, from the control's EventRaised signal through eventRaised() to the registered
 * handlers.
 */
#include "Tools/sonkara/LateBoundControl.h"

#include "Tools/hosting/PluginLoader.h"

#include <QUiLoader>
#include <QWidget>

namespace sonkara::tools {

LateBoundControl::LateBoundControl() {
    widget_ = hosting::pluginLoader()->createWidget("cAudioEditor", nullptr, "cAudioEditor1");
    if (!widget_) {
        loadError_ = hosting::pluginNotFound("cAudioEditor");
        // With no widget the member table stays empty, so call() answers 438 before it would reach
        // invoke().
        return;
    }
    // Shown but never on screen: the control lays itself out and renders as on a form.
    widget_->setAttribute(Qt::WA_DontShowOnScreen);
    widget_->show();
    QVariantList info;
    // The direct connection runs the slot inside this call, so the list is filled before the loop
    // reads it.
    QMetaObject::invokeMethod(widget_, "TypeInfo", Qt::DirectConnection,
                              Q_RETURN_ARG(QVariantList, info));
    for (const QVariant& v : info) {
        const QVariantMap m = v.toMap();
        members_.push_back({m["dispId"].toInt(), m["name"].toString(), m["kinds"].toInt(),
                            static_cast<int>(m["params"].toList().size())});
    }
    // The signal is named as text because only QWidget is known here at compile time.
    connect(widget_, SIGNAL(EventRaised(int, QString, QVariantList)), this,
            SLOT(eventRaised(int, QString, QVariantList)));
}

LateBoundControl::~LateBoundControl() {
    delete widget_;
}

const LateBoundControl::MemberInfo* LateBoundControl::member(const QString& name) const {
    for (const auto& m : members_)
        if (m.name.compare(name, Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

LateBoundControl::Reply LateBoundControl::invoke(int dispId, int kind, const QVariantList& args) {
    QVariantMap r;
    QMetaObject::invokeMethod(widget_, "Invoke", Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, r),
                              Q_ARG(int, dispId), Q_ARG(int, kind), Q_ARG(QVariantList, args));
    // A key the map lacks gives an invalid QVariant, so a reply without "error" reads as 0,
    // success.
    return {r.value("value"), r.value("args").toList(), r.value("error").toInt(),
            r.value("description").toString()};
}

LateBoundControl::Reply LateBoundControl::call(const QString& name, const QVariantList& args,
                                               int kind) {
    const MemberInfo* m = member(name);
    if (!m)
        return {{}, args, 438, "Object doesn't support this property or method: " + name};
    return invoke(m->dispId, kind, args);
}

void LateBoundControl::eventRaised(int, const QString& name, const QVariantList& args) {
    for (const auto& h : handlers_)
        h(name, args);
}

} // namespace sonkara::tools
