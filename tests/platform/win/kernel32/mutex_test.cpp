#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

constexpr const char *holderVariable = "TARVOLIN_MUTEX_HOLDER_FD";

// A private runtime folder of the test's own, which a spawned holder inherits.
class MutexTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tarvolin-mutex-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        const char *old = std::getenv("XDG_RUNTIME_DIR");
        if (old != nullptr)
            oldRuntime_ = old;
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override
    {
        if (oldRuntime_)
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(folder_);
    }

    std::string folder_;
    std::optional<std::string> oldRuntime_;
};

// Starts this test program again as a process that creates the mutex, says so through a pipe
// and then waits to be killed.
pid_t spawnHolder()
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    ::setenv(holderVariable, std::to_string(ends[1]).c_str(), 1);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=NamedMutexHolder.HoldsUntilKilled";
    char *argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0)
        pid = -1;
    ::unsetenv(holderVariable);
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
    const pid_t holder = spawnHolder();
    ASSERT_GT(holder, 0);

    SetLastError(ERROR_SUCCESS);
    HANDLE seen = CreateMutexA(nullptr, TRUE, "XYZ");
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // We were not made owner of a mutex held elsewhere.
    EXPECT_FALSE(ReleaseMutex(seen));
    EXPECT_TRUE(CloseHandle(seen));

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(status));

    SetLastError(ERROR_ALREADY_EXISTS);
    HANDLE own = CreateMutexA(nullptr, TRUE, "XYZ");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(ReleaseMutex(own));
    EXPECT_TRUE(CloseHandle(own));
}

TEST_F(MutexTest, SameNameInOneProcessIsOneMutexUntilItsHandlesClose)
{
    HANDLE first = CreateMutexA(nullptr, TRUE, "Global\\one/../name");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // The name, slashes and all, stays one file inside the runtime folder.
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/mutex-Global%5Cone%2F..%2Fname"));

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

// A runtime folder the user cannot rely on (missing, open to others, not a folder) would give
// each start a lock of its own; the name then lives in the user's own folder, as without one.
TEST_F(MutexTest, AnUnusableRuntimeFolderFallsBackToTheUsersOwn)
{
    const std::string own = "/tmp/tarvolin-" + std::to_string(::getuid());
    const std::string name = "fallback-" + std::to_string(::getpid());
    const std::string shared = folder_ + "/shared";
    const std::string file = folder_ + "/file";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    std::ofstream{file};
    for (const std::string &runtime : {folder_ + "/missing", shared, file}) {
        SCOPED_TRACE(runtime);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
        ASSERT_NE(mutex, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(std::filesystem::exists(own + "/mutex-" + name));
        EXPECT_FALSE(std::filesystem::exists(runtime + "/mutex-" + name));
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_TRUE(CloseHandle(mutex));
        std::filesystem::remove(own + "/mutex-" + name);
    }
}
