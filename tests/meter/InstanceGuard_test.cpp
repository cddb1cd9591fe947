#include "meter/InstanceGuard.h"

#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"
#include "platform/win/user32/messagebox.h"
#include "platform/win/winerror.h"
#include "reset/SettingsReset.h"
#include "tests/support/config_home.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A settings store of the test's own, beside which the mutex lives, so that no meter the user
// runs takes part.
struct GuardTest : testing::Test
{
    GuardTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    ScopedConfigHome config;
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

// Brundle keeps its own copy of the meter's mutex name: while the guard holds the mutex, Brundle
// sees the meter and resets nothing; once the guard has ended, it resets.
TEST_F(GuardTest, BrundleSeesTheRunningMeterByItsMutex)
{
    InitializeInstanceGuard();
    EXPECT_EQ(resetSettingsUnlessMeterRuns(), ResetResult::meterRunning);
    FinalizeInstanceGuard();
    EXPECT_EQ(resetSettingsUnlessMeterRuns(), ResetResult::done);
}

} // namespace
