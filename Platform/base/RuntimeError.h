#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace sonkara {

// A run-time failure: one number and one text per kind. Programming errors are never
// RuntimeErrors, so code that swallows these never hides a bug.
class RuntimeError : public std::exception {
public:
    enum Kind : std::int32_t {
        InvalidCall = 5,       // invalid procedure call or argument
        TypeMismatch = 13,     // an argument of the wrong type
        Overflow = 6,          // a value outside the range of its type
        DivisionByZero = 11,   // a division or modulus by zero
        DiskFull = 61,         // no room left for a write
        FileNotFound = 53,     // a path that cannot be opened
        PermissionDenied = 70, // the file or its folder may not be written
        PathFileAccess = 75,   // a path that names no writable file (a folder, a loop)
        PathNotFound = 76,     // a folder on the way does not exist
        InputPastEnd = 62,     // a read past the end of a file
        BadFileMode = 54,      // an operation on a file slot that is not open
        ObjectNotSet = 91,     // a use of an object reference that is not set
        NotAvailable = 438,    // a member that this build does not provide
        ArgumentMissing = 449, // a required argument was not given
        WrongArgCount = 450,   // too many arguments, or a call of the wrong kind
    };

    RuntimeError(std::int32_t number, std::string description, std::string source = {})
        : number_(number), description_(std::move(description)), source_(std::move(source)) {}

    static RuntimeError of(Kind kind);

    std::int32_t number() const noexcept { return number_; }
    const std::string& description() const noexcept { return description_; }
    const std::string& source() const noexcept { return source_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::int32_t number_;
    std::string description_;
    std::string source_;
};

// The text that goes with each kind.
const char* describe(RuntimeError::Kind kind);

// The kind that names a failed file call's problem, from its errno value.
RuntimeError::Kind kindOfFileError(int error);

[[noreturn]] void raise(RuntimeError::Kind kind);

// Runs one step on its own: a RuntimeError ends the step and is swallowed, anything
// else propagates. Returns whether the step completed.
template <class F> bool attempt(F&& step) {
    try {
        std::forward<F>(step)();
        return true;
    } catch (const RuntimeError&) {
        return false;
    }
}

} // namespace sonkara
