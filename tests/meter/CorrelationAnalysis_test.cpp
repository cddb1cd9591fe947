#include "meter/CorrelationAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;

// A trace whose correlated columns hold f(column); every other entry holds a value that would
// spoil the result if it were read.
TPointValues trace(const std::function<long double(int)> &f)
{
    TPointValues values;
    values.fill(7.0L);
    for (int i = CorrelationFirstColumn; i <= CorrelationLastColumn; ++i)
        values[i] = f(i);
    return values;
}

// Pearson's coefficient as the textbook writes it, in double precision.
double reference(const TPointValues &x, const TPointValues &y)
{
    double mx = 0, my = 0;
    for (int i = 1; i <= 296; ++i) {
        mx += static_cast<double>(x[i]);
        my += static_cast<double>(y[i]);
    }
    mx /= 296;
    my /= 296;
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = 1; i <= 296; ++i) {
        const double dx = static_cast<double>(x[i]) - mx, dy = static_cast<double>(y[i]) - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    return sxy / std::sqrt(sxx * syy);
}

// A tone of period 37 columns: 8 whole periods over the 296 points.
long double tone(int i, double degrees)
{
    return 0.8L * std::sin(2 * pi * i / 37.0 + degrees * pi / 180);
}

TEST(CorrelationCoefficient, FollowsTheFormulaOverColumnsOneTo296)
{
    const TPointValues l = trace([](int i) { return tone(i, 0); });
    struct Case
    {
        const char *name;
        TPointValues other;
        double expected;
    } cases[] = {
        {"quadrature", trace([](int i) { return tone(i, 90); }), 0.0},
        {"60 degrees", trace([](int i) { return 0.3L * tone(i, 60); }), 0.5},
        {"135 degrees", trace([](int i) { return tone(i, 135); }), std::cos(135 * pi / 180)},
        // Not whole periods: the formula's value, not the cosine.
        {"odd period", trace([](int i) { return std::sin(2 * pi * i / 44.2 + 1.0); }),
         reference(l, trace([](int i) { return std::sin(2 * pi * i / 44.2 + 1.0); }))},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(static_cast<double>(correlationCoefficient(l, c.other)), c.expected, 1e-12)
            << c.name;
        EXPECT_NEAR(static_cast<double>(correlationCoefficient(l, c.other)), reference(l, c.other),
                    1e-12)
            << c.name;
    }
}

TEST(CorrelationCoefficient, IdenticalAndInvertedTracesAreExactlyPlusAndMinusOne)
{
    const TPointValues x = trace([](int i) { return std::sin(i * 0.31L) * 0.73L + 0.01L * i; });
    const TPointValues minus = trace([&](int i) { return -x[i]; });
    EXPECT_EQ(correlationCoefficient(x, x), 1.0L);
    EXPECT_EQ(correlationCoefficient(x, minus), -1.0L);
    EXPECT_EQ(correlationCoefficient(minus, x), -1.0L);
}

TEST(CorrelationCoefficient, AConstantTraceOnEitherSideGivesZero)
{
    const TPointValues x = trace([](int i) { return tone(i, 0); });
    const TPointValues silent = trace([](int) { return 0.25L; });
    TPointValues undrawn{};
    EXPECT_EQ(correlationCoefficient(x, silent), 0.0L);
    EXPECT_EQ(correlationCoefficient(silent, x), 0.0L);
    EXPECT_EQ(correlationCoefficient(undrawn, undrawn), 0.0L);
}

// The coefficient as two passes over both traces give it, in extended precision: what the meter
// showed before the traces' statistics were kept, and must show still, to the bit.
long double straightforward(const TPointValues &X, const TPointValues &Y)
{
    long double sumX = 0, sumY = 0;
    for (int i = 1; i <= 296; ++i) {
        sumX += X[i];
        sumY += Y[i];
    }
    const long double meanX = sumX / 296.0L, meanY = sumY / 296.0L;
    long double sxx = 0, syy = 0, sxy = 0;
    for (int i = 1; i <= 296; ++i) {
        const long double dx = X[i] - meanX, dy = Y[i] - meanY;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    if (sxx == 0 || syy == 0)
        return 0;
    return sxy / std::sqrt(sxx * syy);
}

// The ten bytes of an extended value's sign, exponent and significand.
bool sameBits(long double A, long double B)
{
    return std::memcmp(&A, &B, 10) == 0;
}

// Traces of the kinds a scope records, and of any extended value.
class RandomTraces
{
public:
    TPointValues next()
    {
        TPointValues t{};
        switch (pick(6)) {
        case 0: // rows of a 298-row scope, as it records them
            for (int i = 0; i < TMMOscope::PointValueCount; ++i) {
                float c = 149.0f - static_cast<float>(pick(298));
                if (c < 0)
                    c -= 1;
                t[i] = static_cast<float>(10.0L / 298 * c * 0.2L);
            }
            break;
        case 1: // any extended value in -1..1
            for (long double &v : t)
                v = std::uniform_real_distribution<long double>(-1, 1)(engine_);
            break;
        case 2: // a tone and a little noise, at single precision
            for (int i = 0; i < TMMOscope::PointValueCount; ++i)
                t[i] = static_cast<float>(0.6 * std::sin(0.13 * i + pick(100)) +
                                          1e-3 * static_cast<double>(pick(1000)));
            break;
        case 3: // silent, or a constant
            t.fill(pick(2) ? 0.0L : 0.25L);
            break;
        case 4: // a constant but for one column
            t.fill(-0.5L);
            t[1 + pick(296)] = 0.5L;
            break;
        default: // tiny values
            for (long double &v : t)
                v = std::ldexp(std::uniform_real_distribution<long double>(-1, 1)(engine_), -60);
            break;
        }
        return t;
    }
    std::size_t pick(std::size_t n)
    {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
    }

private:
    std::mt19937_64 engine_{20261215};
};

TEST(CorrelationCoefficient, IsTheStraightforwardComputationsToTheBit)
{
    RandomTraces traces;
    for (int round = 0; round < 300; ++round) {
        const TPointValues x = traces.next();
        TPointValues y = traces.next();
        if (round % 10 == 0)
            y = x;
        if (round % 10 == 1)
            for (long double &v : y)
                v = -v;
        const long double expected = straightforward(x, y);
        EXPECT_TRUE(sameBits(correlationCoefficient(x, y), expected))
            << "round " << round << ": " << static_cast<double>(correlationCoefficient(x, y))
            << " against " << static_cast<double>(expected);
    }
}

// Five traces over many steps, changed as the scopes change them (a new trace, one column, or
// not at all, also written over with the values they hold), each followed by the ten pairs of the
// meter: every pair's coefficient is the one of its two traces as they stand.
TEST(CorrelationCoefficient, APairFollowsEveryChangeOfItsTraces)
{
    constexpr std::array<std::array<std::size_t, 2>, 10> pairs{
        {{0, 1}, {3, 4}, {0, 3}, {1, 4}, {0, 2}, {1, 2}, {2, 3}, {2, 4}, {1, 3}, {0, 4}}};
    RandomTraces traces;
    std::array<TPointValues, 5> scopes{};
    std::array<TraceStatistics, 5> statistics;
    std::array<CorrelationPair, 10> correlations;
    for (int step = 0; step < 400; ++step) {
        for (TPointValues &scope : scopes) {
            switch (traces.pick(5)) {
            case 0:
                scope = traces.next();
                break;
            case 1: { // the smallest change of one column
                long double &v = scope[1 + traces.pick(296)];
                v = std::nextafter(v, 2.0L);
                break;
            }
            case 2: // the same values stored again
                scope = TPointValues(scope);
                break;
            case 3: // outside the correlated columns
                scope[0] = scope[297] = static_cast<long double>(step);
                break;
            default:
                break;
            }
        }
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            const auto [x, y] = pairs[p];
            followTrace(statistics[x], scopes[x]);
            followTrace(statistics[y], scopes[y]);
            const long double r = pairCoefficient(correlations[p], statistics[x], statistics[y]);
            ASSERT_TRUE(sameBits(r, straightforward(scopes[x], scopes[y])))
                << "step " << step << ", pair " << p + 1;
        }
    }
}

// A scope's record is compared again after any write to it, by any of its ways of writing, and
// only a write that changed a correlated column gives new statistics: each time they are the
// statistics of the record's values, to the bit.
TEST(CorrelationCoefficient, AScopesRecordIsFollowedThroughEveryWayOfWritingIt)
{
    RandomTraces traces;
    TMMPointRecord x, y;
    const auto assign = [](TMMPointRecord &Record, const TPointValues &Values) {
        for (std::size_t i = 0; i < Values.size(); ++i)
            Record[i] = Values[i];
    };
    assign(x, traces.next());
    assign(y, traces.next());
    TraceStatistics sx, sy;
    CorrelationPair pair;
    const auto expectFollowed = [&](const char *Write) {
        followTrace(sx, x);
        followTrace(sy, y);
        EXPECT_TRUE(sameBits(pairCoefficient(pair, sx, sy), straightforward(x, y))) << Write;
    };
    expectFollowed("first look");
    struct Write
    {
        const char *name;
        std::function<void(TMMPointRecord &)> write;
        bool changes;
    };
    const TPointValues other = traces.next();
    const Write writes[] = {
        {"an entry", [](TMMPointRecord &R) { R[150] = std::nextafter(R[150], 2.0L); }, true},
        {"an entry from another",
         [](TMMPointRecord &R) {
             TMMPointRecord copy = R;
             copy[7] = 0.125L;
             R[7] = copy[7];
         },
         true},
        {"through an iterator", [](TMMPointRecord &R) { *(R.begin() + 296) = -0.375L; }, true},
        {"a range", [&](TMMPointRecord &R) { std::copy(other.begin(), other.end(), R.begin()); },
         true},
        {"fill", [](TMMPointRecord &R) { R.fill(0.0625L); }, true},
        {"the whole record",
         [&](TMMPointRecord &R) {
             TMMPointRecord source;
             assign(source, traces.next());
             R = source;
         },
         true},
        {"outside the correlated columns", [](TMMPointRecord &R) { R[297] = 3.0L; }, false},
        {"the values it holds", [](TMMPointRecord &R) { R = TMMPointRecord(R); }, false},
    };
    for (const Write &w : writes) {
        const std::uint64_t version = sx.Version;
        w.write(x);
        expectFollowed(w.name);
        EXPECT_EQ(sx.Version != version, w.changes) << w.name;
    }
    // A copy is a record of its own: the writes of two records never give one stamp.
    TMMPointRecord copy = x;
    copy[20] = 0.5L;
    x[20] = -0.5L;
    followTrace(sx, copy);
    EXPECT_TRUE(sameBits(correlationCoefficient(sx, sy), straightforward(copy, y)));
    followTrace(sx, x);
    EXPECT_TRUE(sameBits(correlationCoefficient(sx, sy), straightforward(x, y)));
    // Statistics followed from a plain trace in between compare the record again.
    followTrace(sy, traces.next());
    followTrace(sy, y);
    EXPECT_TRUE(sameBits(correlationCoefficient(sx, sy), straightforward(x, y)));
}

// The moving average as the plain ring gives it: the pair's sum added slot by slot, and in the
// steady phase every slot moved one place at every step.
struct MovingRing
{
    std::array<long double, 100> ring{};
    long double sum = 0;
    std::vector<std::int32_t> step(long double r, std::int32_t &f, std::int32_t n)
    {
        std::vector<std::int32_t> shown;
        if (f <= n) {
            ring[f] = r;
            sum = 0;
            for (std::int32_t k = 1; k <= f; ++k)
                sum += ring[k];
            shown.push_back(static_cast<std::int32_t>(std::trunc(sum / f * 1000.0L)));
            ++f;
        }
        if (f > n) {
            for (std::int32_t k = n; k >= 0; --k)
                ring[k + 1] = ring[k];
            ring[0] = r;
            sum = 0;
            for (std::int32_t k = 0; k <= n; ++k)
                sum += ring[k];
            shown.push_back(static_cast<std::int32_t>(std::trunc(sum / (n + 1) * 1000.0L)));
        }
        return shown;
    }
};

// Drives one pair the way its operation does: the coefficient into the average.
struct Averaging : testing::Test
{
    CorrelationShows step(CorrelationPair &pair, long double r)
    {
        return averageCorrelation(pair, r, fill, average);
    }
    std::int32_t fill = 1;
    std::int32_t average = 17;
};

TEST_F(Averaging, TheFillPhaseEndsWithTwoShowsAndTheSteadyAverageCoversNPlusOne)
{
    for (const std::int32_t n : {17, 60, 98}) {
        SCOPED_TRACE(n);
        CorrelationPair pair;
        fill = 1;
        average = n;
        for (int call = 1; call < n; ++call) {
            const CorrelationShows shows = step(pair, 1.0L);
            ASSERT_EQ(shows.Count, 1) << "call " << call;
            EXPECT_EQ(shows.Values[0], 1000);
        }
        EXPECT_EQ(fill, n);
        // The call that takes the counter past N: the fill average over slots 1..N, then the
        // steady one over 0..N, whose slot 0 is new and slot 1 the previous coefficient.
        CorrelationShows shows = step(pair, -1.0L);
        ASSERT_EQ(shows.Count, 2);
        EXPECT_EQ(shows.Values[0], static_cast<std::int32_t>((n - 2) * 1000 / n));
        EXPECT_EQ(shows.Values[1], static_cast<std::int32_t>((n - 2) * 1000 / (n + 1)));
        EXPECT_EQ(fill, n + 1);
        // Steady: N + 1 newest values.
        for (int call = 0; call <= n; ++call)
            shows = step(pair, 0.5L);
        ASSERT_EQ(shows.Count, 1);
        EXPECT_EQ(shows.Values[0], 500);
        shows = step(pair, -1.0L);
        EXPECT_EQ(shows.Values[0],
                  static_cast<std::int32_t>(std::trunc((n * 0.5L - 1) / (n + 1) * 1000)));
        EXPECT_EQ(fill, n + 1);
    }
}

TEST_F(Averaging, PairsShareOneFillCounter)
{
    CorrelationPair first, second;
    EXPECT_EQ(step(first, 1.0L).Values[0], 1000) << "called at F = 1: its own coefficient";
    EXPECT_EQ(step(second, 0.75L).Values[0], 375) << "called at F = 2: slot 1 still 0";
    EXPECT_EQ(fill, 3);
}

TEST_F(Averaging, ARestartedFillAveragesInTheOldSlots)
{
    CorrelationPair pair, other;
    average = 98;
    for (int call = 0; call < 120; ++call)
        step(pair, 0.75L);
    // Switching to FAST restarts the fill, the rings as they are.
    average = 17;
    fill = 1;
    step(other, 0.0L);
    EXPECT_EQ(step(pair, 0.25L).Values[0], 500) << "(slot 1 = 0.75 from before, 0.25) / 2";
}

// The moving average as adding into the pair's sum slot by slot gives it: the shows, the sum and
// the ring must stay the same to the bit over any coefficients and any changes of the speed.
TEST_F(Averaging, IsTheSlotBySlotSumToTheBit)
{
    std::mt19937_64 engine(20261215);
    std::array<CorrelationPair, 3> pairs;
    std::array<MovingRing, 3> references;
    std::int32_t referenceFill = 1;
    for (int call = 0; call < 3000; ++call) {
        if (call % 500 == 0) {
            average = std::array<std::int32_t, 4>{17, 60, 98, 70}[call / 500 % 4];
            fill = referenceFill = 1;
        }
        const std::size_t p = engine() % pairs.size();
        const long double r = std::uniform_real_distribution<long double>(-1, 1)(engine);
        const CorrelationShows shows = step(pairs[p], r);
        const std::vector<std::int32_t> expected = references[p].step(r, referenceFill, average);
        ASSERT_EQ(
            std::vector<std::int32_t>(shows.Values.begin(), shows.Values.begin() + shows.Count),
            expected)
            << "call " << call;
        ASSERT_TRUE(sameBits(pairs[p].CorrelationSum, references[p].sum)) << "call " << call;
        ASSERT_EQ(fill, referenceFill);
    }
}

// The ring against the plain one that moves every slot at every steady step: all hundred slots,
// the sum and the shows stay the same to the bit over many calls of pairs in any order, with the
// speed changed as the settings change it (the fill restarted) and, as no setting does but a
// caller may, the length changed in the middle of either phase.
TEST_F(Averaging, TheRingReadsAsTheOneThatMovesItsSlots)
{
    std::mt19937_64 engine(20261216);
    std::array<CorrelationPair, 10> pairs;
    std::array<MovingRing, 10> plain;
    std::int32_t plainFill = 1;
    constexpr std::array<std::int32_t, 4> lengths{17, 60, 98, 70};
    for (int call = 0; call < 20000; ++call) {
        if (engine() % 400 == 0) {
            average = lengths[engine() % lengths.size()];
            if (engine() % 4 != 0)
                fill = plainFill = 1;
        }
        const std::size_t p = engine() % pairs.size();
        // Now and then the same coefficient again, or an exact one.
        long double r = std::uniform_real_distribution<long double>(-1, 1)(engine);
        if (engine() % 8 == 0)
            r = static_cast<long double>(engine() % 3) - 1;
        const CorrelationShows shows = step(pairs[p], r);
        ASSERT_EQ(
            std::vector<std::int32_t>(shows.Values.begin(), shows.Values.begin() + shows.Count),
            plain[p].step(r, plainFill, average))
            << "call " << call;
        ASSERT_EQ(fill, plainFill);
        ASSERT_TRUE(sameBits(pairs[p].CorrelationSum, plain[p].sum)) << "call " << call;
        for (std::int32_t k = 0; k < CoefficientRing::Slots; ++k)
            ASSERT_TRUE(sameBits(pairs[p].CorrelationRing[k], plain[p].ring[k]))
                << "call " << call << ", slot " << k << ", N " << average;
    }
}

TEST_F(Averaging, ThousandthsAreCutTowardZero)
{
    CorrelationPair pair;
    average = 1;
    const CorrelationShows shows = step(pair, -0.9996L);
    EXPECT_EQ(shows.Values[0], -999);
}

} // namespace
