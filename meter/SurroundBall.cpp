#include "meter/SurroundBall.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The speakers' points in the computing frame (x to the right, y downward).
struct SpeakerPoint
{
    std::int32_t X;
    std::int32_t Y;
};
constexpr std::array<SpeakerPoint, 5> speakerPoints{
    {{138, 72}, {229, 72}, {120, 100}, {95, 117}, {267, 117}}};

constexpr long double pi = std::numbers::pi_v<long double>;

// The direction of a speaker seen from the centre, y pointing up.
long double directionOf(BallSpeaker Speaker, std::int32_t dx, std::int32_t dy)
{
    const long double slope =
        std::atan(std::fabs(static_cast<long double>(dy) / static_cast<long double>(dx)));
    switch (Speaker) {
    case BallSpeaker::L:
        return pi - slope;
    case BallSpeaker::R:
        return slope;
    case BallSpeaker::C:
        return pi / 2;
    case BallSpeaker::LS:
        return pi + slope;
    case BallSpeaker::RS:
        return 2 * pi - slope;
    }
    return 0;
}

// The push divides by 32768 - m; a mean at or above full scale would divide by zero or turn
// every push around, so the divisor's mean stops one below.
constexpr std::int32_t divisorMeanLimit = 32767;

} // namespace

std::optional<BallSmoothing> ballSmoothingOf(int ItemIndex)
{
    if (ItemIndex < 0 || ItemIndex >= static_cast<int>(BallSmoothings.size()))
        return std::nullopt;
    return BallSmoothings[ItemIndex];
}

long double VectorLength(std::int32_t dx, std::int32_t dy)
{
    return std::sqrt(static_cast<long double>(dx * dx + dy * dy));
}

namespace {

// What the push of each speaker takes from the centre: its distance and its direction's cosine
// and sine. They depend on the centre alone, which changes only with the smoothing choice, so
// they are worked out once per centre rather than at every step.
struct SpeakerGeometry
{
    long double Distance;
    long double Cos;
    long double Sin;
};
using Geometry = std::array<SpeakerGeometry, 5>;

Geometry geometryFrom(std::int32_t BallCenterX, std::int32_t BallCenterY)
{
    Geometry geometry{};
    for (std::size_t i = 0; i < geometry.size(); ++i) {
        const std::int32_t dx = speakerPoints[i].X - BallCenterX;
        const std::int32_t dy = BallCenterY - speakerPoints[i].Y;
        const long double theta = directionOf(static_cast<BallSpeaker>(i), dx, dy);
        geometry[i] = {VectorLength(dx, dy), std::cos(theta), std::sin(theta)};
    }
    return geometry;
}

const Geometry &geometryOf(std::int32_t BallCenterX, std::int32_t BallCenterY)
{
    thread_local std::int32_t centreX = 0;
    thread_local std::int32_t centreY = 0;
    thread_local Geometry geometry = geometryFrom(centreX, centreY);
    if (BallCenterX != centreX || BallCenterY != centreY) {
        geometry = geometryFrom(BallCenterX, BallCenterY);
        centreX = BallCenterX;
        centreY = BallCenterY;
    }
    return geometry;
}

} // namespace

std::optional<BallPoint> ballPosition(const BallLevels &Levels, std::int32_t BallCenterX,
                                      std::int32_t BallCenterY)
{
    if (std::none_of(Levels.begin(), Levels.end(), [](std::int32_t l) { return l > 1; }))
        return std::nullopt;
    std::int64_t sum = 0;
    for (const std::int32_t l : Levels)
        sum += l;
    const auto m = static_cast<std::int32_t>(sum / 5);
    const long double k = m > 0 ? 7000.0L / m : 7000.0L;
    const long double divisor = 32768 - std::min(m, divisorMeanLimit);
    const Geometry &geometry = geometryOf(BallCenterX, BallCenterY);
    long double sumX = 0;
    long double sumY = 0;
    for (std::size_t i = 0; i < Levels.size(); ++i) {
        const std::int64_t excess = std::int64_t{Levels[i]} - m;
        if (excess < 0)
            continue;
        const long double a = geometry[i].Distance * excess / divisor * k;
        sumX += geometry[i].Cos * a;
        sumY += geometry[i].Sin * a;
    }
    return BallPoint{static_cast<std::int32_t>(std::trunc(sumX + BallCenterX)),
                     static_cast<std::int32_t>(std::trunc(BallCenterY - sumY))};
}

void fillBallRings(BallRings &Rings, BallPoint Centre)
{
    Rings.BallRingX.fill(Centre.X);
    Rings.BallRingY.fill(Centre.Y);
    Rings.Filled = true;
}

BallPoint pushBall(BallRings &Rings, std::int32_t BallAverage, BallPoint Ball)
{
    auto &ringX = Rings.BallRingX;
    auto &ringY = Rings.BallRingY;
    const std::int32_t n = BallAverage;
    for (std::int32_t k = n; k >= 1; --k) {
        ringX[k + 1] = ringX[k];
        ringY[k + 1] = ringY[k];
    }
    ringX[1] = Ball.X;
    ringY[1] = Ball.Y;
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        sx += ringX[k];
        sy += ringY[k];
    }
    return BallPoint{sx / (n - 1), sy / (n - 1)};
}
