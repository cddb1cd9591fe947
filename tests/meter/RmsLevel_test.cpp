#include "meter/RmsLevel.h"

#include <gtest/gtest.h>

#include <cmath>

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

} // namespace
