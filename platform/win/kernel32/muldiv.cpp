/*
 * Works on the magnitude of the 64-bit product, rounds it, then puts the sign back and checks the
 * result against the 32-bit range.
 */
#include "platform/win/kernel32/muldiv.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

// MulDiv
int MulDiv(int nNumber, int nNumerator, int nDenominator)
{
    if (nDenominator == 0)
        return -1;
    // The magnitudes fit in 64 bits: |product| < 2^62 and half the divisor adds at most 2^31.
    const std::int64_t product = std::int64_t{nNumber} * nNumerator;
    const bool negative = (product < 0) != (nDenominator < 0);
    const std::uint64_t magnitude =
        product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
    const std::uint64_t divisor = static_cast<std::uint64_t>(std::llabs(nDenominator));
    // Adding half the divisor before truncating rounds to nearest: 7/2 gives (7+1)/2 = 4, and -7/2
    // gives a magnitude of 4, then -4.
    const std::uint64_t quotient = (magnitude + divisor / 2) / divisor;
    // A negative result may reach -2^31, one step further than a positive one can go.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 31 : std::uint64_t{std::numeric_limits<int>::max()};
    if (quotient > limit)
        return -1;
    return negative ? static_cast<int>(-static_cast<std::int64_t>(quotient))
                    : static_cast<int>(quotient);
}
