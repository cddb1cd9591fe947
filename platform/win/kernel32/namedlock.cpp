#include "platform/win/kernel32/namedlock.h"

#include "platform/win/advapi32/regfile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace kernel32 {

namespace {

constexpr mode_t privateMode = 0700;
// The file beside the store holds nothing, and every user who can read the store's folder must
// be able to open it for reading, so that a start of any of them meets the one lock.
constexpr mode_t sharedLockFileMode = 0644;
constexpr mode_t privateLockFileMode = 0600;
// A file removed by its holder between our open and our flock is opened again, a few times.
constexpr int reopenAttempts = 8;

enum class PlaceOutcome
{
    taken,
    busy,
    unusable,
};

struct PlaceResult
{
    PlaceOutcome outcome = PlaceOutcome::unusable;
    std::optional<PlaceLock> lock;
    int error = 0;
    std::string failure;
};

PlaceResult unusable(const std::string &place, int error, const std::string &reason = {})
{
    PlaceResult result;
    result.error = error;
    result.failure = place + ": " + (reason.empty() ? std::string(std::strerror(error)) : reason);
    return result;
}

// Object names may hold any character; a file name keeps letters, digits and ".-_" and writes
// every other byte as %XX, so no name can reach outside its folder.
std::string escapedName(const std::string &name)
{
    std::string file = "mutex-";
    for (unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (plain) {
            file += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            file += escaped;
        }
    }
    return file;
}

// The store as one path however a start spells it (a trailing slash, a link on the way), so
// that every start sharing it names the same file in the private folder.
std::string storeIdentity()
{
    const std::string folder = advapi32::registryFolder();
    if (folder.empty())
        return folder;
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    return error ? folder : canonical.string();
}

// FNV-1a: stores of one user need only be told apart, and the file name must stay short.
std::string hashText(const std::string &text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// Flocks a freshly opened lock file; the descriptor is closed unless the lock is taken.
PlaceOutcome lockOpened(int fd, int &error)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // EINVAL stands for a file that is there but is no plain file (a pipe, a device).
        error = errno;
        if (S_ISDIR(status.st_mode))
            error = EISDIR;
        else if (status.st_mode != 0)
            error = EINVAL;
        ::close(fd);
        return PlaceOutcome::unusable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return PlaceOutcome::taken;
    error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? PlaceOutcome::busy : PlaceOutcome::unusable;
}

std::string reasonOf(int error)
{
    // ELOOP's own text speaks of many links, where there is one we refuse to follow.
    if (error == ELOOP)
        return "it is a link, which is never followed";
    if (error == EINVAL)
        return "it is not a plain file";
    return std::strerror(error);
}

// The file beside the settings store. Where the folder takes no new file or the file cannot be
// written, a file that is there is opened for reading: a flock needs no more.
PlaceResult lockBesideStore(const std::string &fileName)
{
    const std::string folder = advapi32::registryFolder();
    if (folder.empty())
        return unusable("the settings folder", ENOENT,
                        "neither XDG_CONFIG_HOME nor a home folder is set");
    if (!advapi32::makePrivateFolders(folder))
        return unusable(folder, errno);
    const std::string path = folder + "/" + fileName;
    constexpr int common = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | common, sharedLockFileMode);
    const int writeError = errno;
    const bool writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOSPC ||
                   errno == EDQUOT || errno == ETXTBSY)) {
        fd = ::open(path.c_str(), O_RDONLY | common);
        // A file that is not there says nothing of why none could be made.
        if (fd < 0 && errno == ENOENT)
            errno = writeError;
    }
    if (fd < 0)
        return unusable(path, errno, reasonOf(errno));
    int error = 0;
    PlaceResult result;
    result.outcome = lockOpened(fd, error);
    if (result.outcome == PlaceOutcome::taken) {
        // The mode passed through the umask, or the file was made by an older start.
        struct stat status
        {
        };
        if (writable && ::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() &&
            (status.st_mode & 07777) != sharedLockFileMode)
            ::fchmod(fd, sharedLockFileMode);
        result.lock.emplace(fd, -1, std::string());
    } else if (result.outcome == PlaceOutcome::unusable) {
        return unusable(path, error, reasonOf(error));
    }
    return result;
}

// Opens the private folder, made where it is missing; refused unless it is a folder (not a
// link) of this user's with no rights for anyone else, since another user could have made it
// first to see or steal the locks.
int openPrivateFolder(const std::string &folder, std::string &reason, int &error)
{
    constexpr const char *notPrivate =
        "it is not a private folder of this user's (its own, mode 0700)";
    const bool made = ::mkdir(folder.c_str(), privateMode) == 0;
    if (!made && errno != EEXIST) {
        error = errno;
        return -1;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        // O_NOFOLLOW with O_DIRECTORY answers ENOTDIR for a link as for a file.
        struct stat status
        {
        };
        if (error == ELOOP || (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))) {
            error = ELOOP;
            reason = reasonOf(error);
        } else if (error == ENOTDIR) {
            reason = "it is not a folder";
        } else if (error == EACCES) {
            reason = notPrivate;
        }
        return -1;
    }
    // mkdir's mode passed through the umask.
    if (made)
        ::fchmod(fd, privateMode);
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid() ||
        (status.st_mode & 07777) != privateMode) {
        error = EACCES;
        reason = notPrivate;
        ::close(fd);
        return -1;
    }
    return fd;
}

// The file in the private folder. Its holder removes it at release, so a file opened just
// before that is found gone once locked, and opened afresh.
PlaceResult lockInPrivateFolder(const std::string &fileName)
{
    const std::string folder = privateLockFolder();
    std::string reason;
    int error = 0;
    const int folderFd = openPrivateFolder(folder, reason, error);
    if (folderFd < 0)
        return unusable(folder, error, reason);
    // systemd-tmpfiles' age-based cleaning of /tmp skips a folder that holds a BSD lock, and
    // one that is not held may be emptied under the lock it holds: a folder that cannot be
    // held (a cleaning holds it this moment) is not used.
    if (::flock(folderFd, LOCK_SH | LOCK_NB) != 0) {
        error = errno;
        ::close(folderFd);
        return unusable(folder, error,
                        error == EWOULDBLOCK ? "it is held by another program (a cleaning of "
                                               "the temporary folder)"
                                             : std::strerror(error));
    }
    const std::string file = fileName + "-" + hashText(storeIdentity());
    const std::string path = folder + "/" + file;
    for (int attempt = 0; attempt < reopenAttempts; ++attempt) {
        const int fd =
            ::openat(folderFd, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     privateLockFileMode);
        if (fd < 0) {
            error = errno;
            ::close(folderFd);
            return unusable(path, error, reasonOf(error));
        }
        PlaceResult result;
        result.outcome = lockOpened(fd, error);
        if (result.outcome == PlaceOutcome::unusable) {
            ::close(folderFd);
            return unusable(path, error, reasonOf(error));
        }
        if (result.outcome == PlaceOutcome::busy) {
            ::close(folderFd);
            return result;
        }
        struct stat held
        {
        };
        struct stat named
        {
        };
        if (::fstat(fd, &held) == 0 &&
            ::fstatat(folderFd, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            result.lock.emplace(fd, folderFd, file);
            return result;
        }
        ::close(fd);
    }
    ::close(folderFd);
    return unusable(path, EAGAIN, "it is removed again each time it is made");
}

} // namespace

PlaceLock::PlaceLock(int fd, int folderFd, std::string fileName)
    : fd_(fd), folderFd_(folderFd), fileName_(std::move(fileName))
{
}

PlaceLock::PlaceLock(PlaceLock &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folderFd_(std::exchange(other.folderFd_, -1)),
      fileName_(std::move(other.fileName_))
{
}

PlaceLock::~PlaceLock()
{
    if (folderFd_ >= 0) {
        // Removed while still held, so that nobody locks the old file after we let it go; only
        // while the name is still our file.
        struct stat held
        {
        };
        struct stat named
        {
        };
        if (fd_ >= 0 && ::fstat(fd_, &held) == 0 &&
            ::fstatat(folderFd_, fileName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlinkat(folderFd_, fileName_.c_str(), 0);
        ::close(folderFd_);
    }
    // Closing the descriptor drops the flock, so the name is free for the next process.
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

std::string &privateLockBase()
{
    static std::string base = "/tmp";
    return base;
}

} // namespace

void setPrivateLockBase(std::string base)
{
    privateLockBase() = std::move(base);
}

std::string privateLockFolder(uid_t user)
{
    return privateLockBase() + "/tarvolin-locks-" + std::to_string(user);
}

NamedLock takeNamedLock(const std::string &name)
{
    const std::string fileName = escapedName(name);
    NamedLock lock;
    PlaceResult store = lockBesideStore(fileName);
    if (store.outcome == PlaceOutcome::busy) {
        lock.outcome = NamedLock::Outcome::heldElsewhere;
        return lock;
    }
    PlaceResult own = lockInPrivateFolder(fileName);
    if (own.outcome == PlaceOutcome::busy) {
        lock.outcome = NamedLock::Outcome::heldElsewhere;
        return lock;
    }
    for (PlaceResult *place : {&store, &own}) {
        if (place->lock)
            lock.locks.push_back(std::move(*place->lock));
    }
    if (!lock.locks.empty()) {
        lock.outcome = NamedLock::Outcome::taken;
        return lock;
    }
    lock.outcome = NamedLock::Outcome::unavailable;
    lock.error = store.error;
    lock.failure = store.failure + "; " + own.failure;
    return lock;
}

} // namespace kernel32
