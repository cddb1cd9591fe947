#pragma once

// The inside of the kernel objects that handles name (events, threads, later mutexes), shared by
// the emulated families that create objects or wait on them. Not part of the Windows API.

#include "platform/win/windef.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace kernel32 {

// One lock guards every object's state and every wait, so that a wait on several objects (and on
// a message queue) sees them all at one instant; the process has only a handful of threads.
std::mutex &kernelLock();

// A thread blocked in a wait; whatever it waits on wakes it when its state changes.
struct Waiter
{
    std::condition_variable wake;
};

// Something a thread can wait for: a kernel object, or a thread's message queue.
class WaitSource
{
public:
    virtual ~WaitSource() = default;

    // Both called with kernelLock held.
    virtual bool isSignaled() const = 0;
    // A wait was satisfied by this source: an auto-reset event resets here.
    virtual void onWaitSatisfied() {}

    void addWaiter(Waiter *waiter);
    void removeWaiter(Waiter *waiter);

protected:
    // Called with kernelLock held after the state changed.
    void wakeWaiters();

private:
    std::vector<Waiter *> waiters_;
};

class KernelObject : public WaitSource
{
};

// Handles are keys of one table; a handle stays valid until CloseHandle, the object lives on
// while anything else (a running thread, a wait in progress) still holds it.
HANDLE insertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);
bool removeHandle(HANDLE handle);

template <class T> std::shared_ptr<T> lookupHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}

// Waits until one (or, with waitAll, every) object is signalled, or until extra (when given)
// is signalled, or until the time-out; returns WAIT_OBJECT_0 + index, WAIT_OBJECT_0 + count for
// extra, WAIT_TIMEOUT or WAIT_FAILED. With waitAll, extra must be signalled too.
DWORD waitForSources(std::span<const HANDLE> handles, bool waitAll, DWORD milliseconds,
                     WaitSource *extra);

} // namespace kernel32
