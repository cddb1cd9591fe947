#pragma once

// The correlation of one pair of channels: Pearson's coefficient over the two scopes' recorded
// trace points, and its moving average in thousandths for the pair's bar. Computed in extended
// precision, as the coefficient of near-identical traces must not fall short of 1 by rounding.

#include "controls/MMOscope.h"

#include <array>
#include <cstdint>

using TPointValues = std::array<long double, TMMOscope::PointValueCount>;

// Columns 1 to 296 of both traces take part; column 0 is never drawn.
inline constexpr int CorrelationFirstColumn = 1;
inline constexpr int CorrelationLastColumn = 296;

// Pearson's coefficient of x and y over the correlated columns; 0 when either trace is the
// same value at every point (a silent channel, or a scope that has not drawn yet).
long double correlationCoefficient(const TPointValues &X, const TPointValues &Y);

// The moving average of one pair. The slots are never cleared: a restarted fill phase averages
// in whatever the pair's ring still holds.
struct CorrelationPair
{
    std::array<long double, 100> CorrelationRing{};
    long double CorrelationSum = 0;
};

// What one step shows on the pair's bar: one value, or two in the step that ends the fill phase
// (first the fill average, then the steady one).
struct CorrelationShows
{
    int Count = 0;
    std::array<std::int32_t, 2> Values{};
};

// Puts a new coefficient into the pair's ring and averages. CorrelationFill is the fill counter
// that all ten pairs share; CorrelationAverage the averaging length N (the steady average covers
// the newest N + 1 coefficients).
CorrelationShows averageCorrelation(CorrelationPair &Pair, long double R,
                                    std::int32_t &CorrelationFill, std::int32_t CorrelationAverage);
