#include "platform/win/winmm/time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous bound for anything that must happen "soon" on a loaded machine.
constexpr auto patience = 10s;

// Collects the calls of one timer; the callback finds it through the user data.
struct Recorder
{
    std::mutex mutex;
    std::condition_variable called;
    std::vector<Clock::time_point> times;
    std::vector<std::thread::id> threads;
    std::vector<UINT> ids;
    std::chrono::milliseconds stallOnFirstCall{0};
    bool killInsideCallback = false;
    MMRESULT killResult = ~0u;
    std::atomic<int> inside = 0; // callbacks that have started and not yet returned

    static void callback(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2)
    {
        auto &self = *reinterpret_cast<Recorder *>(user);
        EXPECT_EQ(msg, 0u);
        EXPECT_EQ(dw1, 0u);
        EXPECT_EQ(dw2, 0u);
        ++self.inside;
        std::size_t calls;
        {
            std::lock_guard lock(self.mutex);
            self.times.push_back(Clock::now());
            self.threads.push_back(std::this_thread::get_id());
            self.ids.push_back(id);
            calls = self.times.size();
        }
        self.called.notify_all();
        if (calls == 1) {
            std::this_thread::sleep_for(self.stallOnFirstCall);
            if (self.killInsideCallback) {
                self.killResult = timeKillEvent(id);
            }
        }
        --self.inside;
    }

    bool waitForCalls(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return called.wait_for(lock, patience, [&] { return times.size() >= count; });
    }

    std::size_t calls()
    {
        std::lock_guard lock(mutex);
        return times.size();
    }

    DWORD_PTR user() { return reinterpret_cast<DWORD_PTR>(this); }
};

// Windows: wPeriodMin 1 and wPeriodMax 1000000; a missing or short record is TIMERR_NOCANDO.
TEST(TimeGetDevCaps, ReportsTheWindowsPeriodRange)
{
    TIMECAPS caps{};
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(caps.wPeriodMax, 1000000u);
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), TIMERR_NOCANDO);
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps - 1), TIMERR_NOCANDO);
}

// Windows counts period requests: each timeEndPeriod needs an earlier timeBeginPeriod of the
// same period, and a period outside the capabilities is TIMERR_NOCANDO.
TEST(TimePeriod, RequestsAreCountedPerPeriod)
{
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(1000001), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(777), TIMERR_NOCANDO);

    EXPECT_EQ(timeBeginPeriod(777), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(777), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(778), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(777), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(777), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(777), TIMERR_NOCANDO);
}

// Windows returns a null identifier for a delay outside the capabilities, a missing callback,
// and (here) the event-signalling kinds, which this layer does not support.
TEST(TimeSetEvent, RefusesWhatItCannotServe)
{
    struct Case
    {
        const char *what;
        UINT delay;
        LPTIMECALLBACK callback;
        UINT flags;
    };
    const Case cases[] = {
        {"delay 0", 0, Recorder::callback, TIME_PERIODIC},
        {"delay above wPeriodMax", 1000001, Recorder::callback, TIME_PERIODIC},
        {"no callback", 10, nullptr, TIME_PERIODIC},
        {"TIME_CALLBACK_EVENT_SET", 10, Recorder::callback, TIME_PERIODIC | 0x0010},
        {"TIME_CALLBACK_EVENT_PULSE", 10, Recorder::callback, TIME_ONESHOT | 0x0020},
    };
    Recorder recorder;
    for (const Case &c : cases) {
        EXPECT_EQ(timeSetEvent(c.delay, 0, c.callback, recorder.user(), c.flags), 0u) << c.what;
    }
}

TEST(TimeKillEvent, UnknownIdentifierIsInvalidParam)
{
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeKillEvent(0xFFFFFFF0u), MMSYSERR_INVALPARAM);
}

// A periodic timer calls back on the one timer thread, never before its deadline, with its
// identifier and user data, until it is killed; a second kill finds nothing.
TEST(TimeSetEvent, PeriodicTimerTicksOnTheTimerThreadAndNeverEarly)
{
    Recorder first, second;
    constexpr UINT period = 5;
    const Clock::time_point before = Clock::now();
    const UINT id = timeSetEvent(period, 0, Recorder::callback, first.user(), TIME_PERIODIC);
    const UINT other = timeSetEvent(7, 0, Recorder::callback, second.user(), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_NE(other, 0u);
    EXPECT_NE(id, other);
    ASSERT_TRUE(first.waitForCalls(6));
    ASSERT_TRUE(second.waitForCalls(2));
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(other), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);

    std::lock_guard lock(first.mutex);
    for (std::size_t n = 0; n < first.times.size(); ++n) {
        EXPECT_GE(first.times[n], before + (n + 1) * std::chrono::milliseconds(period))
            << "call " << n;
        EXPECT_EQ(first.ids[n], id);
        EXPECT_NE(first.threads[n], std::this_thread::get_id());
        EXPECT_EQ(first.threads[n], second.threads.front()) << "one timer thread serves all";
    }
}

// Windows gives each timer its own deadlines; here a periodic timer set while another of the
// same period runs takes that one's phase, so both tick on one wake-up of the timer thread. The
// later one is still never early: its n-th tick comes at least n periods after it was set.
TEST(TimeSetEvent, TimersOfOnePeriodShareTheirTicksAndAreNeverEarly)
{
    constexpr auto period = 20ms;
    constexpr auto setApart = 10ms;
    Recorder first, second, other;
    const UINT firstId = timeSetEvent(20, 0, Recorder::callback, first.user(), TIME_PERIODIC);
    ASSERT_NE(firstId, 0u);
    std::this_thread::sleep_for(setApart);
    const Clock::time_point secondSet = Clock::now();
    const UINT secondId = timeSetEvent(20, 0, Recorder::callback, second.user(), TIME_PERIODIC);
    const UINT otherId = timeSetEvent(25, 0, Recorder::callback, other.user(), TIME_PERIODIC);
    ASSERT_NE(secondId, 0u);
    ASSERT_NE(otherId, 0u);
    ASSERT_TRUE(second.waitForCalls(6));
    ASSERT_TRUE(other.waitForCalls(2));
    EXPECT_EQ(timeKillEvent(secondId), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(firstId), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(otherId), TIMERR_NOERROR);

    std::scoped_lock lock(first.mutex, second.mutex, other.mutex);
    for (std::size_t n = 0; n < second.times.size(); ++n) {
        const Clock::time_point tick = second.times[n];
        EXPECT_GE(tick, secondSet + static_cast<int>(n + 1) * period) << "tick " << n;
        // Set 10 ms apart, the two would tick 10 ms apart; sharing, they tick together.
        const auto nearest = std::min_element(
            first.times.begin(), first.times.end(), [&](Clock::time_point a, Clock::time_point b) {
                return std::chrono::abs(a - tick) < std::chrono::abs(b - tick);
            });
        ASSERT_NE(nearest, first.times.end());
        EXPECT_LT(std::chrono::abs(*nearest - tick), period / 4) << "tick " << n;
    }
    for (std::size_t n = 0; n < other.times.size(); ++n)
        EXPECT_GE(other.times[n], secondSet + static_cast<int>(n + 1) * 25ms) << "other tick " << n;
}

// A one-shot timer calls back once; its identifier is gone afterwards.
TEST(TimeSetEvent, OneShotTimerCallsBackOnce)
{
    Recorder recorder;
    const UINT id = timeSetEvent(5, 0, Recorder::callback, recorder.user(), TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(recorder.waitForCalls(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.calls(), 1u);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

// The kill returns only after a running callback has returned, and no call follows it.
TEST(TimeKillEvent, WaitsForTheRunningCallbackAndEndsTheCalls)
{
    for (const UINT flags : {TIME_PERIODIC, TIME_ONESHOT}) {
        Recorder recorder;
        recorder.stallOnFirstCall = 100ms;
        const UINT id = timeSetEvent(2, 0, Recorder::callback, recorder.user(), flags);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(recorder.waitForCalls(1));
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR) << "flags " << flags;
        EXPECT_EQ(recorder.inside, 0) << "flags " << flags;
        const std::size_t callsAtKill = recorder.calls();
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(recorder.calls(), callsAtKill) << "flags " << flags;
    }
}

// From inside its own callback a kill cannot wait for itself: it returns at once and the
// timer stops.
TEST(TimeKillEvent, FromItsOwnCallbackReturnsAtOnce)
{
    Recorder recorder;
    recorder.killInsideCallback = true;
    const UINT id = timeSetEvent(2, 0, Recorder::callback, recorder.user(), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(recorder.waitForCalls(1));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(recorder.calls(), 1u);
    EXPECT_EQ(recorder.killResult, TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

// After a callback overran many periods, the timer delivers one late tick and then returns to
// its grid; it does not fire the missed ticks in a burst. Any window shorter than a period then
// holds at most the late tick and one grid tick, however loaded the machine is.
TEST(TimeSetEvent, OverrunDoesNotBurst)
{
    Recorder recorder;
    recorder.stallOnFirstCall = 100ms;
    constexpr auto period = 5ms;
    const UINT id = timeSetEvent(5, 0, Recorder::callback, recorder.user(), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(recorder.waitForCalls(4));
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);

    std::lock_guard lock(recorder.mutex);
    const Clock::time_point lateTick = recorder.times[1];
    const auto inWindow = std::count_if(recorder.times.begin() + 1, recorder.times.end(),
                                        [&](Clock::time_point t) { return t - lateTick < period; });
    EXPECT_LE(inWindow, 2);
}

TEST(TimeGetTime, FollowsTheMonotonicClock)
{
    const DWORD before = timeGetTime();
    std::this_thread::sleep_for(20ms);
    const DWORD elapsed = timeGetTime() - before;
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 10000u);
}

} // namespace
