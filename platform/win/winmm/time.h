#pragma once

// The multimedia timers: periodic and one-shot timer events, timer resolution requests and the
// millisecond clock. All timer callbacks of the process run on one timer thread of our own.

#include "platform/win/windef.h"
#include "platform/win/winmm/mmsyserr.h"

constexpr MMRESULT TIMERR_BASE = 96;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = TIMERR_BASE + 1;

// fuEvent of timeSetEvent: how often the timer fires, and how it tells its owner.
constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;

struct TIMECAPS
{
    UINT wPeriodMin;
    UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS *;

// The timer callback: the timer's identifier, a reserved message (0), the user data given to
// timeSetEvent, and two reserved words (0).
using TIMECALLBACK = void(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
using LPTIMECALLBACK = TIMECALLBACK *;

// timeSetEvent
// Only TIME_CALLBACK_FUNCTION is supported; the event-signalling kinds fail with 0, the result
// Windows gives for flags it refuses. Deadlines are kept on a steady clock: a periodic timer's
// next deadline is its previous deadline plus the period, and a tick that comes late (the thread
// was held up, or a callback overran) is delivered once at once, while grid points that have
// already passed by then are dropped, so a timer never bursts to catch up and keeps its phase.
// A periodic timer set while another of the same period runs takes that one's phase: its first
// tick comes on the other's first tick at or after its own delay (less than a period later), so
// the two share the thread's wake-ups; it is never early and then ticks at its period.
MMRESULT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                      UINT fuEvent);

// timeKillEvent
// Always synchronous: when the timer's callback is running, the call returns only after it has
// returned, unless the call comes from a callback on the timer thread itself.
MMRESULT timeKillEvent(UINT uTimerID);

// timeBeginPeriod
// Linux timers already have a fine resolution, so the requests change nothing; they are counted
// per period so that an unmatched timeEndPeriod fails as on Windows.
MMRESULT timeBeginPeriod(UINT uPeriod);

// timeEndPeriod
MMRESULT timeEndPeriod(UINT uPeriod);

// timeGetDevCaps
MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc);

// timeGetTime
// Milliseconds of the monotonic clock, which on Linux counts from system start as on Windows.
DWORD timeGetTime();
