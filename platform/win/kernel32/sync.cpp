/*
 * Critical sections build a std::recursive_mutex in place inside the caller's CRITICAL_SECTION, so
 * InitializeCriticalSection must come before any Enter, Leave or Delete. Events are kernel objects
 * whose flag changes under kernelLock. Both wait functions pass their handles to
 * kernel32::waitForSources. The interlocked functions make the caller's LONG atomic with
 * std::atomic_ref.
 */
#include "platform/win/kernel32/sync.h"

#include "platform/win/kernel32/kernelobject.h"
#include "platform/win/kernel32/lasterror.h"

#include <atomic>

namespace {

std::recursive_mutex &lockOf(LPCRITICAL_SECTION section)
{
    // std::launder is needed because the mutex was built by placement new in the byte array, so
    // the array's address alone does not name that object.
    return *std::launder(reinterpret_cast<std::recursive_mutex *>(section->lock));
}

class Event : public kernel32::KernelObject
{
public:
    Event(bool manualReset, bool signaled) : manualReset_(manualReset), signaled_(signaled) {}

    bool isSignaled() const override { return signaled_; }
    // An auto-reset event is cleared as a wait on it is satisfied; a manual-reset one stays
    // signaled until ResetEvent.
    void onWaitSatisfied() override
    {
        if (!manualReset_)
            signaled_ = false;
    }

    // Both called with kernelLock held.
    void set()
    {
        signaled_ = true;
        wakeWaiters();
    }
    // No wake is needed, because clearing the flag can only make waits block.
    void reset() { signaled_ = false; }

private:
    const bool manualReset_;
    bool signaled_;
};

} // namespace

// InitializeCriticalSection
void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    new (lpCriticalSection->lock) std::recursive_mutex;
}

// EnterCriticalSection
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    lockOf(lpCriticalSection).lock();
}

// TryEnterCriticalSection
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    return lockOf(lpCriticalSection).try_lock() ? TRUE : FALSE;
}

// LeaveCriticalSection
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    lockOf(lpCriticalSection).unlock();
}

// DeleteCriticalSection
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    using Lock = std::recursive_mutex;
    // Destroys the lock in place and leaves the bytes ready for another InitializeCriticalSection.
    lockOf(lpCriticalSection).~Lock();
}

// CreateEventA
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName)
{
    if (lpName != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return kernel32::insertHandle(
        std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
}

// SetEvent
BOOL SetEvent(HANDLE hEvent)
{
    auto event = kernel32::lookupHandleAs<Event>(hEvent);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(kernel32::kernelLock());
    event->set();
    return TRUE;
}

// ResetEvent
BOOL ResetEvent(HANDLE hEvent)
{
    auto event = kernel32::lookupHandleAs<Event>(hEvent);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(kernel32::kernelLock());
    event->reset();
    return TRUE;
}

// WaitForSingleObject
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return kernel32::waitForSources({&hHandle, 1}, false, dwMilliseconds, nullptr);
}

// WaitForMultipleObjects
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds)
{
    // A count of 0 or above 64 fails before any wait starts.
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return kernel32::waitForSources({lpHandles, nCount}, bWaitAll != FALSE, dwMilliseconds,
                                    nullptr);
}

// InterlockedIncrement
LONG InterlockedIncrement(LONG volatile *Addend)
{
    // fetch_add returns the old value, so adding 1 gives the new value that callers expect: 5
    // becomes 6 and 6 is returned. The volatile is cast away because atomic_ref takes a plain
    // LONG.
    return std::atomic_ref<LONG>(*const_cast<LONG *>(Addend)).fetch_add(1) + 1;
}

// InterlockedDecrement
LONG InterlockedDecrement(LONG volatile *Addend)
{
    return std::atomic_ref<LONG>(*const_cast<LONG *>(Addend)).fetch_sub(1) - 1;
}
