#include "engine/MMMath.h"

#include "platform/classlib/sysutils.h"

#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t checkedQuotient(std::int64_t quotient)
{
    if (quotient < int32Min || quotient > int32Max) {
        throw EIntOverflow();
    }
    return static_cast<std::int32_t>(quotient);
}

// The exception flags of the x87 status word. Hardware traps stay masked: each x87 step clears
// the flags, runs, and its invalid, zero-divide and overflow flags become the class library's
// exceptions, while underflow, denormal and precision results stay silent.
constexpr unsigned short x87Invalid = 0x01;
constexpr unsigned short x87ZeroDivide = 0x04;
constexpr unsigned short x87Overflow = 0x08;

void raiseFloatingFaults(unsigned short status)
{
    if (status & x87Invalid) {
        throw EInvalidOp();
    }
    if (status & x87ZeroDivide) {
        throw EZeroDivide();
    }
    if (status & x87Overflow) {
        throw EOverflow();
    }
}

// The hardware's y·log2(x), so that the logarithms round exactly as the x87 unit does.
long double yLog2X(long double y, long double x)
{
    long double result;
    unsigned short status;
    asm("fnclex\n\t"
        "fyl2x\n\t"
        "fnstsw %1"
        : "=t"(result), "=a"(status)
        : "0"(x), "u"(y)
        : "st(1)");
    raiseFloatingFaults(status);
    return result;
}

long double log10Of2()
{
    long double value;
    asm("fldlg2" : "=t"(value));
    return value;
}

// 2^t as ((2^f - 1) + 1)·2^n with n = t rounded to nearest even and f = t - n.
long double twoToThe(long double t)
{
    long double result;
    unsigned short status;
    asm("fnclex\n\t"
        "fld %%st(0)\n\t"        // t, t
        "frndint\n\t"            // n, t
        "fxch\n\t"               // t, n
        "fsub %%st(1), %%st\n\t" // f, n
        "f2xm1\n\t"              // 2^f - 1, n
        "fld1\n\t"               // 1, 2^f - 1, n
        "faddp\n\t"              // 2^f, n
        "fscale\n\t"             // 2^f·2^n, n
        "fstp %%st(1)\n\t"       // 2^t
        "fnstsw %1"
        : "=t"(result), "=a"(status)
        : "0"(t)
        : "st(1)", "st(2)");
    raiseFloatingFaults(status);
    return result;
}

} // namespace

std::int32_t MulDiv32(std::int32_t A, std::int32_t B, std::int32_t C)
{
    if (C == 0) {
        throw EDivByZero();
    }
    const std::int64_t product = std::int64_t{A} * B;
    return checkedQuotient(product / C);
}

std::int32_t MulDivRound32(std::int32_t A, std::int32_t B, std::int32_t C)
{
    if (C == 0) {
        throw EDivByZero();
    }
    const std::int64_t product = std::int64_t{A} * B;
    const std::int64_t quotient = product / C;
    const std::int64_t remainder = product % C;
    checkedQuotient(quotient);
    // Twice the remainder is formed in 64 bits, so that divisors above 2^30 round right too.
    const std::int64_t correction = (2 * remainder) / C;
    return checkedQuotient(quotient + correction);
}

std::uint32_t MulDivRoundU32(std::uint32_t A, std::uint32_t B, std::uint32_t C)
{
    if (C == 0) {
        throw EDivByZero();
    }
    // At most (2^32 - 1)^2 + 2^31, which still fits in 64 bits.
    const std::uint64_t dividend = std::uint64_t{A} * B + (C >> 1);
    const std::uint64_t quotient = dividend / C;
    if (quotient > std::numeric_limits<std::uint32_t>::max()) {
        throw EIntOverflow();
    }
    return static_cast<std::uint32_t>(quotient);
}

long double MaxExt(long double A, long double B)
{
    return B >= A ? B : A;
}

// Below 2^62 the integer store cannot overflow whatever way it rounds.
constexpr long double storeSafe = 4611686018427387904.0L;

std::int64_t TruncToInt64(long double X)
{
    if (!(std::fabs(X) < storeSafe))
        return static_cast<std::int64_t>(X);
    // Rounded in the current mode, whichever it is, the result lies within one of X's whole
    // part, on the far side of X when it is not that whole part.
    std::int64_t whole = std::llrint(X);
    if (X >= 0) {
        if (static_cast<long double>(whole) > X)
            --whole;
    } else if (static_cast<long double>(whole) < X) {
        ++whole;
    }
    return whole;
}

long double TruncExt(long double X)
{
    if (!(std::fabs(X) < storeSafe))
        return std::trunc(X);
    const auto whole = static_cast<long double>(TruncToInt64(X));
    return whole == 0 ? std::copysign(whole, X) : whole;
}

std::int32_t FloorToInt(long double X)
{
    constexpr long double twoTo63 = 9223372036854775808.0L;
    const long double truncated = TruncExt(X);
    // The hardware's 64-bit store refuses what lies beyond its range, and a value that is not a
    // number.
    if (!(truncated >= -twoTo63 && truncated < twoTo63)) {
        throw EInvalidOp();
    }
    const auto whole = TruncToInt64(truncated);
    auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
    if (X - truncated < 0) {
        low -= 1; // wraps, as the 32-bit register does
    }
    return static_cast<std::int32_t>(low);
}

long double Log2Ext(long double X)
{
    return yLog2X(1.0L, X);
}

long double Log10Ext(long double X)
{
    return yLog2X(log10Of2(), X);
}

long double PowerExt(long double Base, long double Exponent)
{
    return twoToThe(yLog2X(Exponent, Base));
}
