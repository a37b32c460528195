#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <string>

// Argument conversion for late-bound calls, with the checks of a typed interface: each
// fails with the RuntimeError a typed call would (type mismatch, overflow, argument
// missing).
namespace sonkara::typelib {

std::int32_t toLongArg(const QVariant& v);
double toDoubleArg(const QVariant& v);
std::uint32_t toColourArg(const QVariant& v);
QString toStringArg(const QVariant& v);
// A file name as the system takes it: a string in the file system's encoding, or the bytes
// of a QByteArray unchanged (names that are not valid text cannot pass through a string).
std::string fileNameOf(const QString& name);
std::string toFileNameArg(const QVariant& v);
// args[i], which must be there.
const QVariant& arg(const QVariantList& args, qsizetype i);

} // namespace sonkara::typelib
