#include "platform/win/advapi32/regfile.h"

#include "platform/win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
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

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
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

// Creates every missing level of path with the folder mode; levels that exist stay as they are.
bool makeFolders(const std::string &path)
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
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool lockExclusively(int fd)
{
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool readWhole(int fd, std::string &out)
{
    char chunk[16384];
    for (;;) {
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

bool replaceStoreFile(const std::string &folder, std::string_view text)
{
    removeStaleTempFiles(folder);
    std::string tempPath = folder + '/' + std::string(tempFilePrefix) + "XXXXXX";
    FileDescriptor temp(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (!temp.valid())
        return false;
    bool written = ::fchmod(temp.get(), fileMode) == 0 && writeWhole(temp.get(), text) &&
                   ::fsync(temp.get()) == 0;
    written = temp.close() && written;
    std::string storePath = folder + '/' + std::string(storeFileName);
    if (!written || ::rename(tempPath.c_str(), storePath.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // The rename is durable only once the folder is synced; a folder that cannot be synced
    // still holds a complete file.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return true;
}

// Loads the store into tree. mayReplace turns false when a damaged file could not be moved
// aside, so that no write destroys it.
void loadStore(const std::string &folder, bool locked, RegistryTree &tree, bool &mayReplace)
{
    std::string path = folder + '/' + std::string(storeFileName);
    mayReplace = true;
    std::string text;
    {
        FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.valid() && errno == ENOENT)
            return;
        if (file.valid() && readWhole(file.get(), text)) {
            if (auto parsed = parseRegistry(text)) {
                tree = std::move(*parsed);
                return;
            }
        }
    }
    mayReplace = locked && setAside(folder);
}

} // namespace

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
        if (folder.empty() || !makeFolders(folder))
            return ERROR_CANTWRITE;
    }

    std::string lockPath = folder + '/' + std::string(lockFileName);
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, fileMode));
    bool locked = lock.valid() && lockExclusively(lock.get());

    RegistryTree tree;
    bool mayReplace = true;
    loadStore(folder, locked, tree, mayReplace);
    bool changed = false;
    LONG result = operation(tree, changed);
    if (!changed)
        return result;
    if (!locked || !mayReplace || !replaceStoreFile(folder, serializeRegistry(tree)))
        return ERROR_CANTWRITE;
    return result;
}

} // namespace advapi32
