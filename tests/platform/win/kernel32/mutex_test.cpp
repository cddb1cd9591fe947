#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"
#include "tests/support/config_home.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr const char *holderVariable = "TARVOLIN_MUTEX_HOLDER_FD";

// A settings store of the test's own, where the names live, and two private runtime folders,
// which a start may or may not be given; spawned holders inherit the store.
class MutexTest : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const std::string &folder : {session(), otherSession()}) {
            std::filesystem::create_directory(folder);
            ::chmod(folder.c_str(), 0700);
        }
        const char *old = std::getenv("XDG_RUNTIME_DIR");
        if (old != nullptr)
            oldRuntime_ = old;
        ::setenv("XDG_RUNTIME_DIR", session().c_str(), 1);
    }
    void TearDown() override
    {
        if (oldRuntime_)
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    std::string session() const { return (runtimes_.path() / "session").string(); }
    std::string otherSession() const { return (runtimes_.path() / "other").string(); }
    std::string missingFolder() const { return (runtimes_.path() / "missing").string(); }

    ScopedConfigHome home;

private:
    TempFolder runtimes_;
    std::optional<std::string> oldRuntime_;
};

// Points XDG_RUNTIME_DIR at folder, or takes it away for an empty one.
void setRuntime(const std::string &folder)
{
    if (folder.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

// Starts this test program again as a process that creates the mutex, says so through a pipe
// and then waits to be killed. It is given runtime as its runtime folder (none when empty).
pid_t spawnHolder(const std::string &runtime)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    std::vector<std::string> variables;
    for (char **variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with("XDG_RUNTIME_DIR="))
            variables.emplace_back(*variable);
    }
    if (!runtime.empty())
        variables.push_back("XDG_RUNTIME_DIR=" + runtime);
    variables.push_back(std::string(holderVariable) + "=" + std::to_string(ends[1]));
    std::vector<char *> environment;
    for (std::string &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=NamedMutexHolder.HoldsUntilKilled";
    char *argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environment.data()) != 0)
        pid = -1;
    ::close(ends[1]);

    // The machine may be busy: give the holder plenty of time to start.
    pollfd ready{ends[0], POLLIN, 0};
    char byte = 0;
    if (pid > 0 && (::poll(&ready, 1, 60000) != 1 || ::read(ends[0], &byte, 1) != 1)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ::close(ends[0]);
    return pid;
}

void killHolder(pid_t holder)
{
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(status));
}

} // namespace

// Runs only inside the holder process that spawnHolder starts.
TEST(NamedMutexHolder, HoldsUntilKilled)
{
    const char *fd = std::getenv(holderVariable);
    if (fd == nullptr)
        GTEST_SKIP() << "runs only as the holder process of the named mutex tests";
    ASSERT_NE(CreateMutexA(nullptr, TRUE, "XYZ"), nullptr);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    const int out = std::atoi(fd);
    ASSERT_EQ(::write(out, "r", 1), 1);
    ::close(out);
    for (;;)
        ::pause();
}

TEST_F(MutexTest, SecondProcessSeesTheNameUntilTheFirstIsKilled)
{
    const pid_t holder = spawnHolder(session());
    ASSERT_GT(holder, 0);

    SetLastError(ERROR_SUCCESS);
    HANDLE seen = CreateMutexA(nullptr, TRUE, "XYZ");
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // We were not made owner of a mutex held elsewhere.
    EXPECT_FALSE(ReleaseMutex(seen));
    EXPECT_TRUE(CloseHandle(seen));

    killHolder(holder);

    SetLastError(ERROR_ALREADY_EXISTS);
    HANDLE own = CreateMutexA(nullptr, TRUE, "XYZ");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(ReleaseMutex(own));
    EXPECT_TRUE(CloseHandle(own));
}

// One user's starts see one another's names whatever runtime folder each was given: a desktop
// session's, none (ssh, cron), one that is not private (su keeps the other user's), another
// session's.
TEST_F(MutexTest, NameIsSeenWhateverRuntimeFolderEitherProcessWasGiven)
{
    struct Case
    {
        const char *name;
        std::string holderRuntime;
        std::string ownRuntime;
    };
    const Case cases[] = {
        {"session, then none", session(), ""},
        {"none, then session", "", session()},
        {"session, then not private", session(), "/proc"},
        {"session, then missing", session(), missingFolder()},
        {"session, then another session", session(), otherSession()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t holder = spawnHolder(c.holderRuntime);
        ASSERT_GT(holder, 0);
        setRuntime(c.ownRuntime);
        HANDLE seen = CreateMutexA(nullptr, TRUE, "XYZ");
        const DWORD error = GetLastError();
        setRuntime(session());
        EXPECT_NE(seen, nullptr);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        if (seen != nullptr)
            CloseHandle(seen);
        killHolder(holder);
    }
}

// Names belong to a settings store: a start with a store of its own (a test's) is not refused
// by a start of the user's own, even in the same runtime folder.
TEST_F(MutexTest, AnotherSettingsStoreHasNamesOfItsOwn)
{
    const pid_t holder = spawnHolder(session());
    ASSERT_GT(holder, 0);
    {
        ScopedConfigHome another;
        HANDLE own = CreateMutexA(nullptr, TRUE, "XYZ");
        EXPECT_NE(own, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        if (own != nullptr)
            CloseHandle(own);
    }
    killHolder(holder);
}

TEST_F(MutexTest, SameNameInOneProcessIsOneMutexUntilItsHandlesClose)
{
    HANDLE first = CreateMutexA(nullptr, TRUE, "Global\\one/../name");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // The name, slashes and all, stays one file inside the store's folder, made for this user
    // alone.
    EXPECT_TRUE(std::filesystem::exists(home.storeFolder() / "mutex-Global%5Cone%2F..%2Fname"));
    struct stat folder
    {
    };
    ASSERT_EQ(::stat(home.storeFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700U);

    HANDLE second = CreateMutexA(nullptr, FALSE, "Global\\one/../name");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    // Another thread may not release what this thread owns.
    BOOL releasedElsewhere = TRUE;
    DWORD errorElsewhere = 0;
    std::thread([&] {
        releasedElsewhere = ReleaseMutex(second);
        errorElsewhere = GetLastError();
    }).join();
    EXPECT_FALSE(releasedElsewhere);
    EXPECT_EQ(errorElsewhere, static_cast<DWORD>(ERROR_NOT_OWNER));

    EXPECT_TRUE(ReleaseMutex(second)); // one object: the owner releases through either handle
    EXPECT_FALSE(ReleaseMutex(first));
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_FALSE(CloseHandle(second));

    HANDLE again = CreateMutexA(nullptr, FALSE, "Global\\one/../name");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(CloseHandle(again));
}

// A store folder that cannot be made fails the creation with the error Windows gives for a path
// that cannot be reached.
TEST_F(MutexTest, StoreFolderThatCannotBeMadeFailsTheCreation)
{
    std::ofstream{home.root() / "file"};
    ::setenv("XDG_CONFIG_HOME", (home.root() / "file").c_str(), 1);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateMutexA(nullptr, TRUE, "XYZ"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}
