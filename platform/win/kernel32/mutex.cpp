#include "platform/win/kernel32/mutex.h"

#include "platform/win/advapi32/regfile.h"
#include "platform/win/kernel32/kernelobject.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/thread.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Mutex : public kernel32::KernelObject
{
public:
    explicit Mutex(int lockFd = -1) : lockFd_(lockFd) {}
    ~Mutex() override
    {
        // Closing the descriptor drops the flock, so the name is free for the next process.
        if (lockFd_ >= 0)
            ::close(lockFd_);
    }
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    // The rest called with kernelLock held.
    bool isSignaled() const override { return count_ == 0 || owner_ == GetCurrentThreadId(); }
    void onWaitSatisfied() override { acquire(); }

    void acquire()
    {
        owner_ = GetCurrentThreadId();
        ++count_;
    }
    bool release()
    {
        if (count_ == 0 || owner_ != GetCurrentThreadId())
            return false;
        if (--count_ == 0)
            wakeWaiters();
        return true;
    }

private:
    const int lockFd_;
    DWORD owner_ = 0;
    unsigned count_ = 0;
};

// Named mutexes of this process, so that a second CreateMutexA of a name opens the same object.
std::map<std::string, std::weak_ptr<Mutex>> &namedMutexes()
{
    static std::map<std::string, std::weak_ptr<Mutex>> mutexes;
    return mutexes;
}

// The folder of the user's settings store, made where it is missing. Windows keeps names per
// log-on; here they live beside the settings, so that every start that shares the settings meets
// the same names whatever session or runtime folder it was given (a desktop, ssh, su, cron).
std::optional<std::string> namesFolder()
{
    const std::string folder = advapi32::registryFolder();
    if (folder.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    if (!advapi32::makePrivateFolders(folder))
        return std::nullopt;
    return folder;
}

// Object names may hold any character; the file name keeps letters, digits and ".-_" and writes
// every other byte as %XX, so no name can reach outside the folder.
std::string lockFileName(const std::string &name)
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

DWORD errorOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case ELOOP:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
        return ERROR_BAD_PATHNAME;
    default:
        return ERROR_INVALID_HANDLE;
    }
}

HANDLE insertOwned(const std::shared_ptr<Mutex> &mutex, BOOL initialOwner)
{
    if (initialOwner) {
        std::lock_guard lock(kernel32::kernelLock());
        mutex->acquire();
    }
    return kernel32::insertHandle(mutex);
}

} // namespace

// CreateMutexA
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName)
{
    if (lpName == nullptr || lpName[0] == '\0') {
        HANDLE handle = insertOwned(std::make_shared<Mutex>(), bInitialOwner);
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    const std::string name(lpName);
    static std::mutex namedLock;
    std::lock_guard lock(namedLock);
    std::weak_ptr<Mutex> &entry = namedMutexes()[name];
    if (auto existing = entry.lock()) {
        HANDLE handle = kernel32::insertHandle(existing);
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }

    const auto folder = namesFolder();
    if (!folder) {
        SetLastError(errorOf(errno));
        return nullptr;
    }
    const std::string path = *folder + "/" + lockFileName(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(errorOf(errno));
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            SetLastError(errorOf(error));
            return nullptr;
        }
        // Another process holds the name: a handle to a mutex we can never own across processes.
        HANDLE handle = kernel32::insertHandle(std::make_shared<Mutex>());
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    auto mutex = std::make_shared<Mutex>(fd);
    entry = mutex;
    HANDLE handle = insertOwned(mutex, bInitialOwner);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// ReleaseMutex
BOOL ReleaseMutex(HANDLE hMutex)
{
    auto mutex = kernel32::lookupHandleAs<Mutex>(hMutex);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(kernel32::kernelLock());
    if (!mutex->release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
