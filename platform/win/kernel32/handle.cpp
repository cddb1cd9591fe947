/*
 * Keeps the table that maps handle values to shared kernel objects, and implements waiting on
 * them. Every table access and every wait runs under the single kernelLock. A wait resolves its
 * handles first, then registers one stack Waiter with each source and rechecks all states each
 * time its condition variable wakes; it unregisters before returning. CloseHandle drops the
 * table's reference, ignoring the two pseudo handles, so an object lives on while a lookup or wait
 * still holds a copy.
 */
#include "platform/win/kernel32/handle.h"

#include "platform/win/kernel32/kernelobject.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/sync.h"
#include "platform/win/kernel32/thread.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace kernel32 {

namespace {

struct HandleTable
{
    // One shared reference per handle; copies returned by lookups keep an object alive after its
    // handle is closed.
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Windows hands out multiples of four; we never reuse a value, so a stale handle fails.
    std::uintptr_t next = 0x1000;
};

HandleTable &handleTable()
{
    static HandleTable table;
    return table;
}

bool isPseudoHandle(HANDLE handle)
{
    // Pseudo handles are never put into the table, so they are recognised by value.
    return handle == GetCurrentThread() || handle == GetCurrentProcess();
}

} // namespace

std::mutex &kernelLock()
{
    static std::mutex lock;
    return lock;
}

void WaitSource::addWaiter(Waiter *waiter)
{
    waiters_.push_back(waiter);
}

void WaitSource::removeWaiter(Waiter *waiter)
{
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

void WaitSource::wakeWaiters()
{
    // Each waiter is one blocked thread with its own condition variable, so notify_one reaches it.
    for (Waiter *waiter : waiters_)
        waiter->wake.notify_one();
}

HANDLE insertHandle(std::shared_ptr<KernelObject> object)
{
    std::lock_guard lock(kernelLock());
    HandleTable &table = handleTable();
    const std::uintptr_t value = table.next;
    // Example: the first three handles are 0x1000, 0x1004 and 0x1008; next only grows.
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle)
{
    std::lock_guard lock(kernelLock());
    const auto &objects = handleTable().objects;
    auto found = objects.find(reinterpret_cast<std::uintptr_t>(handle));
    // Returns a copy of the shared pointer so the object outlives the lock, or null for an unknown
    // handle.
    return found == objects.end() ? nullptr : found->second;
}

bool removeHandle(HANDLE handle)
{
    // Declared before the guard, so it is destroyed after the guard unlocks, and the object's
    // final release runs outside kernelLock.
    std::shared_ptr<KernelObject> released;
    std::lock_guard lock(kernelLock());
    auto &objects = handleTable().objects;
    auto found = objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == objects.end())
        return false;
    // The object may be destroyed here; its destructor must not take kernelLock.
    released = std::move(found->second);
    objects.erase(found);
    return true;
}

DWORD waitForSources(std::span<const HANDLE> handles, bool waitAll, DWORD milliseconds,
                     WaitSource *extra)
{
    std::vector<std::shared_ptr<KernelObject>> objects;
    objects.reserve(handles.size());
    // Handles are resolved before taking kernelLock, because lookupHandle locks that same
    // non-recursive mutex. One unknown handle fails the whole wait before anything is registered.
    for (HANDLE handle : handles) {
        auto object = lookupHandle(handle);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    const auto count = static_cast<DWORD>(objects.size());
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);

    // Lives on this stack frame, so every source must drop its pointer before the function
    // returns.
    Waiter waiter;
    std::unique_lock lock(kernelLock());
    // Objects named twice in one wait are registered once each time; removal takes them all.
    for (auto &object : objects)
        object->addWaiter(&waiter);
    if (extra)
        extra->addWaiter(&waiter);

    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        if (waitAll) {
            const bool all = std::all_of(objects.begin(), objects.end(),
                                         [](const auto &object) { return object->isSignaled(); });
            // Nothing is consumed until every object, and the extra source when given, is
            // signalled at once. Only then is each one satisfied.
            if (all && (!extra || extra->isSignaled())) {
                for (auto &object : objects)
                    object->onWaitSatisfied();
                if (extra)
                    extra->onWaitSatisfied();
                result = extra ? WAIT_OBJECT_0 + count : WAIT_OBJECT_0;
                break;
            }
        } else {
            // The lowest signalled index wins and only it is consumed. Example: with two handles
            // where only the second is signalled, the result is WAIT_OBJECT_0 + 1; the extra
            // source is checked only when no handle is signalled.
            auto first = std::find_if(objects.begin(), objects.end(),
                                      [](const auto &object) { return object->isSignaled(); });
            if (first != objects.end()) {
                (*first)->onWaitSatisfied();
                result = WAIT_OBJECT_0 + static_cast<DWORD>(first - objects.begin());
                break;
            }
            if (extra && extra->isSignaled()) {
                extra->onWaitSatisfied();
                result = WAIT_OBJECT_0 + count;
                break;
            }
        }
        // A zero time-out checks the states once and returns WAIT_TIMEOUT.
        if (milliseconds == 0)
            break;
        // Spurious wake-ups only cause a recheck. A timed wait gives up only once the clock has
        // passed the deadline.
        if (milliseconds == INFINITE)
            waiter.wake.wait(lock);
        else if (waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout &&
                 std::chrono::steady_clock::now() >= deadline)
            milliseconds = 0; // one last look at the states, then time out
    }

    // Unregisters from every source whatever the outcome, so no source keeps a pointer to the dead
    // waiter.
    for (auto &object : objects)
        object->removeWaiter(&waiter);
    if (extra)
        extra->removeWaiter(&waiter);
    return result;
}

} // namespace kernel32

// CloseHandle
BOOL CloseHandle(HANDLE hObject)
{
    // Pseudo handles report success without touching the table.
    if (kernel32::isPseudoHandle(hObject))
        return TRUE;
    // An unknown or already-closed handle fails with ERROR_INVALID_HANDLE.
    if (!kernel32::removeHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
