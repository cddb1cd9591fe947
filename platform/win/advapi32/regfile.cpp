#include "platform/win/advapi32/regfile.h"

#include "platform/win/winerror.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace advapi32 {

namespace {

constexpr std::string_view storeFileName = "registry";
constexpr std::string_view lockFileName = "registry.lock";
constexpr std::string_view tempFilePrefix = ".registry-";
constexpr std::string_view asideFilePrefix = "registry.corrupt-";
constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;
constexpr int maxAsideAttempts = 1000;
// Far above any settings a program keeps; a larger file is taken as damaged, not read into
// memory.
constexpr off_t largestStoreBytes = off_t{32} << 20;
// A file changed in place within this time of its last change could keep its size and time
// stamp (file times are as coarse as the kernel's tick), so it is compared byte by byte.
constexpr std::int64_t racyNanoseconds = 2'000'000'000;
// A writer holds the lock for milliseconds; one that holds it longer than this is stuck or
// hostile, and a call goes on without the store rather than hang its program.
constexpr std::chrono::milliseconds lockWait{2000};

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, so that a failing close (a lost write on some file systems) is seen.
    bool close()
    {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string homeFolder()
{
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

enum class LockOutcome
{
    locked,
    // Held by another process for longer than a call may wait.
    busy,
    failed
};

// Set once a wait for the lock has run out, until a call gets it again: a start or a close
// makes dozens of calls, and only the first of them waits.
std::atomic<bool> storeBusy{false};
std::atomic<bool> busyReported{false};
// Set once a failed write has been reported, until a write succeeds: a close makes dozens of
// writes, and the user needs to hear once that they were lost.
std::atomic<bool> writeFailureReported{false};

void reportBusyStore(const std::string &folder)
{
    if (busyReported.exchange(true))
        return;
    std::fprintf(stderr,
                 "%s: the settings store %s/%s is held by another process; going on without "
                 "waiting for it: settings read as last saved, and changes are not saved while "
                 "it is held.\n",
                 program_invocation_short_name, folder.c_str(), std::string(storeFileName).c_str());
}

// Says on stderr that the store could not be written and why; the program's call itself only
// fails, as a registry call does.
void reportUnwritableStore(const std::string &folder, const std::string &reason)
{
    if (writeFailureReported.exchange(true))
        return;
    const std::string store = (folder.empty() ? std::string("$XDG_CONFIG_HOME/tarvolin") : folder) +
                              '/' + std::string(storeFileName);
    std::fprintf(stderr,
                 "%s: the settings store %s cannot be written (%s); changed settings are not "
                 "saved, and the store keeps what it held.\n",
                 program_invocation_short_name, store.c_str(), reason.c_str());
}

// One call's wait for the lock. A blocked flock is woken by the kernel as soon as the lock is
// free, where a poll could lose to other processes taking it again and again; it runs on a
// thread of its own so that the call can stop waiting. The thread waits on a duplicate of the
// call's descriptor, so a lock it takes is the call's; a call that has stopped waiting leaves
// the thread to drop the lock again once it gets it.
struct LockWait
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool taken = false;
    bool abandoned = false;
    // The thread has returned from its flock, dropped what it got if its call had stopped
    // waiting, and closed its duplicate.
    bool ended = false;
    int error = 0;
    // The thread's duplicate, open until ended.
    FileDescriptor fd{-1};
};

// The waits that their calls gave up on and whose threads still wait for the lock. Once the
// other process lets the lock go, such a thread takes it for a moment before it drops it; a call
// that meets the lock held then must not take it for the other process's.
std::mutex givenUpMutex;
std::vector<std::shared_ptr<LockWait>> givenUpWaits;

// Sets error to the reason when the outcome is failed.
LockOutcome waitForLock(int fd, int &error)
{
    auto wait = std::make_shared<LockWait>();
    wait->fd = FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!wait->fd.valid()) {
        error = errno;
        return LockOutcome::failed;
    }
    try {
        std::thread([wait] {
            int result = 0;
            while ((result = ::flock(wait->fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
            }
            std::lock_guard guard(wait->mutex);
            if (!wait->abandoned) {
                wait->done = true;
                wait->taken = result == 0;
                wait->error = result == 0 ? 0 : errno;
            } else if (result == 0) {
                ::flock(wait->fd.get(), LOCK_UN);
            }
            // A lock the call took stays with the call's own descriptor until the call ends.
            wait->fd = FileDescriptor(-1);
            wait->ended = true;
            wait->finished.notify_all();
        }).detach();
    } catch (const std::system_error &failure) {
        error = failure.code().value();
        return LockOutcome::failed;
    }
    {
        std::unique_lock guard(wait->mutex);
        if (wait->finished.wait_for(guard, lockWait, [&] { return wait->done; })) {
            error = wait->error;
            return wait->taken ? LockOutcome::locked : LockOutcome::failed;
        }
        wait->abandoned = true;
    }
    std::lock_guard guard(givenUpMutex);
    givenUpWaits.push_back(std::move(wait));
    return LockOutcome::busy;
}

// Makes the given-up waits that hold the lock, or would take it now, let it go; true when one
// did. Asked on a wait's own descriptor, a lock that is free or is that wait's own is granted
// at once; its thread's flock then returns at once too, and the thread drops the lock, which
// belongs to the descriptor, not to whoever asked for it.
bool releaseGivenUpWaits()
{
    std::lock_guard listGuard(givenUpMutex);
    bool released = false;
    for (auto at = givenUpWaits.begin(); at != givenUpWaits.end();) {
        LockWait &wait = **at;
        std::unique_lock guard(wait.mutex);
        if (wait.ended) {
            // It may have dropped the lock just now.
            at = givenUpWaits.erase(at);
            released = true;
            continue;
        }
        if (::flock(wait.fd.get(), LOCK_EX | LOCK_NB) != 0) {
            // Still held by the other process.
            ++at;
            continue;
        }
        // Bounded all the same: a thread queued behind a third process's wait is woken only
        // when that process runs.
        if (wait.finished.wait_for(guard, lockWait, [&] { return wait.ended; })) {
            at = givenUpWaits.erase(at);
            released = true;
        } else {
            ::flock(wait.fd.get(), LOCK_UN);
            ++at;
        }
    }
    return released;
}

// Sets error to the reason when the outcome is failed.
LockOutcome lockExclusively(int fd, const std::string &folder, int &error)
{
    LockOutcome outcome = LockOutcome::locked;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        outcome = errno == EWOULDBLOCK ? LockOutcome::busy : LockOutcome::failed;
        error = errno;
        if (outcome == LockOutcome::busy && releaseGivenUpWaits()) {
            outcome = LockOutcome::locked;
            continue;
        }
        break;
    }
    // Held by another process: wait, unless an earlier call has waited in vain already.
    if (outcome == LockOutcome::busy && !storeBusy)
        outcome = waitForLock(fd, error);
    if (outcome == LockOutcome::locked) {
        storeBusy = false;
    } else if (outcome == LockOutcome::busy) {
        storeBusy = true;
        reportBusyStore(folder);
    }
    return outcome;
}

// Reads the file to its end, refusing one that grows beyond the largest store.
bool readWhole(int fd, std::string &out)
{
    char chunk[16384];
    for (;;) {
        if (out.size() > static_cast<std::size_t>(largestStoreBytes))
            return false;
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        out.append(chunk, static_cast<std::size_t>(got));
    }
}

bool writeWhole(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Moves a damaged store file to a name of its own, never over an earlier one.
bool setAside(const std::string &folder)
{
    std::string from = folder + '/' + std::string(storeFileName);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "unknown-time";
    if (localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
    std::string base = folder + '/' + std::string(asideFilePrefix) + stamp;
    for (int attempt = 0; attempt < maxAsideAttempts; ++attempt) {
        std::string to = attempt == 0 ? base : base + '-' + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // The file system cannot refuse to replace; a name of the same second is rare.
            struct stat status
            {
            };
            if (::lstat(to.c_str(), &status) == 0)
                continue;
            return ::rename(from.c_str(), to.c_str()) == 0;
        }
        return false;
    }
    return false;
}

// Temporary files left by a writer that died; only called while holding the lock, when no
// other writer can be half-way.
void removeStaleTempFiles(const std::string &folder)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent *entry = ::readdir(dir)) {
        if (std::string_view(entry->d_name).starts_with(tempFilePrefix))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Returns 0, or the error of the step that failed; the old file is then left as it was.
int replaceStoreFile(const std::string &folder, std::string_view text)
{
    removeStaleTempFiles(folder);
    std::string tempPath = folder + '/' + std::string(tempFilePrefix) + "XXXXXX";
    FileDescriptor temp(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (!temp.valid())
        return errno;
    int error = 0;
    if (::fchmod(temp.get(), fileMode) != 0 || !writeWhole(temp.get(), text) ||
        ::fsync(temp.get()) != 0)
        error = errno;
    if (!temp.close() && error == 0)
        error = errno;
    std::string storePath = folder + '/' + std::string(storeFileName);
    if (error == 0 && ::rename(tempPath.c_str(), storePath.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(tempPath.c_str());
        return error;
    }
    // The rename is durable only once the folder is synced; a folder that cannot be synced
    // still holds a complete file.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return 0;
}

// What identifies one version of the store file: a writer always makes a new file, and one who
// edits it in place changes its size or times.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    explicit FileIdentity(const struct stat &status)
        : device(status.st_dev), inode(status.st_ino), size(status.st_size),
          modified(status.st_mtim), changed(status.st_ctim)
    {
    }

    bool operator==(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::int64_t nanoseconds(const timespec &time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The tree of the store file as last read or written by this process, so that an unchanged
// file is not parsed again. The open descriptor keeps the file's inode from being reused for
// another file while the copy is held.
struct StoreCopy
{
    std::string folder;
    FileDescriptor file{-1};
    FileIdentity identity{{}};
    std::string text;
    RegistryTree tree;
    // The file is old enough that a change in place would have changed its time stamp.
    bool settled = false;
};

std::mutex storeCopyMutex;
std::optional<StoreCopy> storeCopy;

bool settledAt(const FileIdentity &identity)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now) - nanoseconds(identity.modified) > racyNanoseconds;
}

// The store file opened for reading, or an invalid descriptor with errno set. A pipe, device or
// folder in its place is opened without waiting and refused, and so is a file too large to be
// a store.
FileDescriptor openStoreFile(const std::string &path, struct stat &status)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        return file;
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > largestStoreBytes) {
        errno = EINVAL;
        return FileDescriptor(-1);
    }
    return file;
}

// Loads the store into the copy, reusing the copy while the file is the one it was read from.
// Returns the tree, or nullptr when the file is missing or damaged; asideError is set when a
// damaged file could not be moved aside (to the error, or EAGAIN without the lock), so that no
// write destroys it.
RegistryTree *loadStore(const std::string &folder, bool locked, int &asideError)
{
    std::string path = folder + '/' + std::string(storeFileName);
    asideError = 0;
    struct stat status
    {
    };
    FileDescriptor file = openStoreFile(path, status);
    if (!file.valid() && errno == ENOENT) {
        storeCopy.reset();
        return nullptr;
    }
    if (file.valid()) {
        const FileIdentity identity(status);
        const bool same =
            storeCopy && storeCopy->folder == folder && storeCopy->identity == identity;
        if (same && storeCopy->settled)
            return &storeCopy->tree;
        std::string text;
        if (readWhole(file.get(), text)) {
            const bool settled = settledAt(identity);
            if (same && text == storeCopy->text) {
                storeCopy->settled = settled;
                return &storeCopy->tree;
            }
            storeCopy.reset();
            if (auto parsed = parseRegistry(text)) {
                storeCopy.emplace();
                storeCopy->folder = folder;
                storeCopy->file = std::move(file);
                storeCopy->identity = identity;
                storeCopy->text = std::move(text);
                storeCopy->tree = std::move(*parsed);
                storeCopy->settled = settled;
                return &storeCopy->tree;
            }
        }
    }
    storeCopy.reset();
    if (!locked)
        asideError = EAGAIN;
    else if (!setAside(folder))
        asideError = errno;
    return nullptr;
}

// Keeps the tree just written as the copy of the new file.
void keepWritten(const std::string &folder, std::string text, RegistryTree tree)
{
    storeCopy.reset();
    struct stat status
    {
    };
    FileDescriptor file = openStoreFile(folder + '/' + std::string(storeFileName), status);
    if (!file.valid())
        return;
    storeCopy.emplace();
    storeCopy->folder = folder;
    storeCopy->file = std::move(file);
    storeCopy->identity = FileIdentity(status);
    storeCopy->text = std::move(text);
    storeCopy->tree = std::move(tree);
    storeCopy->settled = false;
}

} // namespace

bool makePrivateFolders(const std::string &path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        if (::mkdir(level.c_str(), folderMode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::string registryFolder()
{
    std::string base;
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    // XDG base folders must be absolute; a relative one is ignored.
    if (configHome && configHome[0] == '/') {
        base = configHome;
    } else {
        base = homeFolder();
        if (base.empty())
            return {};
        base += "/.config";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/tarvolin";
}

LONG accessRegistry(const std::function<LONG(RegistryTree &tree, bool &changed)> &operation)
{
    std::string folder = registryFolder();
    struct stat status
    {
    };
    if (folder.empty() || (::stat(folder.c_str(), &status) != 0 && errno == ENOENT)) {
        // No store yet: reading needs none, and only a change creates it.
        RegistryTree empty;
        bool changed = false;
        LONG result = operation(empty, changed);
        if (!changed)
            return result;
        if (folder.empty()) {
            reportUnwritableStore(folder, "neither XDG_CONFIG_HOME nor a home folder is set");
            return ERROR_CANTWRITE;
        }
        if (!makePrivateFolders(folder)) {
            reportUnwritableStore(folder, std::strerror(errno));
            return ERROR_CANTWRITE;
        }
    }

    // The lock file is never a link: one could make us create a file anywhere.
    std::string lockPath = folder + '/' + std::string(lockFileName);
    FileDescriptor lock(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, fileMode));
    // Why the store cannot be written without its lock; reads go on regardless.
    std::string lockFailure;
    LockOutcome outcome = LockOutcome::failed;
    struct stat lockStatus
    {
    };
    if (!lock.valid() || ::fstat(lock.get(), &lockStatus) != 0) {
        lockFailure = std::string("its lock file cannot be opened: ") + std::strerror(errno);
    } else if (!S_ISREG(lockStatus.st_mode)) {
        lockFailure = "its lock file is not a plain file";
    } else {
        int error = 0;
        outcome = lockExclusively(lock.get(), folder, error);
        if (outcome == LockOutcome::failed)
            lockFailure = std::string("its lock cannot be taken: ") + std::strerror(error);
    }
    const bool locked = outcome == LockOutcome::locked;

    std::lock_guard guard(storeCopyMutex);
    int asideError = 0;
    RegistryTree empty;
    RegistryTree *loaded = loadStore(folder, locked, asideError);
    RegistryTree &tree = loaded ? *loaded : empty;
    bool changed = false;
    LONG result;
    try {
        result = operation(tree, changed);
    } catch (...) {
        storeCopy.reset();
        throw;
    }
    if (!changed)
        return result;
    std::string text = serializeRegistry(tree);
    // The copy now differs from the file until the write succeeds.
    RegistryTree written = std::move(tree);
    storeCopy.reset();
    if (outcome == LockOutcome::busy)
        return ERROR_LOCK_VIOLATION;
    if (!locked) {
        reportUnwritableStore(folder, lockFailure);
        return ERROR_CANTWRITE;
    }
    if (asideError != 0) {
        reportUnwritableStore(folder, std::string("its damaged file cannot be moved aside: ") +
                                          std::strerror(asideError));
        return ERROR_CANTWRITE;
    }
    if (const int error = replaceStoreFile(folder, text); error != 0) {
        reportUnwritableStore(folder, std::strerror(error));
        return ERROR_CANTWRITE;
    }
    writeFailureReported = false;
    keepWritten(folder, std::move(text), std::move(written));
    return result;
}

} // namespace advapi32
