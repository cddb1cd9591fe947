#include "meter/RmsLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A history whose kept entries (0 to 72) all hold p; the rest read 0.
std::array<std::int32_t, 151> keptHistory(std::int32_t p)
{
    std::array<std::int32_t, 151> history{};
    for (int i = 0; i <= 72; ++i)
        history[i] = p;
    return history;
}

TEST(RmsLevel, AveragesAHundredEntriesAndStopsAtThePeakBar)
{
    const auto full = static_cast<std::int32_t>(std::sqrt(73.0L * 32768 * 32768 / 100));
    struct Case
    {
        const char *name;
        std::int32_t p;
        std::int32_t lastValue;
        std::int32_t expected;
    } cases[] = {
        {"full scale", 32768, 40000, full},
        {"full scale, peak bar at the figure", 32768, full, full},
        {"capped at the peak bar", 32768, 20000, 20000},
        {"sqrt(73/100) of 1000", 1000, 1000, 854},
        {"silent", 0, 0, 0},
        {"silent history, peak bar just rising", 0, 5, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rmsLevel(keptHistory(c.p), c.lastValue, 100), c.expected) << c.name;
}

TEST(RmsLevel, EntriesBeyondTheLengthDoNotCount)
{
    std::array<std::int32_t, 151> history{};
    history.fill(30000);
    history[0] = 0;
    EXPECT_EQ(rmsLevel(history, 40000, 1), 1) << "only entry 0: 0, taken as 1";
    EXPECT_EQ(rmsLevel(history, 40000, 100),
              static_cast<std::int32_t>(std::sqrt(99.0L * 30000 * 30000 / 100)));
}

// The level as adding each square to an extended accumulator gives it: what the RMS bars showed
// before the squares were summed as integers, and must show still.
std::int32_t accumulatedOneByOne(const std::array<std::int32_t, 151> &History,
                                 std::int32_t LastValue, std::uint16_t Length)
{
    long double acc = 0;
    for (std::uint16_t i = 0; i < Length; ++i)
        acc += History[i] * History[i];
    acc /= Length;
    if (!(acc > 0))
        acc = 1.0L;
    acc = std::sqrt(acc);
    if (!(acc < 32768))
        acc = 32768;
    if (acc > LastValue)
        acc = LastValue;
    return static_cast<std::int32_t>(std::trunc(acc));
}

TEST(RmsLevel, IsTheOneByOneExtendedSumsLevelForAnyHistory)
{
    std::mt19937 engine(20261215);
    const auto upTo = [&](std::int32_t n) {
        return std::uniform_int_distribution<std::int32_t>(0, n)(engine);
    };
    for (int round = 0; round < 2000; ++round) {
        std::array<std::int32_t, 151> history{};
        // Loud, quiet or mixed histories, some kept to 73 entries as the peak bars keep them.
        const std::int32_t loudest = round % 3 == 0 ? 32768 : round % 3 == 1 ? 40 : upTo(32768);
        const int kept = round % 2 ? 73 : 151;
        for (int i = 0; i < kept; ++i)
            history[i] = upTo(loudest);
        if (round % 7 == 0)
            history.fill(32768);
        const std::int32_t lastValue = upTo(45000);
        for (const std::uint16_t length : {1, 73, 100, 151})
            ASSERT_EQ(rmsLevel(history, lastValue, length),
                      accumulatedOneByOne(history, lastValue, length))
                << "round " << round << ", length " << length;
    }
}

} // namespace
