/*
 * Checks the rounding, range limits and division of the numeric helpers, and that attempt reports
 * a raised RuntimeError as false.
 */
#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"

#include <gtest/gtest.h>
#include <limits>

using namespace sonkara;

// An exact half goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while 2.5001 is past
// the tie and gives 3. 465.0 / 128 is about 3.63 and gives 4.
TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double in;
        std::int32_t out;
    };
    for (const Case c : {Case{0.5, 0},
                         {1.5, 2},
                         {2.5, 2},
                         {3.5, 4},
                         {-0.5, 0},
                         {-1.5, -2},
                         {-2.5, -2},
                         {2.4999, 2},
                         {2.5001, 3},
                         {1240.0 * 3 / 8, 465},
                         {465.0 / 128, 4},
                         {930.0 / 128, 7}}) {
        EXPECT_EQ(platform::roundLong(c.in), c.out) << c.in;
        EXPECT_EQ(platform::roundInteger(c.in), c.out) << c.in;
    }
}

TEST(Rounding, ResultsOutsideTheTypeAreOverflow) {
    // Another error number or a normal return gives false; an exception of another type escapes
    // and fails the test.
    auto overflow = [](auto f) {
        try {
            f();
        } catch (const RuntimeError& e) {
            return e.number() == RuntimeError::Overflow;
        }
        return false;
    };
    // The range applies to the rounded value: 32767.5 ties to 32768, one too many for 16 bits,
    // while -32768.4 rounds to -32768 and still fits.
    EXPECT_TRUE(overflow([] { platform::roundInteger(32767.5); }));
    EXPECT_TRUE(overflow([] { platform::roundInteger(-32768.6); }));
    EXPECT_EQ(platform::roundInteger(-32768.4), -32768);
    EXPECT_TRUE(overflow([] { platform::roundLong(2147483647.5); }));
    EXPECT_TRUE(overflow([] { platform::roundLong(std::numeric_limits<double>::quiet_NaN()); }));
    EXPECT_TRUE(overflow([] { platform::floorInteger(32768.0); }));
    EXPECT_EQ(platform::floorInteger(-0.5), -1);
    // 65536 * 32768 is 2^31, one more than a 32-bit signed integer holds.
    EXPECT_TRUE(overflow([] { platform::mulLong(65536, 32768); }));
    EXPECT_TRUE(overflow([] { platform::addInteger(32767, 1); }));
    EXPECT_TRUE(overflow([] { platform::toInteger(40000); }));
    EXPECT_EQ(platform::subInteger(-32767, 1), -32768);
}

TEST(Division, ByZeroFailsAndOtherwiseDivides) {
    EXPECT_DOUBLE_EQ(platform::divide(3, 2), 1.5);
    try {
        platform::divide(1, 0);
        FAIL() << "no failure";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), RuntimeError::DivisionByZero);
        EXPECT_EQ(e.description(), "Division by zero");
    }
}

TEST(Attempt, SwallowsRunTimeFailuresOnly) {
    int reached = 0;
    // raise has to leave the lambda before the assignment, so reached stays 0.
    EXPECT_FALSE(attempt([&] {
        raise(RuntimeError::Overflow);
        reached = 1;
    }));
    EXPECT_EQ(reached, 0);
    EXPECT_TRUE(attempt([&] { reached = 2; }));
    EXPECT_EQ(reached, 2);
    EXPECT_THROW(attempt([] { throw std::logic_error("bug"); }), std::logic_error);
}
