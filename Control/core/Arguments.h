#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>

// Argument conversion for late-bound calls, with the checks of a typed interface: each
// fails with the RuntimeError a typed call would (type mismatch, overflow, argument
// missing).
namespace sonkara::typelib {

std::int32_t toLongArg(const QVariant& v);
std::uint32_t toColourArg(const QVariant& v);
QString toStringArg(const QVariant& v);
// args[i], which must be there.
const QVariant& arg(const QVariantList& args, qsizetype i);

} // namespace sonkara::typelib
