#pragma once

// How the test-signal devices keep time: frames counted on the steady clock, and the beat on
// which their buffers come back. The devices that record at one rate in buffers of one size
// hand their buffers back on the beat of the one started last, so that the three inputs of the
// meter cost one wake-up per buffer instead of three.

#include "platform/win/windef.h"

#include <chrono>
#include <cstdint>

namespace winmm::testsignal {

using Clock = std::chrono::steady_clock;

// Whole frames at rate in the span from..to, without overflow over long runs.
std::uint64_t framesBetween(Clock::time_point from, Clock::time_point to, DWORD rate);

// The moment the frame with the given index is due, counted from start, rounded up.
Clock::time_point frameTime(Clock::time_point start, std::uint64_t frame, DWORD rate);

// A device's buffers as they fall due: one every periodFrames frames at rate from start.
struct Beat
{
    Clock::time_point start;
    DWORD rate = 0;
    DWORD periodFrames = 0;
};

// The moment a buffer of a device recording at rate in periods of periodFrames, whose last
// frame is due at due, comes back: the first moment of beat at or after due where the device
// keeps the beat's rate and period, otherwise due itself. Never before due.
Clock::time_point onBeat(const Beat &beat, DWORD rate, DWORD periodFrames, Clock::time_point due);

} // namespace winmm::testsignal
