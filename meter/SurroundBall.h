#pragma once

// The surround-scope ball: a position pushed from the centre of the speaker circle towards the
// main channels that are louder than the mean of the five, and its smoothing over the last N
// positions.

#include <array>
#include <cstdint>
#include <optional>

// Ball smoothing choices of the correlation settings, by item: FAST, MIDDEL, SLOW.
struct BallSmoothing
{
    std::int32_t BallAverage;
    std::int32_t BallCenterX;
    std::int32_t BallCenterY;
};
inline constexpr std::array<BallSmoothing, 3> BallSmoothings{
    {{10, 175, 142}, {20, 183, 148}, {50, 189, 152}}};

// The choice of a radio-group item; none for an item that is not one of the three.
std::optional<BallSmoothing> ballSmoothingOf(int ItemIndex);

// The five main channels in the order the ball reads their levels.
enum class BallSpeaker
{
    L,
    R,
    C,
    LS,
    RS
};
using BallLevels = std::array<std::int32_t, 5>;

// sqrt(dx·dx + dy·dy), the squares and their sum formed as 32-bit integers.
long double VectorLength(std::int32_t dx, std::int32_t dy);

struct BallPoint
{
    std::int32_t X;
    std::int32_t Y;
};

// The ball position the five levels push it to from the given centre, or none when no level is
// above 1 (the ball keeps still).
std::optional<BallPoint> ballPosition(const BallLevels &Levels, std::int32_t BallCenterX,
                                      std::int32_t BallCenterY);

// The rings of the last positions, slot 1 the newest; slot 0 is never used.
struct BallRings
{
    std::array<std::int32_t, 152> BallRingX{};
    std::array<std::int32_t, 152> BallRingY{};
    // Set once the rings hold a first position in every slot.
    bool Filled = false;
};

// Puts the centre into every slot, before the first position: averaged with empty slots, the
// first positions would show the ball near the picture's top-left corner, outside the speaker
// circle, until the rings fill.
void fillBallRings(BallRings &Rings, BallPoint Centre);

// Pushes a position into the rings and returns the average of the newest N slots, divided by
// N - 1: the ball picture's offset from the background's corner.
BallPoint pushBall(BallRings &Rings, std::int32_t BallAverage, BallPoint Ball);
