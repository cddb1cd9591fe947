#include "meter/CorrelationAnalysis.h"

#include <cmath>

namespace {

constexpr long double correlatedPoints = CorrelationLastColumn - CorrelationFirstColumn + 1;

// An average in thousandths, cut toward zero.
std::int32_t thousandths(long double Average)
{
    return static_cast<std::int32_t>(std::trunc(Average * 1000.0L));
}

} // namespace

long double correlationCoefficient(const TPointValues &X, const TPointValues &Y)
{
    long double sumX = 0;
    long double sumY = 0;
    for (int i = CorrelationFirstColumn; i <= CorrelationLastColumn; ++i) {
        sumX += X[i];
        sumY += Y[i];
    }
    const long double meanX = sumX / correlatedPoints;
    const long double meanY = sumY / correlatedPoints;
    long double sxx = 0;
    long double syy = 0;
    long double sxy = 0;
    for (int i = CorrelationFirstColumn; i <= CorrelationLastColumn; ++i) {
        const long double dx = X[i] - meanX;
        const long double dy = Y[i] - meanY;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    if (sxx == 0 || syy == 0)
        return 0;
    return sxy / std::sqrt(sxx * syy);
}

CorrelationShows averageCorrelation(CorrelationPair &Pair, long double R,
                                    std::int32_t &CorrelationFill, std::int32_t CorrelationAverage)
{
    auto &ring = Pair.CorrelationRing;
    const std::int32_t n = CorrelationAverage;
    CorrelationShows shows;
    // Fill: the slot of the shared counter, averaged over the slots below it.
    if (CorrelationFill <= n) {
        const std::int32_t f = CorrelationFill;
        ring[f] = R;
        Pair.CorrelationSum = 0;
        for (std::int32_t k = 1; k <= f; ++k)
            Pair.CorrelationSum += ring[k];
        shows.Values[shows.Count++] = thousandths(Pair.CorrelationSum / f);
        CorrelationFill = f + 1;
    }
    // Steady, once the counter stands past N: the call that takes it there shows the bar twice,
    // first with the fill average and then with the steady one.
    if (CorrelationFill > n) {
        for (std::int32_t k = n; k >= 0; --k)
            ring[k + 1] = ring[k];
        ring[0] = R;
        Pair.CorrelationSum = 0;
        for (std::int32_t k = 0; k <= n; ++k)
            Pair.CorrelationSum += ring[k];
        shows.Values[shows.Count++] = thousandths(Pair.CorrelationSum / (n + 1));
    }
    return shows;
}
