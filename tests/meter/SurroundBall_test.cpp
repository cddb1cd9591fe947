#include "meter/SurroundBall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

// Its own namespace keeps its file-local names apart in a unity build.
namespace surroundBallTest {

namespace {

constexpr long double pi = std::numbers::pi_v<long double>;

// The position a single loud speaker pushes the ball to, from the push formula.
BallPoint pushedTowards(long double theta, long double d, long double excess, std::int32_t m,
                        BallSmoothing choice)
{
    const long double k = m > 0 ? 7000.0L / m : 7000.0L;
    const long double a = d * excess / (32768 - m) * k;
    return {static_cast<std::int32_t>(std::trunc(std::cos(theta) * a + choice.BallCenterX)),
            static_cast<std::int32_t>(std::trunc(choice.BallCenterY - std::sin(theta) * a))};
}

TEST(SurroundBall, EqualLevelsRestAtTheMiddleOfEachChoicesFrame)
{
    struct Case
    {
        int item;
        BallPoint rest;
    } cases[] = {{0, {194, 157}}, {1, {192, 155}}, {2, {192, 155}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        const BallSmoothing choice = *ballSmoothingOf(c.item);
        const auto ball =
            ballPosition({9000, 9000, 9000, 9000, 9000}, choice.BallCenterX, choice.BallCenterY);
        ASSERT_TRUE(ball);
        EXPECT_EQ(ball->X, choice.BallCenterX);
        EXPECT_EQ(ball->Y, choice.BallCenterY);
        // Rings filled with the centre show the rest from the first step on; any rings show it
        // once N steps have replaced what they held.
        BallRings filled;
        fillBallRings(filled, {choice.BallCenterX, choice.BallCenterY});
        const BallPoint first = pushBall(filled, choice.BallAverage, *ball);
        EXPECT_EQ(first.X, c.rest.X);
        EXPECT_EQ(first.Y, c.rest.Y);
        BallRings empty;
        BallPoint shown{};
        for (int step = 0; step < choice.BallAverage; ++step)
            shown = pushBall(empty, choice.BallAverage, *ball);
        EXPECT_EQ(shown.X, c.rest.X);
        EXPECT_EQ(shown.Y, c.rest.Y);
    }
    EXPECT_FALSE(ballSmoothingOf(-1));
    EXPECT_FALSE(ballSmoothingOf(3));
}

TEST(SurroundBall, NoLevelAboveOneLeavesTheBallStill)
{
    EXPECT_FALSE(ballPosition({0, 0, 0, 0, 0}, 183, 148));
    EXPECT_FALSE(ballPosition({1, 1, 1, 0, 1}, 183, 148));
}

TEST(SurroundBall, ALoudChannelPullsTheBallTowardsItsSpeaker)
{
    const BallSmoothing middel = BallSmoothings[1];
    // Speaker, its point, and where it lies on the picture: the front speakers above the
    // listener, the surround ones behind (below), whatever their points' heights.
    struct Case
    {
        BallSpeaker speaker;
        int x, y;
        int signX, signY;
    } cases[] = {{BallSpeaker::L, 138, 72, -1, -1},
                 {BallSpeaker::R, 229, 72, +1, -1},
                 {BallSpeaker::C, 120, 100, 0, -1},
                 {BallSpeaker::LS, 95, 117, -1, +1},
                 {BallSpeaker::RS, 267, 117, +1, +1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.speaker));
        BallLevels levels{4000, 4000, 4000, 4000, 4000};
        levels[static_cast<int>(c.speaker)] = 24000;
        const std::int32_t m = 8000;
        const int dx = c.x - middel.BallCenterX, dy = middel.BallCenterY - c.y;
        const long double slope = std::atan(std::fabs(static_cast<long double>(dy) / dx));
        const long double theta = c.signX == 0  ? pi / 2
                                  : c.signX < 0 ? (c.signY < 0 ? pi - slope : pi + slope)
                                                : (c.signY < 0 ? slope : 2 * pi - slope);
        const auto ball = ballPosition(levels, middel.BallCenterX, middel.BallCenterY);
        ASSERT_TRUE(ball);
        const BallPoint expected = pushedTowards(theta, std::hypot(dx, dy), 24000 - m, m, middel);
        EXPECT_NEAR(ball->X, expected.X, 1);
        EXPECT_NEAR(ball->Y, expected.Y, 1);
        const int movedX = ball->X - middel.BallCenterX, movedY = ball->Y - middel.BallCenterY;
        EXPECT_EQ((movedX > 0) - (movedX < 0), c.signX) << movedX;
        EXPECT_EQ((movedY > 0) - (movedY < 0), c.signY) << movedY;
    }
}

TEST(SurroundBall, WithAZeroMeanTheGainIs7000)
{
    const BallSmoothing middel = BallSmoothings[1];
    const auto ball = ballPosition({3, 0, 0, 0, 0}, middel.BallCenterX, middel.BallCenterY);
    ASSERT_TRUE(ball);
    const BallPoint expected =
        pushedTowards(pi - std::atan(76.0L / 45.0L), VectorLength(-45, 76), 3, 0, middel);
    EXPECT_EQ(ball->X, expected.X);
    EXPECT_EQ(ball->Y, expected.Y);
    EXPECT_LT(ball->X, middel.BallCenterX);
    EXPECT_LT(ball->Y, middel.BallCenterY);
}

TEST(SurroundBall, AMeanAtOrAboveFullScaleStillLeansTowardsTheLoudChannels)
{
    const BallSmoothing fast = BallSmoothings[0];
    // A loud programme on all five channels, L and R the loudest: the push must lean up.
    const BallLevels loud[] = {
        {60000, 52000, 41000, 40000, 40000}, // mean far above full scale
        {36768, 36768, 32768, 28768, 28768}, // mean exactly 32768
        {40000, 40000, 32000, 29000, 29000}, // mean 34000
    };
    for (const BallLevels &levels : loud) {
        SCOPED_TRACE(levels[0]);
        const auto ball = ballPosition(levels, fast.BallCenterX, fast.BallCenterY);
        ASSERT_TRUE(ball);
        EXPECT_LT(ball->Y, fast.BallCenterY) << "towards the front speakers";
        if (levels[0] > levels[1]) {
            EXPECT_LT(ball->X, fast.BallCenterX) << "towards L";
        }
    }
}

TEST(SurroundBall, ChangingTheSmoothingKeepsTheOlderSlots)
{
    BallRings rings;
    for (int step = 0; step < 50; ++step)
        pushBall(rings, 50, {100, 200});
    // FAST averages only slots 1..10; the older slots keep their values for later.
    EXPECT_EQ(pushBall(rings, 10, {10, 20}).X, (9 * 100 + 10) / 9);
    EXPECT_EQ(rings.BallRingX[12], 100);
    EXPECT_EQ(pushBall(rings, 50, {10, 20}).X, (48 * 100 + 2 * 10) / 49);
}

// The position as working every speaker's distance and direction out at each step gives it: what
// the ball showed before they were kept per centre, and must show still.
std::optional<BallPoint> workedOutAtEachStep(const BallLevels &Levels, std::int32_t CenterX,
                                             std::int32_t CenterY)
{
    constexpr std::array<std::array<std::int32_t, 2>, 5> points{
        {{138, 72}, {229, 72}, {120, 100}, {95, 117}, {267, 117}}};
    if (std::none_of(Levels.begin(), Levels.end(), [](std::int32_t l) { return l > 1; }))
        return std::nullopt;
    std::int64_t sum = 0;
    for (const std::int32_t l : Levels)
        sum += l;
    const auto m = static_cast<std::int32_t>(sum / 5);
    const long double k = m > 0 ? 7000.0L / m : 7000.0L;
    const long double divisor = 32768 - std::min(m, 32767);
    long double sumX = 0, sumY = 0;
    for (std::size_t i = 0; i < Levels.size(); ++i) {
        const std::int64_t excess = std::int64_t{Levels[i]} - m;
        if (excess < 0)
            continue;
        const std::int32_t dx = points[i][0] - CenterX, dy = CenterY - points[i][1];
        const long double slope =
            std::atan(std::fabs(static_cast<long double>(dy) / static_cast<long double>(dx)));
        const long double theta = i == 0   ? pi - slope
                                  : i == 1 ? slope
                                  : i == 2 ? pi / 2
                                  : i == 3 ? pi + slope
                                           : 2 * pi - slope;
        const long double a = VectorLength(dx, dy) * excess / divisor * k;
        sumX += std::cos(theta) * a;
        sumY += std::sin(theta) * a;
    }
    return BallPoint{static_cast<std::int32_t>(std::trunc(sumX + CenterX)),
                     static_cast<std::int32_t>(std::trunc(CenterY - sumY))};
}

TEST(SurroundBall, ThePositionIsTheOneWorkedOutAtEachStep)
{
    std::mt19937 engine(20261215);
    const auto upTo = [&](std::int32_t n) {
        return std::uniform_int_distribution<std::int32_t>(0, n)(engine);
    };
    for (int round = 0; round < 20000; ++round) {
        // The three choices' centres, changed now and then as the settings change them, and
        // any other centre.
        const BallSmoothing choice = BallSmoothings[static_cast<std::size_t>(round / 7 % 3)];
        std::int32_t x = choice.BallCenterX, y = choice.BallCenterY;
        if (round % 11 == 0) {
            x = 140 + upTo(80); // never on a speaker's column
            y = 50 + upTo(150);
        }
        BallLevels levels{};
        const std::int32_t loudest = round % 5 == 0 ? 4 : round % 5 == 1 ? 60000 : 32768;
        for (std::int32_t &l : levels)
            l = upTo(loudest);
        const auto expected = workedOutAtEachStep(levels, x, y);
        const auto got = ballPosition(levels, x, y);
        ASSERT_EQ(got.has_value(), expected.has_value()) << "round " << round;
        if (got) {
            ASSERT_EQ(got->X, expected->X) << "round " << round;
            ASSERT_EQ(got->Y, expected->Y) << "round " << round;
        }
    }
}

} // namespace

} // namespace surroundBallTest
