#include "meter/RmsLevel.h"

#include <cmath>

namespace {

constexpr long double fullScale = 32768;

} // namespace

std::int32_t rmsLevel(const std::array<std::int32_t, 151> &PeakHistory, std::int32_t LastValue,
                      std::uint16_t RmsLength)
{
    long double acc = 0;
    // History entries are at most 32768, so the square fits 32 bits.
    for (std::uint16_t i = 0; i < RmsLength; ++i)
        acc += PeakHistory[i] * PeakHistory[i];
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
