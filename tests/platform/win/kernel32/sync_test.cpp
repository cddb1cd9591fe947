/*
 * Tests the kernel32 synchronisation emulation against the behaviour Windows gives: reentrant
 * critical sections, auto- and manual-reset events, calls on closed handles, waits on several
 * objects and interlocked counters. Each probe made from a helper thread is joined before the test
 * checks its result, so every check reads a finished outcome. A timeout of 0 only polls the
 * object's current state, and longer timeouts bound how long a broken wait can hang.
 */
#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/sync.h"
#include "platform/win/kernel32/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Windows: a critical section may be entered again by its owner and must then be left as often;
// another thread cannot enter it meanwhile.
TEST(CriticalSection, IsReentrantForItsOwnerAndExcludesOthers)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // The owner's second entry succeeds and raises its entry count to two, so the section opens to
    // other threads only after two LeaveCriticalSection calls.
    EXPECT_TRUE(TryEnterCriticalSection(&section));

    // Each probe runs on a fresh thread and joins it before returning, so entered is read only
    // after that thread has finished. A probe that does get in leaves at once, so the next probe
    // finds the section as the main thread left it.
    auto tryFromOtherThread = [&] {
        BOOL entered = FALSE;
        std::thread([&] {
            entered = TryEnterCriticalSection(&section);
            if (entered)
                LeaveCriticalSection(&section);
        }).join();
        return entered;
    };
    EXPECT_FALSE(tryFromOtherThread());
    LeaveCriticalSection(&section);
    EXPECT_FALSE(tryFromOtherThread()) << "still held once";
    LeaveCriticalSection(&section);
    EXPECT_TRUE(tryFromOtherThread());

    // Re-initialising after DeleteCriticalSection must yield a usable, unowned section.
    DeleteCriticalSection(&section);
    InitializeCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section)) << "a deleted section can be initialised again";
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
}

// Windows: an auto-reset event releases one wait and resets itself; a manual-reset event stays
// signalled until ResetEvent.
TEST(Event, AutoResetReleasesOneWaitManualResetStaysSignalled)
{
    HANDLE autoEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    HANDLE manualEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(autoEvent, nullptr);
    ASSERT_NE(manualEvent, nullptr);

    // The first poll consumes the auto-reset event's initial signal, so the second poll finds it
    // unsignalled.
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manualEvent));
    // A 20 ms wait, not a poll, shows the reset event stays unsignalled for a while.
    EXPECT_EQ(WaitForSingleObject(manualEvent, 20), WAIT_TIMEOUT);

    EXPECT_TRUE(CloseHandle(autoEvent));
    EXPECT_TRUE(CloseHandle(manualEvent));
}

TEST(Event, SetFromAnotherThreadWakesTheWait)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::thread setter([&] {
        // The 20 ms sleep lets the main thread block in its wait first, so the wait has to be
        // woken rather than finding the event already set.
        Sleep(20);
        SetEvent(event);
    });
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(event);
}

TEST(Event, AutoResetEventWakesExactlyOneOfTwoWaiters)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, 300) == WAIT_OBJECT_0)
                ++released;
        });
    // The 50 ms sleep gives both waiters time to block before the single SetEvent. The waiter that
    // is not released times out after 300 ms, so both joins finish and released ends at 1.
    Sleep(50);
    SetEvent(event);
    for (auto &waiter : waiters)
        waiter.join();
    EXPECT_EQ(released, 1);
    CloseHandle(event);
}

// Windows: a closed or unknown handle fails the call with ERROR_INVALID_HANDLE.
TEST(Handle, ClosedHandleIsInvalid)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    // A second CloseHandle on the same value fails, and later calls reject the handle too.
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

TEST(Event, NamedEventIsRefused)
{
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "Global\\shared"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Windows: waiting for any returns the lowest signalled index; waiting for all needs every one.
TEST(WaitForMultipleObjects, AnyAndAll)
{
    HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                        CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(events[1]);
    // Only index 1 is signalled, so the wait for any returns WAIT_OBJECT_0 + 1, while the wait for
    // all still times out.
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(events[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_OBJECT_0);
    // Both events are manual-reset, so the earlier successful waits did not clear them, and the
    // wait for any now reports the lower index, 0.
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0);
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST(Interlocked, CountsExactlyUnderContention)
{
    // Four threads each make 10000 passes with a net change of +1 per pass, so the count is 4 ×
    // 10000 = 40000 only if no update is lost.
    LONG volatile counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                InterlockedIncrement(&counter);
                InterlockedIncrement(&counter);
                InterlockedDecrement(&counter);
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(InterlockedDecrement(&counter), 39999) << "returns the new value";
}

} // namespace
