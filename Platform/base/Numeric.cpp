/*
 * Turns doubles and wide integers into narrower integers, raising Overflow instead of wrapping.
 * The double helpers first make the value whole, by rounding or floor, and then check its range;
 * the integer arithmetic computes in a wider type and narrows the result through the same kind of
 * check.
 */
#include "Platform/base/Numeric.h"

#include "Platform/base/RuntimeError.h"

#include <cmath>
#include <limits>

namespace sonkara::platform {

namespace {

template <class T> T checkedFromDouble(double v) {
    // NaN fails both comparisons' negation below.
    if (!(v >= static_cast<double>(std::numeric_limits<T>::min()) &&
          v <= static_cast<double>(std::numeric_limits<T>::max())))
        raise(RuntimeError::Overflow);
    return static_cast<T>(v);
}

template <class T> T checkedFromInt(std::int64_t v) {
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        raise(RuntimeError::Overflow);
    return static_cast<T>(v);
}

double halfEven(double v) {
    return std::nearbyint(v);
} // default rounding mode: to even

} // namespace

std::int32_t roundLong(double value) {
    return checkedFromDouble<std::int32_t>(halfEven(value));
}
std::int64_t roundOffset(double value) {
    const double v = halfEven(value);
    // The largest 64-bit integer has no exact double and would convert to 2^63, so
    // checkedFromDouble would let 2^63 itself through; the upper bound is exclusive here instead.
    if (!(v >= -0x1p63 && v < 0x1p63))
        raise(RuntimeError::Overflow);
    return static_cast<std::int64_t>(v);
}
std::int16_t roundInteger(double value) {
    // Rounding comes before the check: 32767.4 becomes 32767 and passes, while 32767.5 becomes
    // 32768 and overflows.
    return checkedFromDouble<std::int16_t>(halfEven(value));
}
std::uint16_t roundWord(double value) {
    return checkedFromDouble<std::uint16_t>(halfEven(value));
}
std::uint32_t roundDword(double value) {
    return checkedFromDouble<std::uint32_t>(halfEven(value));
}
std::int32_t floorLong(double value) {
    return checkedFromDouble<std::int32_t>(std::floor(value));
}
std::int16_t floorInteger(double value) {
    return checkedFromDouble<std::int16_t>(std::floor(value));
}

std::int16_t toInteger(std::int64_t value) {
    return checkedFromInt<std::int16_t>(value);
}
std::int32_t toLong(std::int64_t value) {
    return checkedFromInt<std::int32_t>(value);
}

std::int32_t addLong(std::int32_t a, std::int32_t b) {
    // Both operands are widened before adding, so 2147483647 + 1 is computed exactly and then
    // refused by toLong.
    return toLong(std::int64_t{a} + std::int64_t{b});
}
std::int32_t subLong(std::int32_t a, std::int32_t b) {
    return toLong(std::int64_t{a} - std::int64_t{b});
}
std::int32_t mulLong(std::int32_t a, std::int32_t b) {
    return toLong(std::int64_t{a} * std::int64_t{b});
}
std::int16_t addInteger(std::int16_t a, std::int16_t b) {
    return toInteger(a + b);
}
std::int16_t subInteger(std::int16_t a, std::int16_t b) {
    return toInteger(a - b);
}
std::int16_t mulInteger(std::int16_t a, std::int16_t b) {
    return toInteger(a * b);
}

double divide(double numerator, double denominator) {
    // This matches -0.0 too; a NaN denominator passes and gives NaN.
    if (denominator == 0.0)
        raise(RuntimeError::DivisionByZero);
    return numerator / denominator;
}

} // namespace sonkara::platform
