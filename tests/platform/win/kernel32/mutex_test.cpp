#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"
#include "platform/win/kernel32/namedlock.h"
#include "tests/support/config_home.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/fs.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr const char *holderVariable = "TARVOLIN_MUTEX_HOLDER_FD";
// For a start as another user: the user's number, and the descriptor that takes its report.
constexpr const char *otherUserVariable = "TARVOLIN_MUTEX_OTHER_USER";
constexpr const char *reportVariable = "TARVOLIN_MUTEX_REPORT_FD";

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

// Starts one test of this program again in a process of its own, given runtime as its runtime
// folder (none when empty), the extra variables, and the pipe's write end in fdVariable; the
// read end goes to readEnd.
pid_t spawnSelf(const std::string &runtime, const std::string &test, const char *fdVariable,
                const std::vector<std::string> &extra, int &readEnd)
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
    variables.insert(variables.end(), extra.begin(), extra.end());
    variables.push_back(std::string(fdVariable) + "=" + std::to_string(ends[1]));
    std::vector<char *> environment;
    for (std::string &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=" + test;
    char *argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environment.data()) != 0)
        pid = -1;
    ::close(ends[1]);
    readEnd = ends[0];
    return pid;
}

// A process of this test program that creates the mutex, says so through a pipe and then waits
// to be killed. It is given runtime as its runtime folder (none when empty).
pid_t spawnHolder(const std::string &runtime)
{
    int readEnd = -1;
    pid_t pid =
        spawnSelf(runtime, "NamedMutexHolder.HoldsUntilKilled", holderVariable, {}, readEnd);
    // The machine may be busy: give the holder plenty of time to start.
    pollfd ready{readEnd, POLLIN, 0};
    char byte = 0;
    if (pid > 0 && (::poll(&ready, 1, 60000) != 1 || ::read(readEnd, &byte, 1) != 1)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ::close(readEnd);
    return pid;
}

// What a start as another user found: its CreateMutexA's handle and error, the failure's text,
// and whether the private folder held a file once the handle was closed.
struct OtherUserReport
{
    bool created = false;
    DWORD error = 0;
    std::string failure;
    bool fileLeft = false;
};

// Creates and closes the mutex as the user uid, in a process of its own.
std::optional<OtherUserReport> createAsUser(uid_t uid)
{
    int readEnd = -1;
    const pid_t pid =
        spawnSelf("", "NamedMutexAsOtherUser.CreatesAndCloses", reportVariable,
                  {std::string(otherUserVariable) + "=" + std::to_string(uid)}, readEnd);
    if (pid <= 0)
        return std::nullopt;
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(readEnd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(readEnd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // "<created> <error> <file left>\n<failure>"
    OtherUserReport report;
    int created = 0;
    int left = 0;
    unsigned long error = 0;
    int consumed = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%d %lu %d\n%n", &created, &error, &left, &consumed) != 3)
        return std::nullopt;
    report.created = created != 0;
    report.error = static_cast<DWORD>(error);
    report.fileLeft = left != 0;
    report.failure = text.substr(static_cast<std::size_t>(consumed));
    return report;
}

// Kills the holder, then takes and releases the name where the store lets this process take
// it, so that the file the holder leaves in the private folder goes too.
void killHolder(pid_t holder)
{
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(status));
    const DWORD error = GetLastError();
    if (HANDLE sweep = CreateMutexA(nullptr, FALSE, "XYZ"))
        CloseHandle(sweep);
    SetLastError(error);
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

// Runs only inside the process that createAsUser starts: becomes the user, creates the mutex,
// closes it, and reports.
TEST(NamedMutexAsOtherUser, CreatesAndCloses)
{
    const char *user = std::getenv(otherUserVariable);
    const char *fd = std::getenv(reportVariable);
    if (user == nullptr || fd == nullptr)
        GTEST_SKIP() << "runs only as the other user's process of the named mutex tests";
    const uid_t uid = static_cast<uid_t>(std::atol(user));
    ASSERT_TRUE(becomeUser(uid));
    HANDLE handle = CreateMutexA(nullptr, TRUE, "XYZ");
    const DWORD error = GetLastError();
    const std::string failure = kernel32::namedMutexFailure();
    if (handle != nullptr)
        CloseHandle(handle);
    std::error_code ignored;
    const std::filesystem::path folder = kernel32::privateLockFolder(uid);
    const bool fileLeft = std::filesystem::is_directory(folder, ignored) &&
                          !std::filesystem::is_empty(folder, ignored);
    const std::string report = std::to_string(handle != nullptr ? 1 : 0) + " " +
                               std::to_string(error) + " " + std::to_string(fileLeft ? 1 : 0) +
                               "\n" + failure;
    const int out = std::atoi(fd);
    ASSERT_EQ(::write(out, report.data(), report.size()), static_cast<ssize_t>(report.size()));
    ::close(out);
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

namespace {

// What lies at the place of the lock beside the settings store.
enum class StorePlace
{
    usable,
    linkToAFile,   // one could make us create or lock a file anywhere
    danglingLink,  // the same, to a file that is not there yet
    folder,        // left by hand or by another program
    readOnlyFile,  // a lock file that can be opened for reading alone
    noStoreFolder, // the settings folder cannot be made
};

const char *describe(StorePlace place)
{
    switch (place) {
    case StorePlace::usable:
        return "usable";
    case StorePlace::linkToAFile:
        return "a link to a file";
    case StorePlace::danglingLink:
        return "a link that leads nowhere";
    case StorePlace::folder:
        return "a folder";
    case StorePlace::readOnlyFile:
        return "a file that can only be read";
    case StorePlace::noStoreFolder:
        return "a settings folder that cannot be made";
    }
    return "";
}

// Makes a file immutable, so that nobody, root included, opens it for writing; undone when the
// object goes. False from made() where the file system or the process cannot.
class ImmutableFile
{
public:
    explicit ImmutableFile(const std::filesystem::path &file) : file_(file) { made_ = set(true); }
    ImmutableFile(const ImmutableFile &) = delete;
    ImmutableFile &operator=(const ImmutableFile &) = delete;
    ~ImmutableFile()
    {
        if (made_)
            set(false);
    }
    bool made() const { return made_; }

private:
    bool set(bool on) const
    {
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    std::filesystem::path file_;
    bool made_ = false;
};

// Puts the case's thing at the lock's place beside the store (or makes the store folder
// impossible); the returned object undoes what needs undoing. Empty text where it cannot.
class StorePlaceMaker
{
public:
    StorePlaceMaker(ScopedConfigHome &home, const std::filesystem::path &outside)
        : home_(home), outside_(outside)
    {
    }

    std::string make(StorePlace place)
    {
        const std::filesystem::path lock = home_.storeFolder() / "mutex-XYZ";
        std::filesystem::create_directories(home_.storeFolder());
        switch (place) {
        case StorePlace::usable:
            break;
        case StorePlace::linkToAFile:
            std::ofstream{outside_ / "target"};
            std::filesystem::create_symlink(outside_ / "target", lock);
            break;
        case StorePlace::danglingLink:
            std::filesystem::create_symlink(outside_ / "nowhere", lock);
            break;
        case StorePlace::folder:
            std::filesystem::create_directory(lock);
            break;
        case StorePlace::readOnlyFile:
            std::ofstream{lock};
            immutable_ = std::make_unique<ImmutableFile>(lock);
            if (!immutable_->made())
                return "this file system or process cannot make a file immutable";
            break;
        case StorePlace::noStoreFolder:
            std::ofstream{outside_ / "file"};
            ::setenv("XDG_CONFIG_HOME", (outside_ / "file").c_str(), 1);
            break;
        }
        return {};
    }

private:
    ScopedConfigHome &home_;
    std::filesystem::path outside_;
    std::unique_ptr<ImmutableFile> immutable_;
};

} // namespace

// Where the lock cannot be made beside the settings store, the user's private folder holds it:
// a second process is still turned away, and a link there is not followed. A lock file that
// can only be read is locked where it is.
TEST_F(MutexTest, NameIsSeenWhereTheStoreFolderCannotHoldANewLock)
{
    for (StorePlace place : {StorePlace::linkToAFile, StorePlace::danglingLink, StorePlace::folder,
                             StorePlace::readOnlyFile, StorePlace::noStoreFolder}) {
        SCOPED_TRACE(describe(place));
        ScopedConfigHome caseHome;
        TempFolder outside;
        StorePlaceMaker maker(caseHome, outside.path());
        const std::string cannot = maker.make(place);
        if (!cannot.empty()) {
            std::printf("[  SKIPPED ] the case \"%s\": %s\n", describe(place), cannot.c_str());
            continue;
        }
        const pid_t holder = spawnHolder(session());
        ASSERT_GT(holder, 0);
        HANDLE seen = CreateMutexA(nullptr, TRUE, "XYZ");
        EXPECT_NE(seen, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        if (seen != nullptr)
            CloseHandle(seen);
        EXPECT_FALSE(std::filesystem::exists(outside.path() / "nowhere"))
            << "a link's target is never made";
        EXPECT_EQ(std::filesystem::file_size(outside.path() / "target",
                                             *std::make_unique<std::error_code>()),
                  place == StorePlace::linkToAFile ? 0U : static_cast<std::uintmax_t>(-1));
        if (place == StorePlace::readOnlyFile) {
            const int fd =
                ::open((caseHome.storeFolder() / "mutex-XYZ").c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the holder locks the file itself";
            ::close(fd);
        }
        killHolder(holder);

        HANDLE own = CreateMutexA(nullptr, TRUE, "XYZ");
        EXPECT_NE(own, nullptr) << "once the holder is gone the name is free";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        if (own != nullptr)
            CloseHandle(own);
    }
}

// Two starts that took different roads still meet: the first took the lock beside the store,
// which then became unusable, or the first found it unusable and it was mended since.
TEST_F(MutexTest, StartsThatFoundTheStoreFolderDifferentlyMeet)
{
    struct Case
    {
        StorePlace first;
        StorePlace second;
    };
    for (const Case &c : {Case{StorePlace::usable, StorePlace::linkToAFile},
                          Case{StorePlace::usable, StorePlace::folder},
                          Case{StorePlace::linkToAFile, StorePlace::usable},
                          Case{StorePlace::folder, StorePlace::usable}}) {
        SCOPED_TRACE(std::string(describe(c.first)) + ", then " + describe(c.second));
        ScopedConfigHome caseHome;
        TempFolder outside;
        const std::filesystem::path lock = caseHome.storeFolder() / "mutex-XYZ";
        {
            StorePlaceMaker maker(caseHome, outside.path());
            ASSERT_EQ(maker.make(c.first), "");
        }
        const pid_t holder = spawnHolder(session());
        ASSERT_GT(holder, 0);
        std::filesystem::remove_all(lock);
        StorePlaceMaker maker(caseHome, outside.path());
        ASSERT_EQ(maker.make(c.second), "");
        HANDLE seen = CreateMutexA(nullptr, TRUE, "XYZ");
        EXPECT_NE(seen, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        if (seen != nullptr)
            CloseHandle(seen);
        killHolder(holder);
    }
}

// The private folder serves only as the user's own: made 0700 where it is missing, refused
// when it is a link, another user's, open to others, or a file. With the store's place
// unusable too, no lock can be had: the creation fails and says why of each place. The user's
// file there is gone once the name is released.
TEST_F(MutexTest, PrivateFolderServesOnlyAsTheUsersOwn)
{
    if (!canBecomeAnotherUser())
        GTEST_SKIP()
            << "only root can start a process as another user, whose folder the case plants";
    constexpr uid_t user = 64701;
    enum class Planted
    {
        nothing,
        link,
        anotherUsers,
        openToOthers,
        file,
    };
    struct Case
    {
        const char *name;
        Planted planted;
        bool created;
    };
    const Case cases[] = {
        {"nothing there", Planted::nothing, true},
        {"a link to a folder of the user's", Planted::link, false},
        {"another user's folder", Planted::anotherUsers, false},
        {"the user's folder open to others", Planted::openToOthers, false},
        {"a file", Planted::file, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfigHome caseHome;
        TempFolder outside;
        StorePlaceMaker maker(caseHome, outside.path());
        ASSERT_EQ(maker.make(StorePlace::linkToAFile), "");
        giveToUser(caseHome.root(), user);
        const std::filesystem::path folder = kernel32::privateLockFolder(user);
        ScopedPath planted(folder);
        switch (c.planted) {
        case Planted::nothing:
            break;
        case Planted::link:
            std::filesystem::create_directory(outside.path() / "users");
            ::chmod((outside.path() / "users").c_str(), 0700);
            ::chown((outside.path() / "users").c_str(), user, user);
            std::filesystem::create_directory_symlink(outside.path() / "users", folder);
            break;
        case Planted::anotherUsers:
            std::filesystem::create_directory(folder);
            ::chmod(folder.c_str(), 0700);
            break;
        case Planted::openToOthers:
            std::filesystem::create_directory(folder);
            ::chmod(folder.c_str(), 0777);
            ::chown(folder.c_str(), user, user);
            break;
        case Planted::file:
            std::ofstream{folder};
            break;
        }
        const auto report = createAsUser(user);
        ASSERT_TRUE(report) << "the other user's process did not report";
        EXPECT_EQ(report->created, c.created) << report->failure;
        if (c.created) {
            EXPECT_EQ(report->error, static_cast<DWORD>(ERROR_SUCCESS));
            struct stat status
            {
            };
            ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_EQ(status.st_uid, user);
            EXPECT_EQ(status.st_mode & 07777, 0700U);
            EXPECT_FALSE(report->fileLeft) << "the released name leaves no file behind";
        } else {
            EXPECT_EQ(report->error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
            EXPECT_NE(report->failure.find((caseHome.storeFolder() / "mutex-XYZ").string()),
                      std::string::npos)
                << report->failure;
            EXPECT_NE(report->failure.find(folder.string()), std::string::npos) << report->failure;
        }
    }
}
