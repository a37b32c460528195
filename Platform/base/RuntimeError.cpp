/*
 * Pairs each error kind with its text, throws it as a RuntimeError, and maps the errno of a failed
 * file call to a kind. raise goes through RuntimeError::of, which takes the number from the
 * enumerator and the text from describe, so the two stay together.
 */
#include "Platform/base/RuntimeError.h"

#include <cerrno>

namespace sonkara {

const char* describe(RuntimeError::Kind kind) {
    switch (kind) {
    case RuntimeError::InvalidCall:
        return "Invalid procedure call or argument";
    case RuntimeError::TypeMismatch:
        return "Type mismatch";
    case RuntimeError::ArgumentMissing:
        return "Argument not optional";
    case RuntimeError::WrongArgCount:
        return "Wrong number of arguments or invalid property assignment";
    case RuntimeError::Overflow:
        return "Overflow";
    case RuntimeError::DivisionByZero:
        return "Division by zero";
    case RuntimeError::FileNotFound:
        return "File not found";
    case RuntimeError::DiskFull:
        return "Disk full";
    case RuntimeError::PermissionDenied:
        return "Permission denied";
    case RuntimeError::PathFileAccess:
        return "Path/File access error";
    case RuntimeError::PathNotFound:
        return "Path not found";
    case RuntimeError::InputPastEnd:
        return "Input past end of file";
    case RuntimeError::ObjectNotSet:
        return "Object variable or With block variable not set";
    case RuntimeError::BadFileMode:
        return "Bad file mode";
    case RuntimeError::NotAvailable:
        return "Object doesn't support this property or method";
    }
    // Reached only by a value that is no listed kind; with no default above, compilers can warn
    // when a new enumerator lacks its text.
    return "Application-defined or object-defined error";
}

RuntimeError::Kind kindOfFileError(int error) {
    switch (error) {
    // A missing file also reports ENOENT, so it comes out as PathNotFound; this function never
    // returns FileNotFound.
    case ENOENT:
    case ENOTDIR:
        return RuntimeError::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return RuntimeError::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
        return RuntimeError::DiskFull;
    default:
        return RuntimeError::PathFileAccess;
    }
}

RuntimeError RuntimeError::of(Kind kind) {
    return RuntimeError(kind, describe(kind));
}

void raise(RuntimeError::Kind kind) {
    throw RuntimeError::of(kind);
}

} // namespace sonkara
