#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <cstdint>

namespace sonkara::example {

// The control as this program sees it: a widget created from the plugin by class name,
// whose members are called by dispatch id through its Invoke() method. Results are
// returned as they come; a member that fails as a call gives an invalid QVariant.
class LateBoundEditor final {
public:
    LateBoundEditor() = default;
    explicit LateBoundEditor(QWidget* control) : control_(control) {}
    LateBoundEditor(const LateBoundEditor&) = delete;
    LateBoundEditor& operator=(const LateBoundEditor&) = delete;

    // Whether `object` answers late-bound calls (has Invoke and TypeInfo).
    static bool isLateBound(const QObject* object);

    QVariant call(std::int32_t dispId, const QVariantList& args = {});
    void put(std::int32_t dispId, const QVariant& value);
    QVariant get(std::int32_t dispId);

    QWidget* widget() const { return control_; }

private:
    QVariant invoke(std::int32_t dispId, int kind, const QVariantList& args);

    QPointer<QWidget> control_;
};

} // namespace sonkara::example
