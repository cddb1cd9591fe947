#pragma once

// Worker threads of the class library, and the hand-over of work to the main thread.

#include "platform/classlib/classes.h"
#include "platform/win/windef.h"

#include <atomic>
#include <exception>
#include <functional>
#include <string_view>

enum class TThreadPriority
{
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical
};

template <> struct TEnumTraits<TThreadPriority>
{
    static constexpr std::string_view Name = "TThreadPriority";
    static constexpr std::string_view Identifiers[] = {
        "tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest", "tpTimeCritical"};
};

class EThread : public Exception
{
public:
    using Exception::Exception;
};

// The id of the process's main thread, which runs the message loop.
DWORD MainThreadID();

// A thread whose work is Execute. It always starts suspended: a C++ object cannot run its
// Execute before its most-derived constructor has finished, so the creator calls Start.
// Free a thread with Free (or let FreeOnTerminate do it), which ends and waits for a running
// thread before any destructor runs.
class TThread : public TObject
{
public:
    TThread();
    ~TThread() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // Starts a suspended thread; Resume is the older name of the same step.
    void Start();
    void Resume();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Waits for the thread to end and returns its ReturnValue; on the main thread it keeps
    // serving Synchronize calls meanwhile, so a thread that synchronises can still end.
    DWORD WaitFor();

    bool FreeOnTerminate() const { return freeOnTerminate_; }
    void SetFreeOnTerminate(bool Value) { freeOnTerminate_ = Value; }
    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority Value);
    HANDLE Handle() const { return handle_; }
    DWORD ThreadID() const { return threadId_; }
    bool Suspended() const { return suspended_; }
    bool Finished() const { return finished_; }
    // The exception that ended Execute, if one did.
    std::exception_ptr FatalException() const { return fatalException_; }

    // Fired on the main thread when Execute has ended.
    TNotifyEvent OnTerminate;

    // Runs Method on the main thread and waits for it; an exception it raises is raised again
    // in the calling thread. On the main thread Method runs at once.
    static void Synchronize(TThread *AThread, const std::function<void()> &Method);

protected:
    virtual void Execute() = 0;
    virtual void DoTerminate();
    void Synchronize(const std::function<void()> &Method) { Synchronize(this, Method); }
    void BeforeDestruction() override;

    int ReturnValue = 0;

private:
    static DWORD threadProc(LPVOID parameter);
    void endAndWait();

    HANDLE handle_ = nullptr;
    DWORD threadId_ = 0;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> suspended_{true};
    std::atomic<bool> freeOnTerminate_{false};
    std::exception_ptr fatalException_;
};

// Runs the Synchronize calls waiting for the main thread; returns whether it ran any. The
// message loop calls it; so does WaitFor on the main thread.
bool CheckSynchronize();
