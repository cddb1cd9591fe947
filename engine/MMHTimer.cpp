#include "engine/MMHTimer.h"

#include "engine/MMUtils.h"

#include "platform/classlib/sysutils.h"
#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/sync.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/message.h"
#include "platform/win/user32/window.h"
#include "platform/win/winmm/time.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

namespace {

constexpr LONG MaxPendingTicks = 10;
constexpr DWORD ThreadReportTimeout = 5000; // milliseconds
constexpr std::uint16_t CouldNotCreateThread = 88;

[[noreturn]] void HiTimerError(std::uint16_t number)
{
    throw EMMHiTimerError("HiTimer:\n\r" + LoadErrorText(number));
}

// Hands the exception being handled to the application on the main thread, where it can be
// shown; call it inside a catch block.
void HandleTickException(TThread *thread, TObject *sender)
{
    if (GetCurrentThreadId() == MainThreadID()) {
        Application->HandleException(sender);
        return;
    }
    const std::exception_ptr failure = std::current_exception();
    TThread::Synchronize(thread, [&] {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            Application->HandleException(sender);
        }
    });
}

} // namespace

// What a timer and its worker thread share. Either may end first: the timer separates itself
// (Timer := nil) before it goes, the thread clears Thread before its object is freed, and the
// events are closed when the last of the two lets go.
struct TMMTimerThreadLink
{
    TMMTimerThreadLink()
        : TickEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
          ReadyEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr))
    {
    }
    ~TMMTimerThreadLink()
    {
        if (TickEvent) {
            CloseHandle(TickEvent);
        }
        if (ReadyEvent) {
            CloseHandle(ReadyEvent);
        }
    }
    TMMTimerThreadLink(const TMMTimerThreadLink &) = delete;
    TMMTimerThreadLink &operator=(const TMMTimerThreadLink &) = delete;

    const HANDLE TickEvent;  // auto-reset, signalled per tick
    const HANDLE ReadyEvent; // auto-reset; the thread has started, or it has left its loop
    std::atomic<bool> Stop = false;
    std::atomic<bool> InSynchronize = false; // a tick waits for, or runs on, the main thread

    std::mutex Lock; // guards the four below
    TThreadPriority Priority = TThreadPriority::tpNormal;
    std::condition_variable TickDone;
    TMMHiTimer *Timer = nullptr;      // nil once the pair is separated
    TMMTimerThread *Thread = nullptr; // nil once the thread has ended
    bool Ticking = false;             // the thread runs DoTimer outside Synchronize

    // Takes the timer for one tick on the worker thread; nil when the pair is separated.
    TMMHiTimer *BeginTick()
    {
        std::lock_guard lock(Lock);
        Ticking = Timer != nullptr;
        return Timer;
    }

    void EndTick()
    {
        {
            std::lock_guard lock(Lock);
            Ticking = false;
        }
        TickDone.notify_all();
    }

    TMMHiTimer *CurrentTimer()
    {
        std::lock_guard lock(Lock);
        return Timer;
    }
};

// TMMTimerThread

TMMTimerThread::TMMTimerThread(std::shared_ptr<TMMTimerThreadLink> Link) : link_(std::move(Link)) {}

void TMMTimerThread::Execute()
{
    if (link_->CurrentTimer() == nullptr) {
        return;
    }
    try {
        {
            std::lock_guard lock(link_->Lock);
            TMMThreadEx::SetPriority(link_->Priority);
        }
        SetEvent(link_->ReadyEvent);
        while (!Terminated() && !link_->Stop && link_->CurrentTimer() != nullptr) {
            WaitForSingleObject(link_->TickEvent, INFINITE);
            if (Terminated() || link_->Stop) {
                break;
            }
            TMMHiTimer *timer = link_->BeginTick();
            if (timer == nullptr) {
                break;
            }
            if (timer->Synchronize()) {
                link_->EndTick();
                SyncTick();
            } else {
                struct EndTickGuard
                {
                    TMMTimerThreadLink &link;
                    ~EndTickGuard() { link.EndTick(); }
                } guard{*link_};
                timer->DoTimer();
            }
        }
        std::lock_guard lock(link_->Lock);
        if (link_->Timer != nullptr) {
            link_->Timer = nullptr;
            SetEvent(link_->ReadyEvent);
        }
    } catch (...) {
        HandleTickException(this, this);
    }
    std::lock_guard lock(link_->Lock);
    link_->Thread = nullptr;
}

// Runs the tick on the main thread and waits for it there. The timer is looked up again on the
// main thread, where it is separated, so a tick that waited while the timer was torn down or
// freed finds it gone.
void TMMTimerThread::SyncTick()
{
    link_->InSynchronize = true;
    struct ClearGuard
    {
        std::atomic<bool> &flag;
        ~ClearGuard() { flag = false; }
    } guard{link_->InSynchronize};
    TThread::Synchronize(this, [link = link_] {
        if (TMMHiTimer *timer = link->CurrentTimer()) {
            timer->DoTimer();
        }
    });
}

// TMMHiTimer

TMMHiTimer::TMMHiTimer(TComponent *AOwner) : TMMNonVisualComponent(AOwner) {}

TMMHiTimer::~TMMHiTimer()
{
    RebuildTimer([this] {
        onTimer_ = nullptr;
        enabled_ = false;
    });
}

TClass TMMHiTimer::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMHiTimer, TMMNonVisualComponent>("TMMHiTimer")
            .Property("CallBackMode", &TMMHiTimer::CallBackMode, &TMMHiTimer::SetCallBackMode)
            .Property("Enabled", &TMMHiTimer::Enabled, &TMMHiTimer::SetEnabled)
            .Property("Interval", &TMMHiTimer::Interval, &TMMHiTimer::SetInterval)
            .Property("OnTimer", &TMMHiTimer::OnTimer, &TMMHiTimer::SetOnTimer)
            .Property("Priority", &TMMHiTimer::Priority, &TMMHiTimer::SetPriority)
            .Property("Synchronize", &TMMHiTimer::Synchronize, &TMMHiTimer::SetSynchronize)
            .Property("WaitForTerminate", &TMMHiTimer::WaitForTerminate,
                      &TMMHiTimer::SetWaitForTerminate)
            .Build();
    return &info;
}

void TMMHiTimer::SetCallBackMode(TMMCBMode Value)
{
    if (Value == callBackMode_) {
        return;
    }
    if (Value == TMMCBMode::cmCallback && !OSWin95) {
        ShowCallBackModeRefused("TMMHiTimer");
        return;
    }
    RebuildTimer([&] { callBackMode_ = Value; });
}

void TMMHiTimer::SetEnabled(bool Value)
{
    if (Value == enabled_) {
        return;
    }
    RebuildTimer([&] { enabled_ = Value; });
}

void TMMHiTimer::SetInterval(std::int32_t Value)
{
    if (Value == interval_) {
        return;
    }
    RebuildTimer([&] { interval_ = Value; });
}

void TMMHiTimer::SetOnTimer(TNotifyEvent Value)
{
    RebuildTimer([&] { onTimer_ = std::move(Value); });
}

void TMMHiTimer::SetPriority(TThreadPriority Value)
{
    if (Value == priority_) {
        return;
    }
    priority_ = Value;
    if (thread_) {
        std::lock_guard lock(thread_->Lock);
        thread_->Priority = Value;
        if (thread_->Thread != nullptr) {
            thread_->Thread->TMMThreadEx::SetPriority(Value);
        }
    }
}

void TMMHiTimer::DoTimer()
{
    if (onTimer_ && enabled_) {
        onTimer_(this);
    }
}

// The change is made between tearing down and setting up, because ticks on the timer or worker
// thread read the fields it changes.
void TMMHiTimer::RebuildTimer(const std::function<void()> &Change)
{
    if (ComponentState().Contains(TComponentStateItem::csDesigning)) {
        if (Change) {
            Change();
        }
        return;
    }

    // The multimedia timer goes first, so that no callback signals a thread that is gone.
    if (timerID_ != 0) {
        // Waits for a callback in progress, so nothing is posted or signalled after this.
        timeKillEvent(timerID_);
        timerID_ = 0;
        if (tickWindow_ != nullptr) {
            MSG msg;
            while (PeekMessage(&msg, tickWindow_, WM_HITIMER_TICK, WM_HITIMER_TICK, PM_REMOVE)) {
            }
            DeallocateHWnd(std::exchange(tickWindow_, nullptr));
            pendingTicks_ = 0;
        }
        timeEndPeriod(periodMin_);
    }
    if (threadActive_) {
        StopThread();
    }

    if (Change) {
        Change();
    }
    if (interval_ == 0 || !enabled_ || !onTimer_) {
        return;
    }

    UINT periodMax = 0;
    GetTimerPeriods(periodMin_, periodMax);
    switch (callBackMode_) {
    case TMMCBMode::cmWindow:
        tickWindow_ = AllocateHWnd([this](TMessage &Msg) { HiTimerWndProc(Msg); });
        break;
    case TMMCBMode::cmThread:
        StartThread();
        break;
    case TMMCBMode::cmCallback:
        break;
    }
    timeBeginPeriod(periodMin_);
    timerID_ = timeSetEvent(static_cast<UINT>(interval_), 0, &TMMHiTimer::HiTimerCallback,
                            reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
    if (timerID_ == 0) {
        // Nothing is left behind that no later rebuild would release.
        timeEndPeriod(periodMin_);
        if (tickWindow_ != nullptr) {
            DeallocateHWnd(std::exchange(tickWindow_, nullptr));
        }
        throw EOutOfResources(SNoTimers);
    }
}

void TMMHiTimer::StartThread()
{
    auto link = std::make_shared<TMMTimerThreadLink>();
    if (link->TickEvent == nullptr || link->ReadyEvent == nullptr) {
        HiTimerError(CouldNotCreateThread);
    }
    link->Timer = this;
    link->Priority = priority_;
    TMMTimerThread *thread = nullptr;
    try {
        thread = new TMMTimerThread(link); // frees itself when it ends
    } catch (const EThread &) {
        HiTimerError(CouldNotCreateThread);
    }
    thread->SetFreeOnTerminate(true);
    link->Thread = thread;
    thread_ = link;
    threadActive_ = true;
    thread->Start();
    if (WaitForSingleObject(link->ReadyEvent, ThreadReportTimeout) != WAIT_OBJECT_0) {
        HiTimerError(CouldNotCreateThread);
    }
}

void TMMHiTimer::StopThread()
{
    const std::shared_ptr<TMMTimerThreadLink> link = std::move(thread_);
    link->Stop = true;
    bool threadRuns = false;
    bool onWorker = false; // a tick on the worker thread is tearing its own timer down
    {
        std::lock_guard lock(link->Lock);
        threadRuns = link->Thread != nullptr;
        if (threadRuns) {
            onWorker = link->Thread->ThreadID() == GetCurrentThreadId();
            link->Thread->Start();
            link->Thread->Terminate();
        }
    }
    SetEvent(link->TickEvent);
    // A thread that has ended (an exception ended it), waits for the main thread, or is the
    // caller itself cannot report.
    if (waitForTerminate_ && threadRuns && !link->InSynchronize && !onWorker) {
        WaitForSingleObject(link->ReadyEvent, ThreadReportTimeout);
    }
    // Separate the pair; a tick running on the worker thread uses this timer, so it is waited
    // for, unless it is the caller.
    {
        std::unique_lock lock(link->Lock);
        link->Timer = nullptr;
        if (!onWorker) {
            link->TickDone.wait(lock, [&] { return !link->Ticking; });
        }
    }
    threadActive_ = false;
}

void TMMHiTimer::ThreadTick()
{
    DoTimer();
}

void TMMHiTimer::HiTimerCallback(UINT uTimerID, UINT /*uMsg*/, DWORD_PTR dwUser, DWORD_PTR /*dw1*/,
                                 DWORD_PTR /*dw2*/)
{
    if (dwUser == 0) {
        return;
    }
    auto &timer = *reinterpret_cast<TMMHiTimer *>(dwUser);
    try {
        switch (timer.callBackMode_) {
        case TMMCBMode::cmWindow:
            if (timer.pendingTicks_ < MaxPendingTicks) {
                ++timer.pendingTicks_;
                PostMessage(timer.tickWindow_, WM_HITIMER_TICK, uTimerID, 0);
            }
            break;
        case TMMCBMode::cmCallback:
            timer.ThreadTick();
            break;
        case TMMCBMode::cmThread:
            SetEvent(timer.thread_->TickEvent);
            break;
        }
    } catch (...) {
        HandleTickException(nullptr, &timer);
    }
}

void TMMHiTimer::HiTimerWndProc(TMessage &Msg)
{
    if (Msg.Msg != WM_HITIMER_TICK || Msg.WParam != timerID_) {
        Msg.Result = DefWindowProc(tickWindow_, Msg.Msg, Msg.WParam, Msg.LParam);
        return;
    }
    try {
        DoTimer();
    } catch (...) {
        --pendingTicks_;
        Application->HandleException(this);
        return;
    }
    --pendingTicks_;
}

void GetTimerPeriods(UINT &PeriodMin, UINT &PeriodMax)
{
    TIMECAPS caps{};
    timeGetDevCaps(&caps, sizeof caps);
    PeriodMin = caps.wPeriodMin;
    PeriodMax = caps.wPeriodMax;
}
