#include "meter/InstanceGuard.h"

#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"
#include "platform/win/user32/messagebox.h"
#include "platform/win/winerror.h"
#include "reset/SettingsReset.h"
#include "tests/support/config_home.h"
#include "tests/support/no_lock_place.h"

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

// Where no lock can be had, the meter starts all the same, and says so in one line that names
// the places it tried.
TEST_F(GuardTest, StartsWithALineOnStderrWhereNoLockCanBeHad)
{
    if (!canBecomeAnotherUser())
        GTEST_SKIP()
            << "only root can start the guard as another user, whose lock places it plants";
    constexpr uid_t user = 64720;
    NoLockPlace nowhere(config.storeFolder(), MeterMutexName, user);
    giveToUser(config.root(), user);
    const auto startAsTheUser = [] {
        if (!becomeUser(user))
            std::exit(2);
        StartLikeTheProgram();
    };
    // The process that runs the case has a settings folder of its own.
    const std::string line = ": no lock against a second running copy can be taken \\([^\n]*"
                             "/tarvolin/mutex-XYZ: it is a link, which is never followed; " +
                             kernel32::privateLockFolder(user) +
                             ": it is not a private folder[^\n]*\\); starting all the same\\."
                             "\n.*started";
    EXPECT_EXIT(startAsTheUser(), testing::ExitedWithCode(3), line);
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
