#pragma once

// The correlation of one pair of channels: Pearson's coefficient over the two scopes' recorded
// trace points, and its moving average in thousandths for the pair's bar. Computed in extended
// precision, as the coefficient of near-identical traces must not fall short of 1 by rounding.
//
// The refresh loop asks for every pair's coefficient about a thousand times a second, and the
// scopes record a new trace only a few of those times. What a trace gives each of its pairs (its
// deviations from its mean and their sum of squares) is therefore worked out once per trace it
// records, and a pair whose two traces stayed the same keeps its coefficient: every value is the
// one the whole computation over both traces gives, to the bit.

#include "controls/MMOscope.h"

#include <array>
#include <cstddef>
#include <cstdint>

using TPointValues = std::array<long double, TMMOscope::PointValueCount>;

// Columns 1 to 296 of both traces take part; column 0 is never drawn.
inline constexpr int CorrelationFirstColumn = 1;
inline constexpr int CorrelationLastColumn = 296;
inline constexpr int CorrelatedPoints = CorrelationLastColumn - CorrelationFirstColumn + 1;

// What one trace contributes to every pair it takes part in.
struct TraceStatistics
{
    // The correlated columns the statistics were worked out from, as they were stored.
    std::array<long double, CorrelatedPoints> Points{};
    // Each point less the mean of all of them, and the sum of their squares.
    std::array<long double, CorrelatedPoints> Deviations{};
    long double SumOfSquares = 0;
    // Another number whenever the statistics are worked out again (unique to the process); 0
    // until they first are.
    std::uint64_t Version = 0;
    // The stamp of the scope's record the statistics were last compared with; none after a
    // trace that is not a scope's record.
    TMMPointRecord::Stamp Seen{};
};

// Works the statistics out again when the trace's correlated columns are not the ones they were
// worked out from.
void followTrace(TraceStatistics &Statistics, const TPointValues &Trace);
// The same for a scope's record, which is not compared when it has not been written since it
// was last followed.
void followTrace(TraceStatistics &Statistics, const TMMPointRecord &Record);

// Pearson's coefficient of two traces from their statistics; 0 when either trace is the same
// value at every point (a silent channel, or a scope that has not drawn yet).
long double correlationCoefficient(const TraceStatistics &X, const TraceStatistics &Y);

// Pearson's coefficient of x and y over the correlated columns.
long double correlationCoefficient(const TPointValues &X, const TPointValues &Y);

// A pair's ring of coefficients, slot 0 the newest in the steady state. A steady step over slots
// 0..N moves each of them one slot on (slot N + 1 takes slot N's value, slots past it keep
// theirs) and puts the new coefficient into slot 0. The ring turns where its slot 0 lies among
// slots 0..N + 1 instead of moving their values, and reads as if they had been moved.
class CoefficientRing
{
public:
    static constexpr std::int32_t Slots = 100;

    long double operator[](std::int32_t Slot) const
    {
        return values_[static_cast<std::size_t>(place(Slot))];
    }
    void Set(std::int32_t Slot, long double Value);
    // The steady step over slots 0..N with the new coefficient R.
    void Push(long double R, std::int32_t N);
    // Slots 0..N added up in this order, newest first.
    long double SumNewest(std::int32_t N) const;

private:
    std::int32_t place(std::int32_t Slot) const
    {
        if (Slot >= turning_)
            return Slot;
        const std::int32_t p = start_ + Slot;
        return p < turning_ ? p : p - turning_;
    }
    // Puts every slot back at its own place.
    void straighten();

    std::array<long double, Slots> values_{};
    // Slots 0..turning_ - 1 lie turned (none when 0), slot 0 at place start_ among them.
    std::int32_t turning_ = 0;
    std::int32_t start_ = 0;
};

// The moving average of one pair. The slots are never cleared: a restarted fill phase averages
// in whatever the pair's ring still holds.
struct CorrelationPair
{
    CoefficientRing CorrelationRing;
    long double CorrelationSum = 0;
    // The pair's latest coefficient, and the versions of the two traces' statistics it is of.
    long double Coefficient = 0;
    std::uint64_t XVersion = 0;
    std::uint64_t YVersion = 0;
};

// The pair's coefficient of two followed traces: worked out again only when either trace's
// statistics changed since the pair's last one.
long double pairCoefficient(CorrelationPair &Pair, const TraceStatistics &X,
                            const TraceStatistics &Y);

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
