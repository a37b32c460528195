#pragma once

#include <cstdint>

// The numeric rules of the control, as helpers rather than scattered casts: a double
// becomes an integer by rounding half to even unless floor is asked for, every
// narrowing is checked, and an out-of-range result or a zero divisor is a RuntimeError.
namespace sonkara::platform {

// Round half to even into a checked 32-bit integer (Overflow when out of range or NaN).
std::int32_t roundLong(double value);
// Round half to even into a checked 64-bit integer: file offsets.
std::int64_t roundOffset(double value);
// Round half to even into a checked 16-bit integer.
std::int16_t roundInteger(double value);
// Round half to even into a checked unsigned 16-bit / 32-bit field.
std::uint16_t roundWord(double value);
std::uint32_t roundDword(double value);

// Floor into checked integers.
std::int32_t floorLong(double value);
std::int16_t floorInteger(double value);

// Checked narrowing of an integer.
std::int16_t toInteger(std::int64_t value);
std::int32_t toLong(std::int64_t value);

// Checked 32-bit and 16-bit arithmetic.
std::int32_t addLong(std::int32_t a, std::int32_t b);
std::int32_t subLong(std::int32_t a, std::int32_t b);
std::int32_t mulLong(std::int32_t a, std::int32_t b);
std::int16_t addInteger(std::int16_t a, std::int16_t b);
std::int16_t subInteger(std::int16_t a, std::int16_t b);
std::int16_t mulInteger(std::int16_t a, std::int16_t b);

// Floating-point division that fails on a zero divisor (DivisionByZero).
double divide(double numerator, double denominator);

} // namespace sonkara::platform
