#include "meter/CorrelationAnalysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

constexpr long double correlatedPoints = CorrelatedPoints;

// The last version given to a trace's statistics; versions are never reused, so a pair cannot
// take one trace's statistics for another's.
std::atomic<std::uint64_t> lastVersion{0};

// An average in thousandths, cut toward zero.
std::int32_t thousandths(long double Average)
{
    return static_cast<std::int32_t>(std::trunc(Average * 1000.0L));
}

} // namespace

void followTrace(TraceStatistics &Statistics, const TPointValues &Trace)
{
    Statistics.Seen = {};
    const long double *points = Trace.data() + CorrelationFirstColumn;
    // Byte for byte: equal bytes are equal values, so a trace that compares equal has the
    // statistics it had.
    if (Statistics.Version != 0 &&
        std::memcmp(Statistics.Points.data(), points, sizeof(Statistics.Points)) == 0)
        return;
    std::memcpy(Statistics.Points.data(), points, sizeof(Statistics.Points));
    long double sum = 0;
    for (int i = 0; i < CorrelatedPoints; ++i)
        sum += points[i];
    const long double mean = sum / correlatedPoints;
    long double squares = 0;
    for (int i = 0; i < CorrelatedPoints; ++i) {
        const long double deviation = points[i] - mean;
        Statistics.Deviations[i] = deviation;
        squares += deviation * deviation;
    }
    Statistics.SumOfSquares = squares;
    Statistics.Version = ++lastVersion;
}

void followTrace(TraceStatistics &Statistics, const TMMPointRecord &Record)
{
    const TMMPointRecord::Stamp stamp = Record.CurrentStamp();
    // A record that has not been written since holds the values it held.
    if (Statistics.Version != 0 && Statistics.Seen == stamp)
        return;
    // Written, perhaps with the values it held: compared as any trace.
    followTrace(Statistics, Record.values());
    Statistics.Seen = stamp;
}

long double correlationCoefficient(const TraceStatistics &X, const TraceStatistics &Y)
{
    const long double sxx = X.SumOfSquares;
    const long double syy = Y.SumOfSquares;
    if (sxx == 0 || syy == 0)
        return 0;
    long double sxy = 0;
    for (int i = 0; i < CorrelatedPoints; ++i)
        sxy += X.Deviations[i] * Y.Deviations[i];
    return sxy / std::sqrt(sxx * syy);
}

long double correlationCoefficient(const TPointValues &X, const TPointValues &Y)
{
    TraceStatistics x;
    TraceStatistics y;
    followTrace(x, X);
    followTrace(y, Y);
    return correlationCoefficient(x, y);
}

long double pairCoefficient(CorrelationPair &Pair, const TraceStatistics &X,
                            const TraceStatistics &Y)
{
    if (X.Version == 0 || Y.Version == 0 || Pair.XVersion != X.Version ||
        Pair.YVersion != Y.Version) {
        Pair.Coefficient = correlationCoefficient(X, Y);
        Pair.XVersion = X.Version;
        Pair.YVersion = Y.Version;
    }
    return Pair.Coefficient;
}

void CoefficientRing::straighten()
{
    std::rotate(values_.begin(), values_.begin() + start_, values_.begin() + turning_);
    turning_ = 0;
    start_ = 0;
}

void CoefficientRing::Set(std::int32_t Slot, long double Value)
{
    straighten();
    values_[static_cast<std::size_t>(Slot)] = Value;
}

void CoefficientRing::Push(long double R, std::int32_t N)
{
    // Slot N + 1's old value goes, and its place becomes slot 0's.
    const std::int32_t turning = N + 2;
    if (turning_ != turning) {
        straighten();
        turning_ = turning;
    }
    start_ = start_ == 0 ? turning - 1 : start_ - 1;
    values_[static_cast<std::size_t>(start_)] = R;
}

long double CoefficientRing::SumNewest(std::int32_t N) const
{
    long double sum = 0;
    if (turning_ != N + 2) {
        for (std::int32_t k = 0; k <= N; ++k)
            sum += (*this)[k];
        return sum;
    }
    // Slots 0..N lie from start_ to the end of the turning slots, and on from their beginning.
    const std::int32_t upToEnd = std::min(turning_ - start_, N + 1);
    // Unrolled: the additions are still made one after the other, in this order.
    const long double *values = values_.data();
#pragma GCC unroll 8
    for (std::int32_t p = start_; p < start_ + upToEnd; ++p)
        sum += values[p];
#pragma GCC unroll 8
    for (std::int32_t p = 0; p < N + 1 - upToEnd; ++p)
        sum += values[p];
    return sum;
}

CorrelationShows averageCorrelation(CorrelationPair &Pair, long double R,
                                    std::int32_t &CorrelationFill, std::int32_t CorrelationAverage)
{
    CoefficientRing &ring = Pair.CorrelationRing;
    const std::int32_t n = CorrelationAverage;
    CorrelationShows shows;
    // Fill: the slot of the shared counter, averaged over the slots below it.
    if (CorrelationFill <= n) {
        const std::int32_t f = CorrelationFill;
        ring.Set(f, R);
        // Summed in a local: the sum is not stored back at every slot, the same additions in
        // the same order.
        long double sum = 0;
        for (std::int32_t k = 1; k <= f; ++k)
            sum += ring[k];
        Pair.CorrelationSum = sum;
        shows.Values[shows.Count++] = thousandths(sum / f);
        CorrelationFill = f + 1;
    }
    // Steady, once the counter stands past N: the call that takes it there shows the bar twice,
    // first with the fill average and then with the steady one.
    if (CorrelationFill > n) {
        ring.Push(R, n);
        const long double sum = ring.SumNewest(n);
        Pair.CorrelationSum = sum;
        shows.Values[shows.Count++] = thousandths(sum / (n + 1));
    }
    return shows;
}
