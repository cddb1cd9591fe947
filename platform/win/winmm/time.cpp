#include "platform/win/winmm/time.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The device capabilities Windows reports for its multimedia timers.
constexpr UINT minimumPeriod = 1;
constexpr UINT maximumPeriod = 1000000;

bool periodInCaps(UINT period)
{
    return period >= minimumPeriod && period <= maximumPeriod;
}

// Windows fires multimedia timers on its millisecond tick; so does this thread, on one tick
// grid for every timer: events that fall due within the same millisecond share one wake-up of
// the thread instead of waking it one after another. No event fires before its time.
Clock::time_point tickAtOrAfter(Clock::time_point deadline)
{
    return std::chrono::ceil<std::chrono::milliseconds>(deadline);
}

struct TimerEvent
{
    Clock::duration period;
    Clock::time_point deadline;
    LPTIMECALLBACK callback;
    DWORD_PTR user;
    bool periodic;
    // A one-shot event that has fired stays listed until its callback returns, so that a kill
    // in the meantime still waits for that callback.
    bool fired = false;
};

// The one thread that runs every timer callback of the process, in deadline order.
class TimerThread
{
public:
    UINT add(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, bool periodic)
    {
        std::lock_guard lock(mutex);
        if (!thread.joinable()) {
            try {
                thread = std::thread([this] { run(); });
            } catch (const std::system_error &) {
                return 0;
            }
        }
        const UINT id = unusedId();
        const Clock::duration period = std::chrono::milliseconds(delay);
        Clock::time_point first = Clock::now() + period;
        if (periodic)
            first = onSharedPhase(period, first);
        events.emplace(id, TimerEvent{period, first, callback, user, periodic});
        wake.notify_one();
        return id;
    }

    bool kill(UINT id)
    {
        std::unique_lock lock(mutex);
        const auto event = events.find(id);
        if (event == events.end()) {
            return false;
        }
        events.erase(event);
        // A callback that kills a timer runs on this thread, so the killed timer's callback is
        // either the caller itself or not running at all.
        if (std::this_thread::get_id() != thread.get_id()) {
            finished.wait(lock, [&] { return runningId != id; });
        }
        return true;
    }

private:
    UINT unusedId()
    {
        do {
            ++lastId;
        } while (lastId == 0 || events.contains(lastId));
        return lastId;
    }

    // Periodic timers of one period that run side by side (the connectors' 20 ms timers, made
    // one after another) would each wake the thread; a new one takes the phase of a running
    // one instead, so that all of them tick on the same wake-ups. Its first tick comes on the
    // first of the running timer's ticks that is not before its own first deadline (so less
    // than one period later), and every tick after it comes one period after the one before.
    Clock::time_point onSharedPhase(Clock::duration period, Clock::time_point first) const
    {
        for (const auto &[id, event] : events) {
            if (!event.periodic || event.period != period)
                continue;
            const Clock::duration behind = (first - event.deadline) % period;
            const Clock::duration wait =
                behind <= Clock::duration::zero() ? -behind : period - behind;
            return first + wait;
        }
        return first;
    }

    std::map<UINT, TimerEvent>::iterator earliestPending()
    {
        auto earliest = events.end();
        for (auto it = events.begin(); it != events.end(); ++it) {
            if (!it->second.fired &&
                (earliest == events.end() || it->second.deadline < earliest->second.deadline)) {
                earliest = it;
            }
        }
        return earliest;
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            const auto next = earliestPending();
            if (next == events.end()) {
                wake.wait(lock);
                continue;
            }
            const Clock::time_point now = Clock::now();
            if (next->second.deadline > now) {
                // A copy: the event may be killed while the thread sleeps.
                const Clock::time_point deadline = tickAtOrAfter(next->second.deadline);
                wake.wait_until(lock, deadline);
                continue;
            }

            const UINT id = next->first;
            TimerEvent &event = next->second;
            const LPTIMECALLBACK callback = event.callback;
            const DWORD_PTR user = event.user;
            if (event.periodic) {
                event.deadline += event.period;
                if (event.deadline <= now) {
                    // Late: skip the grid points that have passed instead of firing them all.
                    event.deadline += event.period * ((now - event.deadline) / event.period + 1);
                }
            } else {
                event.fired = true;
            }

            runningId = id;
            lock.unlock();
            callback(id, 0, user, 0, 0);
            lock.lock();
            runningId = 0;

            const auto done = events.find(id);
            if (done != events.end() && done->second.fired) {
                events.erase(done);
            }
            finished.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;     // a new timer or a new earliest deadline
    std::condition_variable finished; // a callback has returned
    std::map<UINT, TimerEvent> events;
    UINT lastId = 0;
    UINT runningId = 0; // timer whose callback runs now, 0 when none
    std::thread thread; // started with the first timer, never ends
};

// The timer thread is never destroyed, because timers may still be killed while the program's
// static objects are torn down at exit.
TimerThread &timerThread()
{
    static TimerThread &instance = *new TimerThread;
    return instance;
}

// Open timeBeginPeriod requests, counted per period; immortal for the same reason.
struct PeriodRequests
{
    std::mutex mutex;
    std::map<UINT, unsigned> counts;
};

PeriodRequests &periodRequests()
{
    static PeriodRequests &instance = *new PeriodRequests;
    return instance;
}

} // namespace

// timeSetEvent
MMRESULT timeSetEvent(UINT uDelay, UINT /*uResolution*/, LPTIMECALLBACK lpTimeProc,
                      DWORD_PTR dwUser, UINT fuEvent)
{
    constexpr UINT supportedFlags = TIME_PERIODIC | TIME_CALLBACK_FUNCTION;
    if (lpTimeProc == nullptr || (fuEvent & ~supportedFlags) != 0 || !periodInCaps(uDelay)) {
        return 0;
    }
    return timerThread().add(uDelay, lpTimeProc, dwUser, (fuEvent & TIME_PERIODIC) != 0);
}

// timeKillEvent
MMRESULT timeKillEvent(UINT uTimerID)
{
    return timerThread().kill(uTimerID) ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}

// timeBeginPeriod
MMRESULT timeBeginPeriod(UINT uPeriod)
{
    if (!periodInCaps(uPeriod)) {
        return TIMERR_NOCANDO;
    }
    PeriodRequests &requests = periodRequests();
    std::lock_guard lock(requests.mutex);
    ++requests.counts[uPeriod];
    return TIMERR_NOERROR;
}

// timeEndPeriod
MMRESULT timeEndPeriod(UINT uPeriod)
{
    PeriodRequests &requests = periodRequests();
    std::lock_guard lock(requests.mutex);
    const auto request = requests.counts.find(uPeriod);
    if (request == requests.counts.end()) {
        return TIMERR_NOCANDO;
    }
    if (--request->second == 0) {
        requests.counts.erase(request);
    }
    return TIMERR_NOERROR;
}

// timeGetDevCaps
MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc)
{
    if (ptc == nullptr || cbtc < sizeof(TIMECAPS)) {
        return TIMERR_NOCANDO;
    }
    ptc->wPeriodMin = minimumPeriod;
    ptc->wPeriodMax = maximumPeriod;
    return TIMERR_NOERROR;
}

// timeGetTime
DWORD timeGetTime()
{
    const auto sinceStart =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    return static_cast<DWORD>(sinceStart.count());
}
