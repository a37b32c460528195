/*
 * Turns the loosely typed QVariant arguments of late-bound calls into the C++ types the members
 * take. The converters check the variant's type and raise a RuntimeError when a value does not
 * fit. The entries in TypeLibrary.cpp fetch an argument through arg() and then convert it, so a
 * missing argument is reported as missing and not as badly typed.
 */
#include "Control/core/Arguments.h"

#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"

#include <QFile>

namespace sonkara::typelib {

std::int32_t toLongArg(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        // True becomes -1, all bits set, so a bitwise NOT turns it into 0 and back.
        return v.toBool() ? -1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong: {
        bool ok = false;
        const qlonglong x = v.toLongLong(&ok);
        if (!ok)
            sonkara::raise(RuntimeError::Overflow);
        return platform::toLong(x);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return platform::roundLong(v.toDouble());
    default:
        sonkara::raise(RuntimeError::TypeMismatch);
    }
}

double toDoubleArg(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? -1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    default:
        sonkara::raise(RuntimeError::TypeMismatch);
    }
}

std::uint32_t toColourArg(const QVariant& v) {
    // Colours are 32-bit patterns: system colours have the top bit set.
    bool ok = false;
    const qlonglong x = v.toLongLong(&ok);
    // A string such as "12" converts without error, so the type is tested as well to refuse it.
    if (!ok || v.typeId() == QMetaType::QString)
        sonkara::raise(RuntimeError::TypeMismatch);
    // The range covers signed and unsigned 32-bit values, so a colour held as a negative long is
    // accepted: -2147483643 becomes 0x80000005 in the cast below.
    if (x < INT32_MIN || x > UINT32_MAX)
        sonkara::raise(RuntimeError::Overflow);
    return static_cast<std::uint32_t>(x);
}

QString toStringArg(const QVariant& v) {
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.canConvert<QString>() && v.typeId() != QMetaType::QVariantList)
        return v.toString();
    sonkara::raise(RuntimeError::TypeMismatch);
}

namespace {

std::string bytesOf(const QByteArray& b) {
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

} // namespace

std::string fileNameOf(const QString& name) {
    return bytesOf(QFile::encodeName(name));
}

std::string toFileNameArg(const QVariant& v) {
    if (v.typeId() == QMetaType::QByteArray)
        return bytesOf(v.toByteArray());
    return fileNameOf(toStringArg(v));
}

// The reference points into `args`, so it must not be kept past a change to the list.
const QVariant& arg(const QVariantList& args, qsizetype i) {
    if (i >= args.size())
        sonkara::raise(RuntimeError::ArgumentMissing);
    return args[i];
}

} // namespace sonkara::typelib
