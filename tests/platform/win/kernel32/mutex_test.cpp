#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"
#include "platform/win/kernel32/namedlock.h"
#include "tests/support/config_home.h"
#include "tests/support/other_user.h"
#include "tests/support/private_lock_base.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/fs.h>
#include <memory>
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

// A settings store of the test's own, where the names live, private lock folders below a base
// of the test's own, and two private runtime folders, which a start may or may not be given;
// spawned holders inherit the store.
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
    ScopedPrivateLockBase lockBase;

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

// Starts the holder program, given runtime as its runtime folder (none when empty) and this
// process's store and private lock base, and waits until it holds the name; -1 when it does not.
pid_t spawnHolder(const std::string &runtime)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    std::vector<std::string> variables;
    for (char **variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with("XDG_RUNTIME_DIR="))
            variables.emplace_back(*variable);
    }
    if (!runtime.empty())
        variables.push_back("XDG_RUNTIME_DIR=" + runtime);
    std::vector<char *> environment;
    for (std::string &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    // The write end is the holder's descriptor 3.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    std::string program = NAMED_MUTEX_HOLDER;
    std::string ready = "3";
    std::string base = kernel32::privateLockFolder();
    base = base.substr(0, base.rfind('/'));
    char *argv[] = {program.data(), ready.data(), base.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment.data()) != 0)
        pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // The machine may be busy: give the holder plenty of time to start.
    pollfd readable{ends[0], POLLIN, 0};
    char byte = 0;
    if (pid > 0 && (::poll(&readable, 1, 60000) != 1 || ::read(ends[0], &byte, 1) != 1)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ::close(ends[0]);
    return pid;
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
            // A mode binds every user but root, whom only the immutable flag stops.
            ::chmod(lock.c_str(), 0444);
            if (::geteuid() != 0)
                break;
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
    // The case that may not be made here comes last, so that every other case has run when the
    // test skips for it.
    std::string notRun;
    for (StorePlace place : {StorePlace::linkToAFile, StorePlace::danglingLink, StorePlace::folder,
                             StorePlace::noStoreFolder, StorePlace::readOnlyFile}) {
        SCOPED_TRACE(describe(place));
        ScopedConfigHome caseHome;
        TempFolder outside;
        StorePlaceMaker maker(caseHome, outside.path());
        const std::string cannot = maker.make(place);
        if (!cannot.empty()) {
            notRun = std::string("the case \"") + describe(place) + "\" cannot be made: " + cannot;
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
    if (!notRun.empty())
        GTEST_SKIP() << notRun;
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
// when it is a link, open to others or a file. With the store's place unusable
// too, no lock can be had: the creation fails and says why of each place, naming a link a link.
// The user's file there is gone once the name is released.
TEST_F(MutexTest, PrivateFolderServesOnlyAsTheUsersOwn)
{
    enum class Planted
    {
        nothing,
        link,
        openToOthers,
        file,
    };
    struct Case
    {
        const char *name;
        Planted planted;
        const char *reason; // nullptr where the name is taken
    };
    const Case cases[] = {
        {"nothing there", Planted::nothing, nullptr},
        {"a link to a folder of the user's", Planted::link,
         ": it is a link, which is never followed"},
        {"the user's folder open to others", Planted::openToOthers,
         ": it is not a private folder of this user's"},
        {"a file", Planted::file, ": it is not a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfigHome caseHome;
        TempFolder outside;
        StorePlaceMaker maker(caseHome, outside.path());
        ASSERT_EQ(maker.make(StorePlace::linkToAFile), "");
        const std::filesystem::path folder = kernel32::privateLockFolder();
        ScopedPath planted(folder);
        switch (c.planted) {
        case Planted::nothing:
            break;
        case Planted::link:
            std::filesystem::create_directory(outside.path() / "users");
            ::chmod((outside.path() / "users").c_str(), 0700);
            std::filesystem::create_directory_symlink(outside.path() / "users", folder);
            break;
        case Planted::openToOthers:
            std::filesystem::create_directory(folder);
            ::chmod(folder.c_str(), 0777);
            break;
        case Planted::file:
            std::ofstream{folder};
            break;
        }
        HANDLE handle = CreateMutexA(nullptr, TRUE, "XYZ");
        const DWORD error = GetLastError();
        const std::string failure = kernel32::namedMutexFailure();
        if (c.reason == nullptr) {
            ASSERT_NE(handle, nullptr) << failure;
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
            EXPECT_EQ(failure, "") << "no failure told after a success";
            struct stat status
            {
            };
            ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_EQ(status.st_uid, ::geteuid());
            EXPECT_EQ(status.st_mode & 07777, 0700U);
            CloseHandle(handle);
            EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the released name leaves no file";
        } else {
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
            EXPECT_NE(failure.find((caseHome.storeFolder() / "mutex-XYZ").string() +
                                   ": it is a link, which is never followed"),
                      std::string::npos)
                << failure;
            EXPECT_NE(failure.find(folder.string() + c.reason), std::string::npos) << failure;
        }
    }
}

// Another user could have made the private folder first, to see or steal the locks: it is not
// used, even by root.
TEST_F(MutexTest, PrivateFolderOfAnotherUserIsNotUsed)
{
    if (!canBecomeAnotherUser())
        GTEST_SKIP() << "only root can give a folder to another user";
    TempFolder outside;
    StorePlaceMaker maker(home, outside.path());
    ASSERT_EQ(maker.make(StorePlace::linkToAFile), "");
    const std::filesystem::path folder = kernel32::privateLockFolder();
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    ::chown(folder.c_str(), 64701, 64701);
    EXPECT_EQ(CreateMutexA(nullptr, TRUE, "XYZ"), nullptr);
    EXPECT_NE(kernel32::namedMutexFailure().find(folder.string() +
                                                 ": it is not a private folder of this user's"),
              std::string::npos)
        << kernel32::namedMutexFailure();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A cleaning of the temporary folder holds the private folder while it empties it: that place
// is then not used. Where the store's place serves, the name is held there alone; where it does
// not either, the creation fails and says why.
TEST_F(MutexTest, PrivateFolderThatCannotBeHeldIsNotUsed)
{
    const std::filesystem::path folder = kernel32::privateLockFolder();
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    const int cleaning = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(cleaning, LOCK_EX | LOCK_NB), 0);

    HANDLE beside = CreateMutexA(nullptr, TRUE, "XYZ");
    EXPECT_NE(beside, nullptr) << kernel32::namedMutexFailure();
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing is made in a folder not held";
    if (beside != nullptr)
        CloseHandle(beside);
    std::filesystem::remove(home.storeFolder() / "mutex-XYZ");

    TempFolder outside;
    StorePlaceMaker maker(home, outside.path());
    ASSERT_EQ(maker.make(StorePlace::linkToAFile), "");
    EXPECT_EQ(CreateMutexA(nullptr, TRUE, "XYZ"), nullptr);
    EXPECT_NE(
        kernel32::namedMutexFailure().find(folder.string() + ": it is held by another program"),
        std::string::npos)
        << kernel32::namedMutexFailure();
    ::close(cleaning);
}

// A settings folder that takes no new file is named so, not by what the read-only retry met
// (no file there), and the failure told is gone once a later creation succeeds.
TEST_F(MutexTest, FailureNamesTheFirstCauseAndGoesWithASuccess)
{
    const std::filesystem::path store = home.storeFolder();
    std::filesystem::create_directories(store);
    // A mode binds every user but root, whom only the immutable flag stops.
    ::chmod(store.c_str(), 0555);
    std::optional<ImmutableFile> immutable;
    if (::geteuid() == 0) {
        immutable.emplace(store);
        if (!immutable->made())
            GTEST_SKIP() << "root ignores modes, and this file system or process cannot make a "
                            "folder immutable";
    }
    const std::filesystem::path folder = kernel32::privateLockFolder();
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0777);

    EXPECT_EQ(CreateMutexA(nullptr, TRUE, "XYZ"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    const std::string failure = kernel32::namedMutexFailure();
    const int cause = ::geteuid() == 0 ? EPERM : EACCES;
    EXPECT_NE(failure.find((store / "mutex-XYZ").string() + ": " + std::strerror(cause)),
              std::string::npos)
        << failure;

    ::chmod(folder.c_str(), 0700);
    HANDLE taken = CreateMutexA(nullptr, TRUE, "XYZ");
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(kernel32::namedMutexFailure(), "");
    if (taken != nullptr)
        CloseHandle(taken);
    immutable.reset();
    ::chmod(store.c_str(), 0700);
}

// Every user who can read the store's folder can open the lock file beside it for reading, and
// so meets the one lock: it is made 0644 whatever the umask, and a file of the user's left with
// another mode by an older start is given it.
TEST_F(MutexTest, LockFileBesideTheStoreCanBeReadByAll)
{
    const std::filesystem::path lock = home.storeFolder() / "mutex-XYZ";
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "left 0600 by an older start" : "made afresh under umask 077");
        std::filesystem::create_directories(home.storeFolder());
        if (older) {
            std::ofstream{lock};
            ::chmod(lock.c_str(), 0600);
        }
        const mode_t previous = ::umask(077);
        HANDLE handle = CreateMutexA(nullptr, TRUE, "XYZ");
        ::umask(previous);
        ASSERT_NE(handle, nullptr) << kernel32::namedMutexFailure();
        struct stat status
        {
        };
        ASSERT_EQ(::stat(lock.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644U);
        CloseHandle(handle);
        std::filesystem::remove(lock);
    }
}
