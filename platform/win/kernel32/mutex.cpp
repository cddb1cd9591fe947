/*
 * Implements Windows mutexes as kernel objects with a recursive owner count, which changes only
 * under kernelLock. Unnamed mutexes are always new objects. A named one is first looked up in this
 * process's map, and a name new to the process is taken across processes by takeNamedLock, whose
 * locks the Mutex keeps. If another process holds the name, the caller gets a mutex without locks
 * and ERROR_ALREADY_EXISTS; if no place is usable, the call returns null.
 */
#include "platform/win/kernel32/mutex.h"

#include "platform/win/kernel32/kernelobject.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/namedlock.h"
#include "platform/win/kernel32/thread.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// The owning thread may acquire again; count_ is how many releases it takes to free the mutex.
class Mutex : public kernel32::KernelObject
{
public:
    Mutex() = default;
    explicit Mutex(std::vector<kernel32::PlaceLock> locks) : locks_(std::move(locks)) {}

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
    // Held across processes until the object goes.
    const std::vector<kernel32::PlaceLock> locks_;
    DWORD owner_ = 0;
    unsigned count_ = 0;
};

// Named mutexes of this process, so that a second CreateMutexA of a name opens the same object.
std::map<std::string, std::weak_ptr<Mutex>> &namedMutexes()
{
    static std::map<std::string, std::weak_ptr<Mutex>> mutexes;
    return mutexes;
}

// Kept per thread, so namedMutexFailure reports the calling thread's own last named call.
thread_local std::string lastFailure;

DWORD errorOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case ELOOP:
    case EISDIR:
    case EROFS:
    case EINVAL:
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
    // Initial ownership is taken before the handle is published, under kernelLock, since that lock
    // guards owner_ and count_.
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
    // Makes lookup and creation one step, so two threads of the process creating one name share a
    // single object.
    static std::mutex namedLock;
    std::lock_guard lock(namedLock);
    // The failure told is always this call's, none after a success.
    lastFailure.clear();
    // A new name inserts an empty entry; an expired one means the earlier mutex is gone and the
    // name is taken afresh.
    std::weak_ptr<Mutex> &entry = namedMutexes()[name];
    if (auto existing = entry.lock()) {
        // bInitialOwner is not applied to a mutex that already exists.
        HANDLE handle = kernel32::insertHandle(existing);
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }

    kernel32::NamedLock held = kernel32::takeNamedLock(name);
    switch (held.outcome) {
    case kernel32::NamedLock::Outcome::unavailable:
        lastFailure = held.failure;
        SetLastError(errorOf(held.error));
        return nullptr;
    case kernel32::NamedLock::Outcome::heldElsewhere: {
        // Another process holds the name: a handle to a mutex we can never own across processes.
        HANDLE handle = kernel32::insertHandle(std::make_shared<Mutex>());
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    case kernel32::NamedLock::Outcome::taken:
        break;
    }
    // The place locks stay held for as long as this Mutex object lives.
    auto mutex = std::make_shared<Mutex>(std::move(held.locks));
    entry = mutex;
    HANDLE handle = insertOwned(mutex, bInitialOwner);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

std::string kernel32::namedMutexFailure()
{
    return lastFailure;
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
