#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace sonkara::fw {

// Where a host's form keeps a control's persisted properties: named values, each read
// and written with its default. A value equal to its default is not stored, so a bag
// holds only what differs from a new control.
class PropertyBag final {
public:
    PropertyBag() = default;
    explicit PropertyBag(QVariantMap values) : values_(std::move(values)) {}

    QVariant ReadProperty(const QString& name, const QVariant& defaultValue) const {
        return values_.value(name, defaultValue);
    }
    void WriteProperty(const QString& name, const QVariant& value, const QVariant& defaultValue) {
        if (value == defaultValue)
            values_.remove(name);
        else
            values_.insert(name, value);
    }
    const QVariantMap& values() const { return values_; }

private:
    QVariantMap values_;
};

} // namespace sonkara::fw
