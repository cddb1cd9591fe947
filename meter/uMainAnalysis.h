#pragma once

// What the main window's analysis of every refresh step keeps between steps (uMainAnalysis.cpp):
// what each scope's trace gives the pairs it takes part in, each pair's ring of correlations, and
// the ball's latest position and rings.

#include "meter/CorrelationAnalysis.h"
#include "meter/SurroundBall.h"

#include <array>
#include <cstdint>

struct MainAnalysisState
{
    // The traces of L, R, C, LS and RS, in this order.
    std::array<TraceStatistics, 5> Traces;
    // Pair N (the bar's number) at index N - 1.
    std::array<CorrelationPair, 10> Correlations;
    std::int32_t BallX = 0;
    std::int32_t BallY = 0;
    BallRings Ball;
};
