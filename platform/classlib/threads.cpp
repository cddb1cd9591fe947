#include "platform/classlib/threads.h"

#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/sync.h"
#include "platform/win/kernel32/thread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

constexpr std::array<int, 7> windowsPriorities = {
    THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,       THREAD_PRIORITY_BELOW_NORMAL,
    THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
    THREAD_PRIORITY_TIME_CRITICAL};

struct SyncRequest
{
    const std::function<void()> *method;
    std::exception_ptr failure;
    bool done = false;
};

// Calls waiting for the main thread. The event wakes a main thread that waits in WaitFor.
struct SyncQueue
{
    std::mutex lock;
    std::condition_variable completed;
    std::deque<SyncRequest *> pending;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
};

SyncQueue &syncQueue()
{
    // Never destroyed: a thread that still waits in Synchronize when the program ends would
    // otherwise block the exit on the queue's condition variable.
    static SyncQueue &queue = *new SyncQueue;
    return queue;
}

} // namespace

DWORD MainThreadID()
{
    return GetCurrentProcessId();
}

TThread::TThread()
{
    handle_ = CreateThread(nullptr, 0, &TThread::threadProc, this, CREATE_SUSPENDED, &threadId_);
    if (!handle_)
        throw EThread("Thread creation error");
}

TThread::~TThread()
{
    // A thread freed with delete rather than Free is ended here, before the handle goes.
    endAndWait();
    if (handle_)
        CloseHandle(handle_);
}

TClass TThread::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TThread, TObject>("TThread").Build();
    return &info;
}

void TThread::BeforeDestruction()
{
    endAndWait();
}

void TThread::endAndWait()
{
    // Always wait, even when Finished reads True: the thread still runs DoTerminate then.
    // A thread that frees itself is on its own thread here and has nothing left to wait for.
    if (!handle_ || GetCurrentThreadId() == threadId_)
        return;
    Terminate();
    Start();
    WaitFor();
}

void TThread::Start()
{
    if (!suspended_.exchange(false))
        return;
    ResumeThread(handle_);
}

void TThread::Resume()
{
    Start();
}

DWORD TThread::WaitFor()
{
    if (GetCurrentThreadId() == MainThreadID()) {
        const HANDLE handles[2] = {handle_, syncQueue().event};
        for (;;) {
            const DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            if (result == WAIT_OBJECT_0 + 1)
                CheckSynchronize();
            else if (result == WAIT_OBJECT_0)
                break;
            else
                throw EThread("Thread error: the wait for the thread failed");
        }
    } else if (WaitForSingleObject(handle_, INFINITE) != WAIT_OBJECT_0) {
        throw EThread("Thread error: the wait for the thread failed");
    }
    DWORD code = 0;
    GetExitCodeThread(handle_, &code);
    return code;
}

TThreadPriority TThread::Priority() const
{
    const int level = GetThreadPriority(handle_);
    for (std::size_t i = 0; i < windowsPriorities.size(); ++i)
        if (windowsPriorities[i] == level)
            return static_cast<TThreadPriority>(i);
    return TThreadPriority::tpNormal;
}

void TThread::SetPriority(TThreadPriority Value)
{
    SetThreadPriority(handle_, windowsPriorities[static_cast<std::size_t>(Value)]);
}

void TThread::DoTerminate()
{
    if (OnTerminate)
        Synchronize([this] { OnTerminate(this); });
}

DWORD TThread::threadProc(LPVOID parameter)
{
    auto *thread = static_cast<TThread *>(parameter);
    if (!thread->Terminated()) {
        try {
            thread->Execute();
        } catch (...) {
            thread->fatalException_ = std::current_exception();
        }
    }
    const bool freeThread = thread->freeOnTerminate_;
    const auto result = static_cast<DWORD>(thread->ReturnValue);
    thread->finished_ = true;
    try {
        thread->DoTerminate();
    } catch (...) {
        // OnTerminate runs on the main thread; its failure has nowhere to go on this one.
    }
    if (freeThread)
        thread->Free();
    return result;
}

void TThread::Synchronize(TThread *, const std::function<void()> &Method)
{
    if (GetCurrentThreadId() == MainThreadID()) {
        Method();
        return;
    }
    SyncQueue &queue = syncQueue();
    SyncRequest request{&Method, nullptr};
    {
        std::lock_guard lock(queue.lock);
        queue.pending.push_back(&request);
    }
    SetEvent(queue.event);
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    std::unique_lock lock(queue.lock);
    queue.completed.wait(lock, [&] { return request.done; });
    if (request.failure)
        std::rethrow_exception(request.failure);
}

bool CheckSynchronize()
{
    if (GetCurrentThreadId() != MainThreadID())
        return false;
    SyncQueue &queue = syncQueue();
    bool ran = false;
    for (;;) {
        SyncRequest *request;
        {
            std::lock_guard lock(queue.lock);
            if (queue.pending.empty())
                break;
            request = queue.pending.front();
            queue.pending.pop_front();
        }
        try {
            (*request->method)();
        } catch (...) {
            request->failure = std::current_exception();
        }
        {
            std::lock_guard lock(queue.lock);
            request->done = true;
        }
        queue.completed.notify_all();
        ran = true;
    }
    return ran;
}
