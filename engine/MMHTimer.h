#pragma once

// The multimedia timer component: OnTimer every Interval milliseconds, delivered to a hidden
// window of its own, on the multimedia-timer thread, or on a worker thread of its own.

#include "engine/MMObj.h"
#include "platform/classlib/application.h"
#include "platform/classlib/classes.h"
#include "platform/classlib/threads.h"
#include "platform/win/windef.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// A tick posted to the tick window; wParam carries the multimedia timer's identifier.
constexpr UINT WM_HITIMER_TICK = 0x800A;

class TMMHiTimer;
struct TMMTimerThreadLink;

// The worker thread of cmThread mode. It frees itself when it ends, and reaches its timer only
// through the link they share, so that either may end first.
class TMMTimerThread : public TMMThreadEx
{
public:
    explicit TMMTimerThread(std::shared_ptr<TMMTimerThreadLink> Link);

protected:
    void Execute() override;

private:
    void SyncTick();

    std::shared_ptr<TMMTimerThreadLink> link_;
};

class TMMHiTimer : public TMMNonVisualComponent
{
public:
    explicit TMMHiTimer(TComponent *AOwner);
    ~TMMHiTimer() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TMMCBMode CallBackMode() const { return callBackMode_; }
    // cmCallback is refused: callbacks at interrupt time are a Windows 95 feature.
    void SetCallBackMode(TMMCBMode Value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool Value);
    std::int32_t Interval() const { return interval_; }
    void SetInterval(std::int32_t Value);
    const TNotifyEvent &OnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent Value);
    TThreadPriority Priority() const { return priority_; }
    void SetPriority(TThreadPriority Value);
    bool Synchronize() const { return synchronize_; }
    void SetSynchronize(bool Value) { synchronize_ = Value; }
    bool WaitForTerminate() const { return waitForTerminate_; }
    void SetWaitForTerminate(bool Value) { waitForTerminate_ = Value; }

    // Fires OnTimer when it is assigned and the timer is enabled.
    virtual void DoTimer();

private:
    friend class TMMTimerThread;

    void RebuildTimer(const std::function<void()> &Change = {});
    void StopThread();
    void StartThread();
    void ThreadTick();
    void HiTimerWndProc(TMessage &Msg);
    static void HiTimerCallback(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                                DWORD_PTR dw2);

    TThreadPriority priority_ = TThreadPriority::tpNormal;
    std::shared_ptr<TMMTimerThreadLink> thread_; // the worker thread's link in cmThread mode
    std::atomic<bool> synchronize_ = true;       // read by the worker thread
    bool threadActive_ = false;
    bool waitForTerminate_ = false;
    bool enabled_ = true;
    std::int32_t interval_ = 1000;
    std::atomic<LONG> pendingTicks_ = 0; // raised on the multimedia-timer thread
    HWND tickWindow_ = nullptr;
    UINT timerID_ = 0;
    UINT periodMin_ = 0; // the period requested while the timer runs
    TMMCBMode callBackMode_ = TMMCBMode::cmWindow;
    TNotifyEvent onTimer_;
};

// wPeriodMin and wPeriodMax of the system's multimedia timers.
void GetTimerPeriods(UINT &PeriodMin, UINT &PeriodMax);
