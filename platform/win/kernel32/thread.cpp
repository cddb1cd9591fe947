/*
 * Runs Windows thread functions on std::thread hosts. Each is tracked by a ThreadObject, which is
 * both the thread's kernel object and the target of its handle. CreateThread starts the host,
 * which publishes its id and then waits under kernelLock while suspended; CreateThread blocks
 * until that id is known. ResumeThread lowers the suspend count and wakes the host when it reaches
 * zero. The start routine's return value is stored by finish, which signals waiters. Priorities
 * are Windows levels kept for each thread and mapped onto the host's nice values, and pseudo
 * handles stand for the calling thread and process.
 */
#include "platform/win/kernel32/thread.h"

#include "platform/win/kernel32/kernelobject.h"
#include "platform/win/kernel32/lasterror.h"

#include <chrono>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

const HANDLE currentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
const HANDLE currentProcessPseudoHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

class ThreadObject : public kernel32::KernelObject
{
public:
    ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
        : start(start), parameter(parameter), suspendCount(suspended ? 1 : 0)
    {
    }

    ~ThreadObject() override
    {
        // The last reference may be the thread's own, dropped as it ends.
        if (host.joinable()) {
            // Calling join from the thread being joined throws, hence the detach when the thread
            // itself drops the last reference.
            if (host.get_id() == std::this_thread::get_id())
                host.detach();
            else
                host.join();
        }
    }

    bool isSignaled() const override { return finished; }

    // Called with kernelLock held.
    void finish(DWORD code)
    {
        exitCode = code;
        finished = true;
        wakeWaiters();
    }

    const LPTHREAD_START_ROUTINE start;
    const LPVOID parameter;
    std::thread host;
    // The fields below are guarded by kernelLock.
    DWORD suspendCount;
    // Zero until the host thread records its id; CreateThread waits for it to become nonzero.
    DWORD threadId = 0;
    bool finished = false;
    // Holds STILL_ACTIVE until finish stores the start routine's return value.
    DWORD exitCode = STILL_ACTIVE;
    int priority = THREAD_PRIORITY_NORMAL;
    // Signals both that the id has been set and that the suspend count has reached zero; each is
    // waited on under kernelLock.
    std::condition_variable stateChanged;
};

// Set only on threads made by CreateThread; runThread's shared pointer keeps the object alive
// while it is set.
thread_local ThreadObject *currentThreadObject = nullptr;
// The level of a thread that CreateThread did not make (the main thread, host threads).
thread_local int foreignThreadPriority = THREAD_PRIORITY_NORMAL;

bool isValidPriority(int level)
{
    switch (level) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

// The host's nice value for a Windows level; lower is more urgent.
int niceValueOf(int level)
{
    // For example, THREAD_PRIORITY_HIGHEST maps to nice -10 and IDLE to 19, while NORMAL and any
    // other level give 0.
    switch (level) {
    case THREAD_PRIORITY_IDLE:
        return 19;
    case THREAD_PRIORITY_LOWEST:
        return 10;
    case THREAD_PRIORITY_BELOW_NORMAL:
        return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        return -5;
    case THREAD_PRIORITY_HIGHEST:
        return -10;
    case THREAD_PRIORITY_TIME_CRITICAL:
        return -20;
    default:
        return 0;
    }
}

// Best effort: an unprivileged process may lower a thread's priority but not raise it.
void applyHostPriority(DWORD threadId, int level)
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), niceValueOf(level));
}

// The shared pointer is taken by value, so the thread keeps its object alive until runThread
// returns.
void runThread(std::shared_ptr<ThreadObject> self)
{
    currentThreadObject = self.get();
    {
        std::unique_lock lock(kernel32::kernelLock());
        self->threadId = GetCurrentThreadId();
        self->stateChanged.notify_all();
        // A suspended thread waits here, after its id is known, until ResumeThread brings the
        // count to zero.
        self->stateChanged.wait(lock, [&] { return self->suspendCount == 0; });
    }
    // The start routine runs without kernelLock held, so it may call the functions that take that
    // lock.
    const DWORD code = self->start(self->parameter);
    {
        std::lock_guard lock(kernel32::kernelLock());
        self->finish(code);
    }
    currentThreadObject = nullptr;
}

} // namespace

// CreateThread
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    // CREATE_SUSPENDED is the only flag accepted, and a missing start routine also fails.
    if (lpStartAddress == nullptr || (dwCreationFlags & ~CREATE_SUSPENDED) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>(lpStartAddress, lpParameter,
                                                 (dwCreationFlags & CREATE_SUSPENDED) != 0);
    // std::thread throws std::system_error when the host cannot start; the object is then released
    // as this function returns.
    try {
        object->host = std::thread(runThread, object);
    } catch (const std::system_error &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The id is known once the thread runs; callers may use it at once.
    DWORD threadId;
    {
        std::unique_lock lock(kernel32::kernelLock());
        // Blocks until runThread has published its id, so lpThreadId and GetThreadId are valid on
        // return, even for a suspended thread.
        object->stateChanged.wait(lock, [&] { return object->threadId != 0; });
        threadId = object->threadId;
    }
    if (lpThreadId)
        *lpThreadId = threadId;
    return kernel32::insertHandle(std::move(object));
}

// ResumeThread
DWORD ResumeThread(HANDLE hThread)
{
    auto thread = kernel32::lookupHandleAs<ThreadObject>(hThread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard lock(kernel32::kernelLock());
    const DWORD previous = thread->suspendCount;
    // Returns the count from before the call. At 0 nothing changes, and only the step from 1 to 0
    // wakes the thread.
    if (previous > 0 && --thread->suspendCount == 0)
        thread->stateChanged.notify_all();
    return previous;
}

// GetExitCodeThread
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    auto thread = kernel32::lookupHandleAs<ThreadObject>(hThread);
    if (!thread || lpExitCode == nullptr) {
        // A known thread with a null out pointer is a bad parameter; an unknown handle is a bad
        // handle.
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(kernel32::kernelLock());
    *lpExitCode = thread->exitCode;
    return TRUE;
}

// GetThreadId
DWORD GetThreadId(HANDLE Thread)
{
    if (Thread == currentThreadPseudoHandle)
        return GetCurrentThreadId();
    auto thread = kernel32::lookupHandleAs<ThreadObject>(Thread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(kernel32::kernelLock());
    return thread->threadId;
}

// GetCurrentThread
HANDLE GetCurrentThread()
{
    return currentThreadPseudoHandle;
}

// GetCurrentProcess
HANDLE GetCurrentProcess()
{
    return currentProcessPseudoHandle;
}

// GetCurrentProcessId
DWORD GetCurrentProcessId()
{
    // A system call each time otherwise, and the message functions ask on every post.
    static const DWORD id = static_cast<DWORD>(::getpid());
    return id;
}

// GetCurrentThreadId
DWORD GetCurrentThreadId()
{
    // Cached per thread, so later calls make no system call.
    static thread_local const DWORD id = static_cast<DWORD>(::gettid());
    return id;
}

// SetThreadPriority
BOOL SetThreadPriority(HANDLE hThread, int nPriority)
{
    if (!isValidPriority(nPriority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (hThread == currentThreadPseudoHandle) {
        if (currentThreadObject) {
            std::lock_guard lock(kernel32::kernelLock());
            currentThreadObject->priority = nPriority;
        } else {
            foreignThreadPriority = nPriority;
        }
        // With PRIO_PROCESS and a thread id, setpriority on Linux changes only that thread; a
        // failure is ignored.
        applyHostPriority(GetCurrentThreadId(), nPriority);
        return TRUE;
    }
    auto thread = kernel32::lookupHandleAs<ThreadObject>(hThread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(kernel32::kernelLock());
    thread->priority = nPriority;
    // For a finished thread, whose start routine has returned, only the stored level is changed.
    if (!thread->finished)
        applyHostPriority(thread->threadId, nPriority);
    return TRUE;
}

// GetThreadPriority
int GetThreadPriority(HANDLE hThread)
{
    // For the pseudo handle, a thread that CreateThread did not make reads its thread-local level,
    // and any other thread reads its ThreadObject.
    if (hThread == currentThreadPseudoHandle && !currentThreadObject)
        return foreignThreadPriority;
    std::shared_ptr<ThreadObject> thread;
    ThreadObject *object = currentThreadObject;
    if (hThread != currentThreadPseudoHandle) {
        thread = kernel32::lookupHandleAs<ThreadObject>(hThread);
        object = thread.get();
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    std::lock_guard lock(kernel32::kernelLock());
    return object->priority;
}

// Sleep
void Sleep(DWORD dwMilliseconds)
{
    // Sleep(0) gives up the rest of the time slice instead of sleeping.
    if (dwMilliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    // INFINITE never returns: the thread sleeps a day at a time, forever.
    if (dwMilliseconds == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
