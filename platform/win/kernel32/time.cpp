/*
 * Both kernel clocks read the host's steady clock, so the tick count and the performance counter
 * share one epoch and never run backwards; the counter counts in 100 ns units, matching the
 * frequency reported.
 */
#include "platform/win/kernel32/time.h"

#include <chrono>

namespace {

constexpr LONGLONG performanceFrequency = 10'000'000;
using PerformanceTicks = std::chrono::duration<LONGLONG, std::ratio<1, performanceFrequency>>;

} // namespace

// GetTickCount
DWORD GetTickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Keeps the low 32 bits: 4294967301 ms (2^32 + 5) reads as 5.
    return static_cast<DWORD>(static_cast<ULONGLONG>(ms) & 0xFFFFFFFFu);
}

// QueryPerformanceCounter
BOOL QueryPerformanceCounter(LARGE_INTEGER *lpPerformanceCount)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    lpPerformanceCount->QuadPart = std::chrono::duration_cast<PerformanceTicks>(now).count();
    return TRUE;
}

// QueryPerformanceFrequency
BOOL QueryPerformanceFrequency(LARGE_INTEGER *lpFrequency)
{
    lpFrequency->QuadPart = performanceFrequency;
    return TRUE;
}
