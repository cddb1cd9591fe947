#include "meter/RmsLevel.h"

#include <cmath>

namespace {

constexpr long double fullScale = 32768;

} // namespace

std::int32_t rmsLevel(const std::array<std::int32_t, 151> &PeakHistory, std::int32_t LastValue,
                      std::uint16_t RmsLength)
{
    // History entries are at most 32768, so each square fits 32 bits and the sum of all of them
    // stays below 2^38: whole numbers that an extended value holds exactly. Summed as integers,
    // they give the very sum that adding them one by one in extended precision gives.
    std::int64_t squares = 0;
    for (std::uint16_t i = 0; i < RmsLength; ++i)
        squares += std::int64_t{PeakHistory[i]} * PeakHistory[i];
    long double acc = static_cast<long double>(squares);
    acc /= RmsLength;
    if (!(acc > 0))
        acc = 1.0L;
    acc = std::sqrt(acc);
    if (!(acc < fullScale))
        acc = fullScale;
    if (acc > LastValue)
        acc = LastValue;
    return static_cast<std::int32_t>(std::trunc(acc));
}
