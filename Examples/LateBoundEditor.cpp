/*
 * Reaches the control through Qt's meta-object system alone, so its class need not be known here.
 * Calls, property writes and reads differ only in the kind handed to invoke(), which unpacks the
 * reply map.
 */
#include "Examples/LateBoundEditor.h"

#include "Examples/DispatchIds.h"

#include <QMetaObject>

namespace sonkara::example {

bool LateBoundEditor::isLateBound(const QObject* object) {
    if (!object)
        return false;
    const QMetaObject* mo = object->metaObject();
    // The lookup compares normalized signatures, so the parameter list has to be written without
    // spaces.
    return mo->indexOfMethod("Invoke(int,int,QVariantList)") >= 0 &&
           mo->indexOfMethod("TypeInfo()") >= 0;
}

QVariant LateBoundEditor::call(std::int32_t dispId, const QVariantList& args) {
    return invoke(dispId, dispid::Method, args);
}

void LateBoundEditor::put(std::int32_t dispId, const QVariant& value) {
    invoke(dispId, dispid::PropertyPut, {value});
}

QVariant LateBoundEditor::get(std::int32_t dispId) {
    return invoke(dispId, dispid::PropertyGet, {});
}

QVariant LateBoundEditor::invoke(std::int32_t dispId, int kind, const QVariantList& args) {
    // The control may already be gone while the window closes.
    if (!control_)
        return {};
    QVariantMap reply;
    // The direct connection runs Invoke before this returns, so reply is already filled when read
    // below.
    if (!QMetaObject::invokeMethod(control_, "Invoke", Qt::DirectConnection,
                                   Q_RETURN_ARG(QVariantMap, reply), Q_ARG(int, dispId),
                                   Q_ARG(int, kind), Q_ARG(QVariantList, args)))
        return {};
    // A reply without an "error" entry reads as 0 and counts as success.
    if (reply.value("error").toInt() != 0)
        return {};
    return reply.value("value");
}

} // namespace sonkara::example
