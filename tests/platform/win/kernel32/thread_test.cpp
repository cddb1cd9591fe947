/*
 * Tests the kernel32 emulation of threads, priorities, the reported version and the clocks. One
 * thread start routine counts its runs in a shared atomic and returns its parameter as the exit
 * code, which lets the tests see whether and when a created thread ran. Tests that use that
 * counter reset it at their start, so its value carries nothing over between tests.
 */
#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/sync.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/kernel32/time.h"
#include "platform/win/kernel32/version.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<int> runs{0};

DWORD countRun(LPVOID parameter)
{
    ++runs;
    // The parameter carries a small integer rather than a pointer. Passing 42 makes the thread's
    // exit code 42.
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}

// Windows: a thread created suspended runs only after ResumeThread; its handle is signalled
// when it ends, and GetExitCodeThread gives the start routine's result.
TEST(Thread, SuspendedThreadRunsAfterResumeAndReportsItsExitCode)
{
    runs = 0;
    DWORD id = 0;
    HANDLE thread =
        CreateThread(nullptr, 0, countRun, reinterpret_cast<LPVOID>(42), CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(GetThreadId(thread), id);
    // The 30 ms wait times out and runs is still 0, which shows that the suspended thread has not
    // started.
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
    EXPECT_EQ(runs, 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // ResumeThread returns the previous suspend count. A thread created suspended has a count of
    // 1, which drops to 0 here and lets it run.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Thread, UnsupportedCreationFlagFails)
{
    // A creation flag value that is not accepted makes CreateThread return null and set the last
    // error.
    EXPECT_EQ(CreateThread(nullptr, 0, countRun, nullptr, 0x10000000, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Windows accepts the seven levels of a normal process and refuses others; the level reads back.
TEST(Thread, PriorityLevelsReadBack)
{
    // The thread is created suspended so it stays alive while its priority is changed. It is
    // resumed and awaited only after the checks.
    HANDLE thread = CreateThread(nullptr, 0, countRun, nullptr, CREATE_SUSPENDED, nullptr);
    struct Case
    {
        int level;
        BOOL accepted;
    };
    const Case cases[] = {{THREAD_PRIORITY_IDLE, TRUE},
                          {THREAD_PRIORITY_LOWEST, TRUE},
                          {THREAD_PRIORITY_BELOW_NORMAL, TRUE},
                          {THREAD_PRIORITY_NORMAL, TRUE},
                          {THREAD_PRIORITY_ABOVE_NORMAL, TRUE},
                          {THREAD_PRIORITY_HIGHEST, TRUE},
                          {THREAD_PRIORITY_TIME_CRITICAL, TRUE},
                          {3, FALSE},
                          {-16, FALSE}};
    for (const Case &c : cases) {
        // Each refused level must return FALSE, and the read-back runs only for levels that were
        // accepted.
        EXPECT_EQ(SetThreadPriority(thread, c.level), c.accepted) << "level " << c.level;
        if (c.accepted) {
            EXPECT_EQ(GetThreadPriority(thread), c.level);
        }
    }
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // After CloseHandle, the same value counts as an invalid handle.
    EXPECT_FALSE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Version, ReportsWindowsNt10)
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);

    // A size field that does not match the structure makes the call fail.
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Clock, PerformanceCounterRunsAtItsFrequencyAndTickCountFollows)
{
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // The counter runs at 10,000,000 counts per second, one count per 100 ns.
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    const DWORD tickBefore = GetTickCount();
    QueryPerformanceCounter(&before);
    Sleep(50);
    QueryPerformanceCounter(&after);
    const DWORD tickAfter = GetTickCount();
    // Converts counts to milliseconds: a 50 ms sleep gives 500,000 counts, and 500,000 × 1000 /
    // 10,000,000 = 50.
    const LONGLONG elapsedMs = (after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart;
    EXPECT_GE(elapsedMs, 50);
    EXPECT_LT(elapsedMs, 5000);
    // The tick reads bracket the sleep. Accepting 49 leaves one millisecond for tick granularity,
    // and unsigned subtraction stays correct if the count wraps.
    EXPECT_GE(tickAfter - tickBefore, 49u);
}

} // namespace
