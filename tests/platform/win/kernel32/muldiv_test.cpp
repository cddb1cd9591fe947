#include "platform/win/kernel32/muldiv.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Windows: the product is exact, the quotient rounds halves away from zero, and a zero
// divisor or a quotient beyond 32 bits gives -1.
TEST(MulDiv, RoundsTheExactQuotientAndFailsWithMinusOne)
{
    struct Case
    {
        int number, numerator, denominator, expected;
    };
    const Case cases[] = {
        {1, -73, 21, -3},     // -3.48
        {2, -73, 21, -7},     // -6.95
        {7, 3, 2, 11},        // 10.5 rounds up
        {-7, 3, 2, -11},      // -10.5 rounds down
        {7, -3, -2, 11},      // two negative signs
        {32767, 1, 21, 1560}, // 1560.33
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MIN, -1, 1, -1}, // 2^31 does not fit
        {INT_MAX, 2, 1, -1},
        {5, 5, 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

} // namespace
