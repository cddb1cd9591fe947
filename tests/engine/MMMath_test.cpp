/*
 * Tests the 32-bit multiply-divide helpers, the floor and truncation conversions, and the
 * extended-precision max, logarithm and power functions against worked values. It also checks that
 * each fault surfaces as the library's exception class: EDivByZero, EIntOverflow, EInvalidOp,
 * EZeroDivide or EOverflow. The multiply-divide cases include products beyond 32 bits and divisors
 * above 2^30. The truncation test runs under all four rounding modes and restores the saved mode
 * afterwards.
 */
#include "engine/MMMath.h"

#include "platform/classlib/sysutils.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t uint32Max = std::numeric_limits<std::uint32_t>::max();

// One case of a * b / c with its expected 32-bit result.
struct MulDivCase
{
    std::int32_t a, b, c, expected;
};

TEST(MMMath, MulDiv32TruncatesTowardZero)
{
    // -7 / 2 = -3.5 truncates to -3, whatever the signs. int32Max * int32Max needs a 62-bit
    // intermediate before the division brings it back to int32Max.
    const MulDivCase cases[] = {
        {7, 1, 2, 3},
        {-7, 1, 2, -3},
        {7, 1, -2, -3},
        {-7, -1, -2, -3},
        {2000000000, 3, 4, 1500000000}, // the product needs 64 bits
        {int32Max, int32Max, int32Max, int32Max},
        {int32Min, 1, 1, int32Min},
        {0, 5, -3, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MulDiv32(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
    }
}

TEST(MMMath, MulDivRound32RoundsHalvesAwayFromZero)
{
    // Worked cases: 12/5 = 2.4 gives 2, 13/5 = 2.6 gives 3, and -8/3 = -2.67 gives -3. 8192 * 1000
    // / 176400 = 46.44 gives 46. 2^30 / int32Min is exactly -0.5 and goes away from zero to -1.
    // 2^30 / int32Max lies just above 0.5 and rounds to 1, while (2^30 - 1) / int32Max lies just
    // below it and rounds to 0.
    const MulDivCase cases[] = {
        {5, 1, 2, 3},
        {-5, 1, 2, -3},
        {5, 1, -2, -3},
        {-5, 1, -2, 3},
        {3, 5, 2, 8},
        {-3, 5, 2, -8},
        {3, 5, -2, -8},
        {12, 1, 5, 2},
        {13, 1, 5, 3},
        {-12, 1, 5, -2},
        {-13, 1, 5, -3},
        {7, 1, 3, 2},
        {-8, 1, 3, -3},
        {8192, 1000, 176400, 46}, // 46.44 ms of 44100 Hz stereo
        {2000000000, 3, 4, 1500000000},
        // Divisors above 2^30: twice the remainder no longer fits in 32 bits.
        {1 << 30, 1, int32Max, 1},
        {1 << 30, 1, int32Min, -1},
        {(1 << 30) - 1, 1, int32Max, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MulDivRound32(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
    }
}

TEST(MMMath, MulDivRoundU32RoundsHalvesUp)
{
    struct Case
    {
        std::uint32_t a, b, c, expected;
    };
    // uint32Max / 2 = 2147483647.5 rounds up to 2^31, which fits only because the result is
    // unsigned.
    const Case cases[] = {
        {5, 1, 2, 3},
        {7, 1, 3, 2},
        {8, 1, 3, 3},
        {4000000000u, 2, 4, 2000000000u}, // A above the signed range
        {uint32Max, uint32Max, uint32Max, uint32Max},
        {uint32Max, 1, 2, 2147483648u}, // adding C div 2 carries into the upper half
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MulDivRoundU32(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
    }
}

TEST(MMMath, MulDivFaultsRaiseIntegerExceptions)
{
    EXPECT_THROW(MulDiv32(1, 1, 0), EDivByZero);
    EXPECT_THROW(MulDivRound32(1, 1, 0), EDivByZero);
    EXPECT_THROW(MulDivRoundU32(1, 1, 0), EDivByZero);

    // int32Min * -1 = 2^31 and int32Max * 2 both exceed the signed range even after dividing by 1.
    EXPECT_THROW(MulDiv32(int32Min, -1, 1), EIntOverflow);
    EXPECT_THROW(MulDiv32(int32Max, 2, 1), EIntOverflow);
    EXPECT_THROW(MulDivRound32(int32Min, 1, -1), EIntOverflow);
    // The truncated quotient fits, the rounded one does not: 65535·65537 = 2^32 - 1.
    EXPECT_THROW(MulDivRound32(65535, 65537, 2), EIntOverflow);
    // 2 * uint32Max exceeds 32 bits unsigned.
    EXPECT_THROW(MulDivRoundU32(uint32Max, 2, 1), EIntOverflow);
}

TEST(MMMath, MaxExtPrefersTheSecondOnTiesAndTheFirstOnNaN)
{
    // These cases match returning the second argument when it is >= the first, and the first
    // otherwise. Any comparison with NaN is false, so NaN in second place yields the first, and
    // NaN in first place is returned as is.
    EXPECT_EQ(MaxExt(1, 2), 2);
    EXPECT_EQ(MaxExt(2, 1), 2);
    EXPECT_FALSE(std::signbit(MaxExt(-0.0L, 0.0L)));
    EXPECT_TRUE(std::signbit(MaxExt(0.0L, -0.0L)));
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    EXPECT_EQ(MaxExt(1, nan), 1);
    EXPECT_TRUE(std::isnan(MaxExt(nan, 1)));
}

TEST(MMMath, FloorToIntTakesTheLow32BitsOfTheFloor)
{
    struct Case
    {
        long double x;
        std::int32_t expected;
    };
    // The floor is taken in 64 bits and the low 32 bits are kept. For example, 4294967301.5 floors
    // to 2^32 + 5, giving 5, and -2^63 has all low bits 0.
    const Case cases[] = {
        {-2.5L, -3},
        {-2.0L, -2},
        {2.7L, 2},
        {-0.2L, -1},
        {-0.0L, 0},
        {-1e-9L, -1},
        {2147483647.5L, int32Max},
        {2147483648.0L, int32Min},    // beyond 32 bits: low bits of the 64-bit value
        {4294967301.5L, 5},           // 2^32 + 5.5
        {-2147483648.5L, int32Max},   // the final subtraction wraps
        {-9223372036854775808.0L, 0}, // the smallest 64-bit value still converts
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FloorToInt(c.x), c.expected) << static_cast<double>(c.x);
    }
}

TEST(MMMath, FloorToIntBeyond64BitsIsAnInvalidOperation)
{
    // 2^63 and below -2^63 leave the 64-bit range, as do the infinities and NaN.
    EXPECT_THROW(FloorToInt(9223372036854775808.0L), EInvalidOp);
    EXPECT_THROW(FloorToInt(-9223372036854775809.0L), EInvalidOp);
    EXPECT_THROW(FloorToInt(std::numeric_limits<long double>::infinity()), EInvalidOp);
    EXPECT_THROW(FloorToInt(std::numeric_limits<long double>::quiet_NaN()), EInvalidOp);
}

// TruncExt is std::trunc to the bit and TruncToInt64 the truncating conversion, in every rounding
// mode: edge values (halves, whole numbers and their neighbours, signed zeros, the ends of the
// 64-bit range, infinities, NaN) and random values of every magnitude.
TEST(MMMath, TruncExtAndTruncToInt64AreTheTruncation)
{
    constexpr long double twoTo63 = 9223372036854775808.0L;
    std::vector<long double> values{0.0L,
                                    -0.0L,
                                    0.5L,
                                    -0.5L,
                                    1.5L,
                                    -1.5L,
                                    2.5L,
                                    -2.5L,
                                    0.999999L,
                                    -0.999999L,
                                    1e-4000L,
                                    -1e-4000L,
                                    twoTo63,
                                    -twoTo63,
                                    std::nextafter(twoTo63, 0.0L),
                                    -std::nextafter(twoTo63, 0.0L),
                                    std::numeric_limits<long double>::infinity(),
                                    -std::numeric_limits<long double>::infinity(),
                                    std::numeric_limits<long double>::quiet_NaN(),
                                    1e30L,
                                    -1e30L};
    // Each whole number is tried together with its neighbours toward and away from zero, where
    // truncation changes or stays.
    for (long double whole : {1.0L, 2.0L, 3.0L, 1e6L, 4294967296.0L, 1e18L}) {
        for (long double sign : {1.0L, -1.0L}) {
            values.push_back(sign * whole);
            values.push_back(std::nextafter(sign * whole, 0.0L));
            values.push_back(std::nextafter(sign * whole, sign * 2 * whole));
        }
    }
    std::mt19937_64 random(63);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-70, 70);
    // The second mantissa scaled by 2^-52 adds bits below double precision. Exponents up to 70
    // carry some values past 2^63, which the range check before TruncToInt64 skips.
    for (int i = 0; i < 20000; ++i)
        values.push_back(std::ldexp(static_cast<long double>(mantissa(random)) +
                                        static_cast<long double>(mantissa(random)) * 0x1p-52L,
                                    exponent(random)));
    // The mode is restored after the loop. The checks are EXPECT rather than ASSERT, so a failure
    // does not skip the restore.
    const int saved = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (long double x : values) {
            const long double expected = std::trunc(x);
            const long double got = TruncExt(x);
            // NaN never equals itself, so it is compared with isnan. The signbit check separates
            // -0 from +0; for example, trunc(-0.5) is -0.
            EXPECT_TRUE(std::isnan(expected)
                            ? std::isnan(got)
                            : got == expected && std::signbit(got) == std::signbit(expected))
                << "TruncExt(" << x << ") is " << got << ", not " << expected << ", mode " << mode;
            if (std::fabs(x) < twoTo63) {
                EXPECT_EQ(TruncToInt64(x), static_cast<std::int64_t>(expected))
                    << "TruncToInt64(" << x << "), mode " << mode;
            }
        }
    }
    std::fesetround(saved);
}

TEST(MMMath, LogarithmsInExtendedPrecision)
{
    // Powers of two give exact logarithms, so equality is checked. Log10Ext is checked within 4
    // ulps of 1 instead.
    EXPECT_EQ(Log2Ext(8), 3);
    EXPECT_EQ(Log2Ext(0.5L), -1);
    EXPECT_EQ(Log2Ext(32768), 15);
    EXPECT_EQ(Log10Ext(1), 0);
    for (long double x : {1e-6L, 0.5L, 3.0L, 1000.0L, 32767.0L}) {
        EXPECT_NEAR(Log10Ext(x), std::log10(x), 4 * std::numeric_limits<long double>::epsilon())
            << static_cast<double>(x);
    }
}

TEST(MMMath, LogarithmFaults)
{
    // Either signed zero gives a zero division. Negative arguments, including -infinity, give an
    // invalid operation.
    EXPECT_THROW(Log2Ext(0), EZeroDivide);
    EXPECT_THROW(Log10Ext(-0.0L), EZeroDivide);
    EXPECT_THROW(Log2Ext(-1), EInvalidOp);
    EXPECT_THROW(Log10Ext(-std::numeric_limits<long double>::infinity()), EInvalidOp);
}

TEST(MMMath, PowerExt)
{
    EXPECT_EQ(PowerExt(10, 0), 1);
    EXPECT_EQ(PowerExt(1, 1000), 1);
    EXPECT_EQ(PowerExt(2, 10), 1024);
    EXPECT_EQ(PowerExt(2, -3), 0.125L);
    const long double tolerance = 8 * std::numeric_limits<long double>::epsilon();
    // Comparing the ratio to 1 makes the tolerance relative, so 10^-7.2 is held to the same bound
    // as 10^1.2.
    EXPECT_NEAR(PowerExt(10, -2.5L) / std::pow(10.0L, -2.5L), 1, tolerance);
    EXPECT_NEAR(PowerExt(10, 1.2L) / std::pow(10.0L, 1.2L), 1, tolerance);
    EXPECT_NEAR(PowerExt(10, -7.2L) / std::pow(10.0L, -7.2L), 1, tolerance);
    // Underflow is silent.
    EXPECT_EQ(PowerExt(10, -6000), 0);
}

TEST(MMMath, PowerExtFaults)
{
    // 0 to a positive power divides by zero, while 0^0 and a negative base are invalid even with a
    // whole exponent. 10^5000 raises an overflow, whereas underflow returns 0 silently.
    EXPECT_THROW(PowerExt(0, 1), EZeroDivide);
    EXPECT_THROW(PowerExt(0, 0), EInvalidOp);
    EXPECT_THROW(PowerExt(-10, 2), EInvalidOp);
    EXPECT_THROW(PowerExt(10, 5000), EOverflow);
}

} // namespace
