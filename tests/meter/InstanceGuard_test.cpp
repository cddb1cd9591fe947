#include "meter/InstanceGuard.h"

#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"
#include "platform/win/user32/messagebox.h"
#include "platform/win/winerror.h"
#include "reset/SettingsReset.h"
#include "tests/support/config_home.h"
#include "tests/support/no_lock_place.h"
#include "tests/support/private_lock_base.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A settings store of the test's own, beside which the mutex lives, and private lock folders of
// the test's own, so that no meter the user runs takes part.
struct GuardTest : testing::Test
{
    GuardTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    ScopedConfigHome config;
    ScopedPrivateLockBase lockBase;
};

// The guard in a process of its own, as the program starts it; the message box is answered at
// once and its text printed, and a start that goes on ends with code 3.
void StartLikeTheProgram()
{
    user32::SetMessageBoxHandler([](const user32::MessageBoxRequest &request) {
        std::fprintf(stderr, "box: %s\n", request.text.c_str());
        return IDOK;
    });
    InitializeInstanceGuard();
    std::fprintf(stderr, "started\n");
    std::exit(3);
}

TEST_F(GuardTest, SecondProcessIsRefusedWithAMessageAndExitCodeZero)
{
    HANDLE running = CreateMutexA(nullptr, TRUE, "XYZ");
    ASSERT_NE(running, nullptr);
    EXPECT_EXIT(StartLikeTheProgram(), testing::ExitedWithCode(0),
                "box: Application is already running!");
    CloseHandle(running);
}

TEST_F(GuardTest, FirstProcessStarts)
{
    EXPECT_EXIT(StartLikeTheProgram(), testing::ExitedWithCode(3), "started");
}

// Where no lock can be had, the meter starts all the same, and says so in one line that names
// the places it tried and why each failed.
TEST_F(GuardTest, StartsWithALineOnStderrWhereNoLockCanBeHad)
{
    OwnNoLockPlace nowhere(config.storeFolder(), MeterMutexName);
    // The case runs again in the process of the death test, with private folders of its own.
    const std::string line = ": no lock against a second running copy can be taken \\([^\n]*"
                             "/tarvolin/mutex-XYZ: it is a link, which is never followed; [^\n]*"
                             "/tarvolin-locks-" +
                             std::to_string(::geteuid()) +
                             ": it is not a private folder[^\n]*\\); starting all the same\\."
                             "\n.*started";
    EXPECT_EXIT(StartLikeTheProgram(), testing::ExitedWithCode(3), line);
}

const char *describe(ResetResult result)
{
    switch (result) {
    case ResetResult::done:
        return "done";
    case ResetResult::failed:
        return "failed";
    case ResetResult::storeBusy:
        return "storeBusy";
    case ResetResult::meterRunning:
        return "meterRunning";
    case ResetResult::meterUnknown:
        return "meterUnknown";
    }
    return "";
}

// A meter that started without a lock takes it once a place works, at its first try after the
// interval and not before, and says so; Brundle, which could not see it before, sees it then,
// and a second start is refused.
TEST_F(GuardTest, LocklessMeterTakesTheLockOnceAPlaceWorks)
{
    OwnNoLockPlace nowhere(config.storeFolder(), MeterMutexName);
    const auto startMendAndTry = [&] {
        user32::SetMessageBoxHandler([](const user32::MessageBoxRequest &) { return IDOK; });
        InitializeInstanceGuard();
        std::fprintf(stderr, "brundle: %s\n", describe(resetSettingsUnlessMeterRuns()));
        nowhere.mend();
        const DWORD start = GetTickCount();
        RetryInstanceGuard(start);
        std::fprintf(stderr, "too soon\n");
        RetryInstanceGuard(start + 2 * InstanceGuardRetryInterval);
        std::fprintf(stderr, "brundle: %s\n", describe(resetSettingsUnlessMeterRuns()));
        std::exit(3);
    };
    EXPECT_EXIT(startMendAndTry(), testing::ExitedWithCode(3),
                "no lock against a second running copy can be taken[^\n]*\n"
                "brundle: meterUnknown\ntoo soon\n"
                "[^\n]*: the lock against a second running copy is now held\\.\n"
                "brundle: meterRunning\n");
}

// The retry holds the lock for the meter's life: a start that comes after it is refused.
TEST_F(GuardTest, SecondStartIsRefusedOnceTheLocklessMeterHoldsTheLock)
{
    OwnNoLockPlace nowhere(config.storeFolder(), MeterMutexName);
    testing::internal::CaptureStderr();
    InitializeInstanceGuard();
    nowhere.mend();
    RetryInstanceGuard(GetTickCount() + 2 * InstanceGuardRetryInterval);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("is now held"), std::string::npos) << said;
    EXPECT_EXIT(StartLikeTheProgram(), testing::ExitedWithCode(0),
                "box: Application is already running!");
    FinalizeInstanceGuard();
}

// The mutex is the running copy's until it ends: once it has gone, a new copy starts.
TEST_F(GuardTest, NameIsFreeOnceTheRunningCopyHasEnded)
{
    HANDLE running = CreateMutexA(nullptr, TRUE, "XYZ");
    ASSERT_NE(running, nullptr);
    CloseHandle(running);
    EXPECT_EXIT(StartLikeTheProgram(), testing::ExitedWithCode(3), "started");
}

// At the process's end the guard closes its mutex through the handle table, which must still be
// there: a close through a table already destroyed fails with ERROR_INVALID_HANDLE. Registered
// before the guard starts, the check runs after everything the guard and the table registered.
void CheckTheGuardsCloseAtExit()
{
    if (GetLastError() == static_cast<DWORD>(ERROR_INVALID_HANDLE)) {
        std::fprintf(stderr, "the guard's close found no handle table\n");
        std::_Exit(4);
    }
}

TEST_F(GuardTest, ClosesItsMutexAtTheEndBeforeTheHandleTableGoes)
{
    const auto startAndEnd = [] {
        std::atexit(CheckTheGuardsCloseAtExit);
        InitializeInstanceGuard();
        SetLastError(ERROR_SUCCESS);
        std::exit(3);
    };
    EXPECT_EXIT(startAndEnd(), testing::ExitedWithCode(3), "");
}

// Brundle looks at the guard's own mutex: while the guard holds it, Brundle sees the meter and
// resets nothing; once the guard has ended, it resets.
TEST_F(GuardTest, BrundleSeesTheRunningMeterByItsMutex)
{
    InitializeInstanceGuard();
    EXPECT_EQ(resetSettingsUnlessMeterRuns(), ResetResult::meterRunning);
    FinalizeInstanceGuard();
    EXPECT_EQ(resetSettingsUnlessMeterRuns(), ResetResult::done);
}

} // namespace
