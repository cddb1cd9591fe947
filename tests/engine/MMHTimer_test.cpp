#include "engine/MMHTimer.h"

#include "platform/classlib/application.h"
#include "platform/classlib/sysutils.h"
#include "platform/classlib/threads.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/message.h"
#include "platform/win/winmm/time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto patience = 10s;

struct FreeObject
{
    void operator()(TObject *object) const { object->Free(); }
};
using TimerPtr = std::unique_ptr<TMMHiTimer, FreeObject>;

TimerPtr newTimer()
{
    return TimerPtr(new TMMHiTimer(nullptr));
}

// Every call of OnTimer, with the thread it ran on.
struct TickLog
{
    std::mutex mutex;
    std::vector<DWORD> threads;
    std::vector<TObject *> senders;

    TNotifyEvent handler()
    {
        return [this](TObject *Sender) {
            std::lock_guard lock(mutex);
            threads.push_back(GetCurrentThreadId());
            senders.push_back(Sender);
        };
    }

    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return threads.size();
    }
};

// Serves the main thread's messages until the condition holds or patience runs out.
template <class Condition> bool pumpUntil(Condition condition, Clock::duration limit = patience)
{
    const Clock::time_point deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        Application->ProcessMessages();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void pumpFor(Clock::duration time)
{
    pumpUntil([] { return false; }, time);
}

// While a timer ticks it holds the system's smallest timer period; this tells whether one is
// held, without changing the count.
bool smallestPeriodHeld()
{
    if (timeEndPeriod(1) != TIMERR_NOERROR) {
        return false;
    }
    timeBeginPeriod(1);
    return true;
}

// Catches what reaches Application.HandleException during a test.
class ExceptionCatcher
{
public:
    ExceptionCatcher()
    {
        Application->OnException = [this](TObject *, const Exception &E) {
            std::lock_guard lock(mutex);
            messages.push_back(E.Message);
        };
    }
    ~ExceptionCatcher() { Application->OnException = nullptr; }

    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return messages.size();
    }

    std::mutex mutex;
    std::vector<std::string> messages;
};

TEST(HiTimer, PublishesItsPropertiesWithTheirDefaults)
{
    TimerPtr timer = newTimer();
    EXPECT_EQ(GetEnumProp(timer.get(), "CallBackMode"), "cmWindow");
    EXPECT_EQ(GetOrdProp(timer.get(), "Enabled"), 1);
    EXPECT_EQ(GetOrdProp(timer.get(), "Interval"), 1000);
    EXPECT_EQ(GetEnumProp(timer.get(), "Priority"), "tpNormal");
    EXPECT_EQ(GetOrdProp(timer.get(), "Synchronize"), 1);
    EXPECT_EQ(GetOrdProp(timer.get(), "WaitForTerminate"), 0);
    EXPECT_TRUE(IsPublishedProp(timer.get(), "OnTimer"));
    EXPECT_FALSE(smallestPeriodHeld()) << "no handler, so no multimedia timer";
}

// A multimedia timer runs only while Interval is not 0, Enabled is set and OnTimer assigned.
TEST(HiTimer, TicksOnlyWithIntervalEnabledAndHandler)
{
    struct Case
    {
        const char *what;
        std::int32_t interval;
        bool enabled;
        bool handler;
        bool ticks;
    };
    const Case cases[] = {
        {"all three", 5, true, true, true},
        {"Interval 0", 0, true, true, false},
        {"Enabled False", 5, false, true, false},
        {"OnTimer unassigned", 5, true, false, false},
    };
    for (const Case &c : cases) {
        TickLog log;
        TimerPtr timer = newTimer();
        timer->SetInterval(c.interval);
        timer->SetEnabled(c.enabled);
        if (c.handler) {
            timer->SetOnTimer(log.handler());
        }
        EXPECT_EQ(smallestPeriodHeld(), c.ticks) << c.what;
        if (c.ticks) {
            EXPECT_TRUE(pumpUntil([&] { return log.count() > 0; })) << c.what;
        } else {
            pumpFor(60ms);
            EXPECT_EQ(log.count(), 0u) << c.what;
        }
        timer.reset();
        EXPECT_FALSE(smallestPeriodHeld()) << c.what << ": released with the timer";
    }
}

TEST(HiTimer, DoTimerFiresOnlyWhileEnabled)
{
    TickLog log;
    TimerPtr timer = newTimer();
    timer->SetInterval(0);
    timer->SetOnTimer(log.handler());
    timer->DoTimer();
    EXPECT_EQ(log.count(), 1u);
    timer->SetEnabled(false);
    timer->DoTimer();
    EXPECT_EQ(log.count(), 1u);
}

// The connectors' configuration: 20 ms ticks posted to the timer's window and handled on the
// main thread, with the timer as Sender.
TEST(HiTimer, WindowModeTicksArriveOnTheMainThread)
{
    TickLog log;
    TimerPtr timer = newTimer();
    timer->SetInterval(20);
    const Clock::time_point start = Clock::now();
    timer->SetOnTimer(log.handler());
    ASSERT_TRUE(pumpUntil([&] { return log.count() >= 10; }));
    const auto elapsed = Clock::now() - start;
    timer.reset();

    // A multimedia timer never fires early, so ten ticks take at least 200 ms.
    EXPECT_GE(elapsed, 200ms);
    std::lock_guard lock(log.mutex);
    for (std::size_t n = 0; n < log.threads.size(); ++n) {
        EXPECT_EQ(log.threads[n], MainThreadID()) << "tick " << n;
    }
    EXPECT_NE(log.senders.front(), nullptr);
}

// While the main thread is busy, at most ten ticks wait in its queue; the rest are dropped.
TEST(HiTimer, AtMostTenTicksWaitForABusyMainThread)
{
    TickLog log;
    TimerPtr timer = newTimer();
    timer->SetInterval(2);
    timer->SetOnTimer(log.handler());
    MSG msg;
    const Clock::time_point deadline = Clock::now() + patience;
    while (!PeekMessage(&msg, nullptr, WM_HITIMER_TICK, WM_HITIMER_TICK, PM_NOREMOVE) &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(200ms);

    // Taking the ticks out of the queue unhandled keeps them counted as pending.
    const auto takeQueuedTicks = [] {
        int taken = 0;
        MSG msg;
        while (PeekMessage(&msg, nullptr, WM_HITIMER_TICK, WM_HITIMER_TICK, PM_REMOVE)) {
            ++taken;
        }
        return taken;
    };
    const int queued = takeQueuedTicks();
    EXPECT_GE(queued, 1);
    EXPECT_LE(queued, 10);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(takeQueuedTicks(), 10 - queued) << "no tick is posted beyond the ten pending";
    EXPECT_EQ(log.count(), 0u);
}

// A new Interval restarts the timer; ticks of the old one still queued are removed first.
TEST(HiTimer, IntervalChangeDropsQueuedTicksOfTheOldTimer)
{
    TickLog log;
    TimerPtr timer = newTimer();
    timer->SetInterval(2);
    timer->SetOnTimer(log.handler());
    std::this_thread::sleep_for(100ms); // ticks queue up meanwhile
    timer->SetInterval(100000);
    pumpFor(50ms);
    EXPECT_EQ(log.count(), 0u);
}

// An exception out of OnTimer is shown through the application and the ticks go on.
TEST(HiTimer, WindowModeKeepsTickingAfterAnException)
{
    ExceptionCatcher caught;
    std::atomic<int> calls = 0;
    TimerPtr timer = newTimer();
    timer->SetInterval(5);
    timer->SetOnTimer([&](TObject *) {
        if (++calls == 1) {
            throw Exception("first tick fails");
        }
    });
    ASSERT_TRUE(pumpUntil([&] { return calls >= 3; }));
    timer.reset();
    ASSERT_EQ(caught.count(), 1u);
    EXPECT_EQ(caught.messages.front(), "first tick fails");
}

TEST(HiTimer, NoMultimediaTimerIsOutOfResources)
{
    TickLog log;
    TimerPtr timer = newTimer();
    timer->SetEnabled(false);
    timer->SetInterval(2000000); // above the system's longest period
    timer->SetOnTimer(log.handler());
    try {
        timer->SetEnabled(true);
        FAIL() << "no exception";
    } catch (const EOutOfResources &error) {
        EXPECT_EQ(error.Message, "Not enough timers available");
    }
    EXPECT_FALSE(smallestPeriodHeld()) << "the failed start holds no period";
}

TEST(HiTimer, ThreadModeTicksOnTheWorkerOrThroughSynchronize)
{
    for (const bool synchronize : {false, true}) {
        TickLog log;
        TimerPtr timer = newTimer();
        timer->SetInterval(5);
        timer->SetSynchronize(synchronize);
        timer->SetCallBackMode(TMMCBMode::cmThread);
        timer->SetOnTimer(log.handler());
        ASSERT_TRUE(pumpUntil([&] { return log.count() >= 3; })) << synchronize;
        timer.reset();

        std::lock_guard lock(log.mutex);
        for (const DWORD thread : log.threads) {
            EXPECT_EQ(thread == MainThreadID(), synchronize);
        }
    }
}

// Freeing the timer while OnTimer runs on the worker thread waits for it; no tick follows,
// whatever moment the timer goes at.
TEST(HiTimer, ThreadModeFreedWhileATickRuns)
{
    std::mt19937 random(113);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    for (int round = 0; round < 30; ++round) {
        std::atomic<int> inside = 0;
        std::atomic<int> calls = 0;
        TimerPtr timer = newTimer();
        timer->SetInterval(1);
        timer->SetSynchronize(false);
        timer->SetWaitForTerminate(round % 2 == 0);
        timer->SetCallBackMode(TMMCBMode::cmThread);
        timer->SetOnTimer([&](TObject *) {
            ++inside;
            ++calls;
            std::this_thread::sleep_for(1ms);
            --inside;
        });
        ASSERT_TRUE(pumpUntil([&] { return calls >= 1; }));
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        timer.reset();
        EXPECT_EQ(inside, 0) << "round " << round;
        const int callsAtFree = calls;
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(calls, callsAtFree) << "round " << round;
    }
}

// OnTimer may stop its own timer even with WaitForTerminate: on the main thread the worker
// waits for it, and on the worker thread the worker is the caller, so the stop must not wait for
// the worker's report.
TEST(HiTimer, ThreadModeStoppedFromItsOwnTick)
{
    for (const bool synchronize : {true, false}) {
        std::atomic<int> calls = 0;
        std::atomic<Clock::rep> stopTook = 0;
        TimerPtr timer = newTimer();
        timer->SetInterval(5);
        timer->SetWaitForTerminate(true);
        timer->SetSynchronize(synchronize);
        timer->SetCallBackMode(TMMCBMode::cmThread);
        timer->SetOnTimer([&](TObject *Sender) {
            ++calls;
            const Clock::time_point before = Clock::now();
            static_cast<TMMHiTimer *>(Sender)->SetEnabled(false);
            stopTook = (Clock::now() - before).count();
        });
        ASSERT_TRUE(pumpUntil([&] { return stopTook != 0; })) << synchronize;
        pumpFor(50ms);
        EXPECT_EQ(calls, 1) << synchronize;
        EXPECT_LT(Clock::duration(stopTook.load()), 4s) << synchronize;
    }
}

// In thread mode an exception out of OnTimer ends the worker thread: no further tick runs
// until the timer is set up again.
TEST(HiTimer, ThreadModeExceptionEndsTheTicksUntilARebuild)
{
    for (const bool synchronize : {true, false}) {
        ExceptionCatcher caught;
        std::atomic<int> calls = 0;
        TimerPtr timer = newTimer();
        timer->SetInterval(5);
        timer->SetSynchronize(synchronize);
        timer->SetCallBackMode(TMMCBMode::cmThread);
        timer->SetOnTimer([&](TObject *) {
            ++calls;
            throw Exception("tick fails");
        });
        ASSERT_TRUE(pumpUntil([&] { return caught.count() >= 1; })) << synchronize;
        pumpFor(50ms);
        EXPECT_EQ(calls, 1) << synchronize;

        timer->SetInterval(6);
        ASSERT_TRUE(pumpUntil([&] { return caught.count() >= 2; })) << synchronize;
        EXPECT_EQ(calls, 2) << synchronize;
        EXPECT_EQ(caught.messages.front(), "tick fails");
    }
}

} // namespace
