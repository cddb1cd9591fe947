/*
 * Copies each buffer that passes through the DSP chain into a private copy buffer under a
 * per-start lock, then feeds linked level meters and oscilloscopes from it one block per refresh
 * step, paced by the time since the copy when Synchronize is set. Steps are driven in one of three
 * ways: directly by each arriving buffer (AutoTrigger without RealTime), by each connector's
 * HiTimer (tmTimer), or by a self-reposting loop message on one hidden window that all connectors
 * share (tmMessage). Started allocates the copy and posts a start message that the window
 * procedure turns into running state on the main thread. Stopped bumps stops_ so that a step
 * already under way ends, and hands the buffer to the step if one is still feeding. The
 * module-level list, window and counters are shared by every connector and touched on the main
 * thread only.
 */
#include "controls/MMConect.h"

#include "controls/MMLevel.h"
#include "controls/MMOscope.h"
#include "engine/MMObj.h"
#include "engine/MMPCMSup.h"
#include "engine/MMWavIn.h"
#include "platform/classlib/application.h"
#include "platform/classlib/threads.h"
#include "platform/win/kernel32/module.h"
#include "platform/win/kernel32/sync.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/window.h"
#include "platform/win/winmm/time.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Bounds that SetSpeed clamps Speed into; ConnectorLoopStep pumps 5001 minus the highest Speed
// times per cycle.
constexpr std::int32_t MinSpeed = 1;
constexpr std::int32_t MaxSpeedValue = 5000;
// Interval that the constructor gives every connector's HiTimer.
constexpr std::int32_t HiTimerInterval = 20; // milliseconds
// Used by PauseRefresh when the buffer is 8192 bytes or larger, or when there is no wave format.
constexpr std::int32_t PauseInterval = 25;   // milliseconds, for buffers of 8192 bytes and up
constexpr std::int32_t LargeBufferSize = 8192;
constexpr std::uint16_t ChangeWhileOpen = 60;
constexpr const char *ConnectorWindowClass = "TMMConnectorWindow";

// The state all connectors share; main thread only.
std::unique_ptr<TList<TMMConnector *>> connectorList;
// Registered connectors; the list and window are destroyed when this drops back to zero.
std::int32_t connectorCount = 0;
HWND connectorWindow = nullptr;
// Connectors counted in the message loop, each at most once through countedInLoop_; the loop stops
// posting when this reaches zero.
std::int32_t runningConnectors = 0;
// Loop messages queued or being handled, and loop handlers on the stack.
std::int32_t loopMessages = 0;
std::int32_t loopNesting = 0;
// Highest Speed among registered connectors, or 0 when there is no list.
std::int32_t maxSpeed = 0;
// One flag for all connectors: SetEnterIdle on any of them changes it for every one.
bool enterIdle = false;
std::unique_ptr<TIdleHandler> idleHandler;
bool idleInstalled = false;

// Holds a connector's lock for a scope, so that an exception in a display releases it.
class LockHolder
{
public:
    // Acquires on construction and releases in the destructor, so every exit from the scope
    // releases the lock.
    explicit LockHolder(TCriticalSection &Lock) : lock_(Lock) { lock_.Acquire(); }
    ~LockHolder() { lock_.Release(); }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

private:
    TCriticalSection &lock_;
};

} // namespace

TClass TMMConnector::StaticClass()
{
    using C = TMMConnector;
    // Built once on first call; every call returns the address of the same static description.
    static const TClassInfo info =
        TClassBuilder<C, TMMDSPComponent>("TMMConnector")
            .Property("OnTrigger", &C::OnTrigger)
            .Property("Enabled", &C::GetEnabled, &C::SetEnabled)
            .Property("AutoConvert", &C::GetAutoConvert, &C::SetAutoConvert)
            .Property("AutoTrigger", &C::GetAutoTrigger, &C::SetAutoTrigger)
            .Property("Synchronize", &C::GetSynchronize, &C::SetSynchronize)
            .Property("Speed", &C::GetSpeed, &C::SetSpeed)
            .Property("TriggerMethod", &C::GetTriggerMethod, &C::SetTriggerMethod)
            .Property("TriggerMode", &C::GetTriggerMode, &C::SetTriggerMode)
            .Property("TriggerLevel", &C::GetTriggerLevel, &C::SetTriggerLevel)
            .Property("RefreshOnStop", &C::GetRefreshOnStop, &C::SetRefreshOnStop)
            .Property("RealTime", &C::GetRealTime, &C::SetRealTime)
            .Property("EnterIdle", &C::GetEnterIdle, &C::SetEnterIdle)
            .Property("Input", &TMMDSPComponent::GetInput, &TMMDSPComponent::SetInput)
            .Property("Output", &TMMDSPComponent::GetOutput, &TMMDSPComponent::SetOutput)
            .Property("Level1", &C::GetLevel1, &C::SetLevel1)
            .Property("Level2", &C::GetLevel2, &C::SetLevel2)
            .Property("Oscope1", &C::GetOscope1, &C::SetOscope1)
            .Property("Oscope2", &C::GetOscope2, &C::SetOscope2)
            .Build();
    return &info;
}

// Construction and destruction

TMMConnector::TMMConnector(TComponent *AOwner) : TMMDSPComponent(AOwner)
{
    // Created even at design time, so the destructor can always disable and free it.
    HiTimer = new TMMHiTimer(this);
    HiTimer->SetInterval(HiTimerInterval);
    HiTimer->SetOnTimer([this](TObject *) { TimerTrigger(); });
    // Only run-time connectors raise the timer resolution and join the shared list; registered_
    // pairs this with timeEndPeriod and unregistering in the destructor.
    if (!designing()) {
        timeBeginPeriod(1);
        RegisterConnector(this);
        registered_ = true;
    }
}

TMMConnector::~TMMConnector()
{
    // Stops first, so the connector leaves the loop count and gives up its buffer before it is
    // unregistered.
    Stopped();
    if (registered_) {
        timeEndPeriod(1);
        // The loop and start messages of every connector go: they may name this one.
        MSG message;
        while (connectorWindow && PeekMessageA(&message, connectorWindow, WM_CONNECTOR_START,
                                               WM_CONNECTOR_LOOP, PM_REMOVE)) {
            // Each removed loop message is taken off loopMessages, so the count keeps matching the
            // messages still queued.
            if (message.message == WM_CONNECTOR_LOOP)
                --loopMessages;
        }
        UnregisterConnector(this);
    }
    // Only a step that is still running when the connector goes would have freed them.
    freeRetired();
    // Disabled before it is freed, so no further tick reaches TimerTrigger.
    HiTimer->SetEnabled(false);
    HiTimer->Free();
    HiTimer = nullptr;
}

bool TMMConnector::designing() const
{
    return ComponentState().Contains(TComponentStateItem::csDesigning);
}

void TMMConnector::Notification(TComponent *AComponent, TOperation Operation)
{
    TMMDSPComponent::Notification(AComponent, Operation);
    // Only removals matter: a removed display is unlinked so that no step feeds a destroyed
    // component.
    if (Operation != TOperation::opRemove || !AComponent)
        return;
    if (AComponent == static_cast<TComponent *>(Level1))
        SetLevel1(nullptr);
    if (AComponent == static_cast<TComponent *>(Level2))
        SetLevel2(nullptr);
    if (AComponent == static_cast<TComponent *>(Oscope1))
        SetOscope1(nullptr);
    if (AComponent == static_cast<TComponent *>(Oscope2))
        SetOscope2(nullptr);
}

void TMMConnector::SetWaveFormat(const WAVEFORMATEX *Format)
{
    TMMDSPComponent::SetWaveFormat(Format);
    ApplyFormatToDisplays();
}

// Buffers

void TMMConnector::BufferReady(PWAVEHDR lpWaveHdr)
{
    // With Synchronize, a recorded buffer that has a Link is copied from its linked buffer
    // instead; the original header still goes on downstream.
    PWAVEHDR picked = lpWaveHdr;
    if (Synchronize && lpWaveHdr && lpWaveHdr->dwBytesRecorded > 0) {
        const auto *buffer = reinterpret_cast<const TMMWaveBuffer *>(lpWaveHdr);
        if (buffer->Link)
            picked = static_cast<PWAVEHDR>(buffer->Link);
    }
    if (picked)
        CopyBuffer(picked->lpData, picked->dwBytesRecorded);
    TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMConnector::BufferLoad(PWAVEHDR lpWaveHdr, bool &MoreBuffers)
{
    // The base fills the buffer first, so the copy sees the loaded data.
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    if (lpWaveHdr)
        CopyBuffer(lpWaveHdr->lpData, lpWaveHdr->dwBytesRecorded);
}

void TMMConnector::CopyBuffer(const void *Data, std::uint32_t Bytes)
{
    // Without the copy buffer (not started, or stopped) there is nowhere to copy to.
    if (!Enabled || IsPaused || !(IsPCM || Converting) || !Data || Bytes == 0 || !IsActive)
        return;
    // Stamped before the copy: isDue measures each block's due time from this moment.
    StartTime = MicroClock();
    {
        LockHolder hold(*Lock);
        // A negative buffer size counts as 0. Example: Bytes 10000, buffer size 8192, DataSize
        // 8192 gives ValidBytes 8192.
        const std::int64_t limit = std::min<std::int64_t>(std::max(GetBufferSize(), 0), DataSize);
        ValidBytes = static_cast<std::uint32_t>(std::min<std::int64_t>(Bytes, limit));
        MoveMem(Data, CopyBuf, static_cast<std::int32_t>(ValidBytes));
    }
    // Marked after the lock is released, so a step cannot start on a half-made copy.
    markNewData();
    // Only a non-realtime auto-triggered connector refreshes on each buffer; in real time the
    // timer or the loop does it.
    if (!RealTime && AutoTrigger)
        RefreshDisplays();
}

void TMMConnector::markNewData()
{
    // Positions and flags are reset only for the kinds of display that are linked.
    if (levelLinked_) {
        LevelPos = 0;
        LevelData = true;
    }
    if (scopeLinked_) {
        ScopePos = 0;
        ScopeData = true;
    }
}

void TMMConnector::clearDataFlags()
{
    LevelData = false;
    ScopeData = false;
}

// The refresh step

bool TMMConnector::isDue(std::int32_t Position) const
{
    // Without Synchronize every block is due at once, so each step feeds the next block.
    if (!Synchronize)
        return true;
    // Raises rather than dividing by zero.
    if (DataFormat->nAvgBytesPerSec == 0)
        throw EZeroDivide();
    // Due time in microseconds is Position*1000000/nAvgBytesPerSec. Example: 192000 bytes a second
    // and position 4096 give 21333, so that block waits until 21.3 ms after StartTime.
    const std::int64_t product = std::int64_t{1000000} * Position;
    const auto due = static_cast<std::int64_t>(std::trunc(
        static_cast<long double>(product) / static_cast<long double>(DataFormat->nAvgBytesPerSec)));
    const std::int64_t elapsed = MicroClock() - StartTime;
    return due <= elapsed;
}

void TMMConnector::RefreshDisplays()
{
    // A step needs an enabled connector that is running, or active when not in real time, and a
    // data pointer.
    if (!Enabled || !(IsRunning || (!RealTime && IsActive)) || !DataPtr)
        return;
    // A display's event handler may stop the chain (and start it again) while the step feeds
    // it: the copy and the lock then stay alive until the step is over, and the step ends.
    const std::uint32_t run = stops_;
    {
        // The step count and the lock stay held until both kinds of display have been fed.
        StepScope step(*this);
        LockHolder hold(*Lock);
        feedLevels(run);
        // Scopes are skipped when a level display's handler stopped the chain.
        if (run == stops_)
            feedScopes(run);
    }
    if (run != stops_)
        return;
    // OnTrigger fires only after a step that no stop interrupted.
    if (OnTrigger)
        OnTrigger(this);
}

TMMConnector::StepScope::StepScope(TMMConnector &Connector) : connector_(Connector)
{
    // Nested steps, for example through a handler that pumps messages, are counted so that only
    // the outermost step frees the retired buffers.
    ++connector_.steps_;
}

TMMConnector::StepScope::~StepScope()
{
    if (--connector_.steps_ == 0)
        connector_.freeRetired();
}

void TMMConnector::freeRetired()
{
    // Frees every buffer and lock that Stopped retired while a step was feeding from them.
    for (std::uint8_t *buffer : retiredBuffers_)
        GlobalFreeMem(buffer);
    retiredBuffers_.clear();
    retiredLocks_.clear();
}

void TMMConnector::feedLevels(std::uint32_t Run)
{
    if (!LevelData)
        return;
    // One chunk serves both meters: the larger of their BlockBytes.
    const std::int32_t chunk =
        std::max(Level1 ? Level1->BlockBytes : 0, Level2 ? Level2->BlockBytes : 0);
    const std::int32_t position = LevelPos;
    if (!isDue(position))
        return;
    // The position advances before the block is fed, so a failing display does not make the same
    // block repeat.
    LevelPos = position + chunk;
    // A partial block at the end of the buffer is never fed.
    if (std::int64_t{position} + chunk <= std::int64_t{ValidBytes}) {
        const std::uint8_t *block = DataPtr + position;
        if (Level1)
            Level1->ProcessSamples(block);
        // Level2 is skipped when Level1's handler stopped the chain.
        if (Level2 && Run == stops_)
            Level2->ProcessSamples(block);
    } else {
        LevelData = false;
    }
}

void TMMConnector::feedScopes(std::uint32_t Run)
{
    if (!ScopeData)
        return;
    const std::int32_t chunk =
        std::max(Oscope1 ? Oscope1->BlockBytes : 0, Oscope2 ? Oscope2->BlockBytes : 0);
    TMMOscope *reference = Oscope1 ? Oscope1 : Oscope2;
    std::int32_t position = ScopePos;
    const std::int64_t valid = ValidBytes;
    std::int32_t offset = -1;
    // The trigger is searched only with a trigger mode, outside a pause, and while data remains;
    // -1 means none was found.
    if (TriggerMode != TMMTriggerMode::tmNone && !IsPaused && position < valid)
        offset = FindPCMTrigger(*DataFormat, DataPtr + position,
                                static_cast<std::int32_t>(valid - position), TMMChannel::chBoth,
                                TriggerMode, TriggerLevel);
    // Due time is judged at the position before the trigger shift.
    if (!isDue(position))
        return;
    if (offset > 0)
        position += offset;
    std::int32_t step = chunk;
    // A scrolling, accelerating reference advances by FFTLength/4*(BitLength+1)*(Mode+1). Example:
    // FFTLength 1024 with both enums at 1 gives 256*2*2 = 1024.
    if (reference && reference->Scroll && reference->Accelerate)
        step = (reference->FFTLength / 4) * (static_cast<std::int32_t>(reference->BitLength) + 1) *
               (static_cast<std::int32_t>(reference->Mode) + 1);
    ScopePos = position + step;
    // Whether a block fits is judged by chunk, even when the step differs.
    if (std::int64_t{position} + chunk <= valid) {
        const std::uint8_t *block = DataPtr + position;
        if (Oscope1)
            Oscope1->ProcessSamples(block);
        if (Oscope2 && Run == stops_)
            Oscope2->ProcessSamples(block);
    } else {
        ScopeData = false;
    }
}

void TMMConnector::ApplyFormatToDisplays()
{
    if (!WaveFormat)
        return;
    WAVEFORMATEX copy{};
    // While active the format fixed at start is used; otherwise IsPCM and Converting are derived
    // again from WaveFormat.
    if (IsActive) {
        copy = DataFormatCopy;
    } else {
        Converting = false;
        if (WaveFormat->wFormatTag == WAVE_FORMAT_PCM) {
            IsPCM = true;
            copy = *WaveFormat;
        } else {
            IsPCM = false;
            if (AutoConvert)
                Converting = setUpConversion();
        }
    }
    // Without PCM or a conversion no format reaches the displays.
    if (!IsPCM && !Converting)
        return;
    // 8-bit samples use 128 as silence and wider ones 0; Paused and Resetting fill the copy with
    // it.
    SilenceValue = copy.wBitsPerSample == 8 ? 128 : 0;
    if (Level1)
        Level1->ApplyWaveFormat(&copy);
    if (Level2)
        Level2->ApplyWaveFormat(&copy);
    if (Oscope1)
        Oscope1->ApplyWaveFormat(&copy);
    if (Oscope2)
        Oscope2->ApplyWaveFormat(&copy);
}

// The refresh loop

void TMMConnector::ConnectorLoopStep()
{
    // Example: a highest Speed of 5000 pumps once per cycle and a Speed of 1 pumps 5000 times.
    const std::int32_t pumps = 5001 - maxSpeed;
    // Inside a pumping wait (a wave-in component opening, say) the pump hands control back
    // once the wait is due, so that the wait ends although this loop keeps posting.
    for (std::int32_t i = 0; i < pumps; ++i)
        ProcessMessagesWithinWaits();
    // Checked after pumping, because the pumped messages may have stopped the last connector or
    // ended the application.
    if (runningConnectors <= 0 || Application->Terminated())
        return;
    // By index: a handler may add or remove connectors while they are served.
    for (int i = 0; connectorList && i < connectorList->Count(); ++i) {
        TMMConnector *connector = connectorList->Items(i);
        // Only enabled, running, auto-triggered connectors that use the message method are served
        // here.
        if (connector->AutoTrigger && connector->TriggerMethod == TMMTriggerMethod::tmMessage &&
            connector->Enabled && connector->IsRunning)
            connector->RefreshDisplays();
    }
}

LRESULT TMMConnector::ConnectorWndProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Once the list is gone, every message gets default handling.
    if (!connectorList)
        return DefWindowProcA(Wnd, Msg, wParam, lParam);
    // Start and trigger messages carry the connector in lParam; loop messages carry 0.
    auto *connector = reinterpret_cast<TMMConnector *>(lParam);
    try {
        switch (Msg) {
        case WM_CONNECTOR_START:
            if (!connector)
                break;
            // A start handled after the connector stopped does nothing.
            if (connector->IsActive) {
                connector->PendingTriggers = 0;
                connector->IsRunning = true;
                if (connector->AutoTrigger) {
                    if (connector->TriggerMethod == TMMTriggerMethod::tmTimer) {
                        // Timer connectors start their HiTimer and never join the loop count.
                        connector->HiTimer->SetEnabled(true);
                    } else if (!connector->countedInLoop_) {
                        // A second start of a running connector must not count it twice, or
                        // the loop would outlive the last running connector.
                        connector->countedInLoop_ = true;
                        ++runningConnectors;
                        // Only a loop message that was posted is counted.
                        if (PostMessageA(connectorWindow, WM_CONNECTOR_LOOP, 0, 0))
                            ++loopMessages;
                    }
                }
            }
            return 0;
        case WM_CONNECTOR_TRIGGER:
            if (!connector)
                break;
            if (connector->Enabled && connector->IsRunning) {
                connector->RefreshDisplays();
                // The pending count is dropped only after the refresh, so TimerTrigger posts no
                // second trigger while this one runs.
                InterlockedDecrement(&connector->PendingTriggers);
            }
            return 0;
        case WM_CONNECTOR_LOOP:
            // A cycle that does not post again takes its message off the count.
            if (!LoopCycle())
                --loopMessages;
            return 0;
        default:
            break;
        }
    } catch (...) {
        // A loop message whose cycle raised is not posted again.
        if (Msg == WM_CONNECTOR_LOOP)
            --loopMessages;
        // Exceptions are routed to the application with the connector for start and trigger
        // messages and with null for the loop.
        Application->HandleException(Msg == WM_CONNECTOR_LOOP ? nullptr : connector);
    }
    return DefWindowProcA(Wnd, Msg, wParam, lParam);
}

bool TMMConnector::LoopCycle()
{
    // Pumping in ConnectorLoopStep or HandleMessage can dispatch another loop message, so cycles
    // can nest; loopNesting tracks the depth.
    ++loopNesting;
    struct Unnest
    {
        // Decrements on every exit, including an exception from the step.
        ~Unnest() { --loopNesting; }
    } unnest;
    ConnectorLoopStep();
    // Every start of a connector posts a loop message, and each serves all running connectors:
    // one more than there are running connectors (left by a connector that stopped and started
    // again) ends here, or every restart would nest the loop one level deeper for good.
    if (runningConnectors <= 0 || loopMessages > runningConnectors || Application->Terminated() ||
        !connectorList || connectorList->Count() == 0)
        return false;
    // Sleeping 1 ms paces the loop to at most about one cycle per millisecond.
    Sleep(1);
    if (enterIdle)
        Application->HandleMessage();
    // True only when the next loop message is posted, so loopMessages keeps counting it.
    return connectorWindow && PostMessageA(connectorWindow, WM_CONNECTOR_LOOP, 0, 0);
}

void TMMConnector::TimerTrigger()
{
    if (!Enabled)
        return;
    if (!(IsRunning || (!RealTime && IsActive)))
        return;
    if (AutoTrigger && TriggerMethod != TMMTriggerMethod::tmTimer)
        return;
    // At most one trigger waits in the queue; later timer ticks are dropped until it is handled.
    if (PendingTriggers != 0)
        return;
    // A tick on the main thread refreshes directly; one from another thread is posted to the
    // shared window.
    if (GetCurrentThreadId() == MainThreadID()) {
        RefreshDisplays();
    } else {
        InterlockedIncrement(&PendingTriggers);
        PostMessageA(connectorWindow, WM_CONNECTOR_TRIGGER, 0, reinterpret_cast<LPARAM>(this));
    }
}

// The pause refresher

void TMMConnector::PauseRefresh(bool On)
{
    // Any earlier client is removed first, so at most one pause client exists.
    clearDataFlags();
    if (PauseClient) {
        RemoveTimerClient(PauseClient);
        PauseClient = nullptr;
    }
    if (!On)
        return;
    const std::int32_t size = GetBufferSize();
    // Large buffers, or no format, refresh every 25 ms; smaller buffers use the interval that
    // BytesToMs gives for their size.
    const std::int32_t interval =
        size >= LargeBufferSize || !WaveFormat ? PauseInterval : BytesToMs(*WaveFormat, size);
    PauseClient = AddTimerClient(interval, false, &TMMConnector::PauseTick, this);
    if (!PauseClient)
        throw EOutOfResources("Not enough timers available");
}

void TMMConnector::PauseTick(TimerClient *, void *Data)
{
    auto *connector = static_cast<TMMConnector *>(Data);
    // A tick that arrives after Restarted does nothing.
    if (!connector->IsPaused)
        return;
    // Marks the silent copy as new data each tick, so the displays keep being fed silence during a
    // pause.
    connector->StartTime = MicroClock();
    connector->markNewData();
}

// State and lifecycle

void TMMConnector::Started()
{
    TMMDSPComponent::Started();
    // Designing, a missing format or an already active connector leave the state unchanged.
    if (designing() || !WaveFormat || IsActive)
        return;
    // The buffer of any earlier start is freed before a new one is made.
    GlobalFreeMem(CopyBuf);
    DataPtr = nullptr;
    // A buffer of an earlier start may have been larger than the block about to be made.
    ValidBytes = 0;
    // PCM: the format is copied and DataFormat points at the copy, so later format changes do not
    // reach a running step.
    if (WaveFormat->wFormatTag == WAVE_FORMAT_PCM) {
        IsPCM = true;
        Converting = false;
        DataFormatCopy = *WaveFormat;
        DataFormat = &DataFormatCopy;
        DataSize = static_cast<std::uint32_t>(std::max(GetBufferSize(), 0));
        CopyBuf = static_cast<std::uint8_t *>(GlobalAllocMem(static_cast<std::int32_t>(DataSize)));
        DataPtr = CopyBuf;
    } else {
        IsPCM = false;
        Converting = false;
        if (AutoConvert)
            Converting = setUpConversion();
        // Without a conversion there is nothing to copy, and DataSize is 0.
        if (!Converting)
            DataSize = 0;
    }
    clearDataFlags();
    // The connector stays inactive, with no lock, unless there is data to feed from.
    if (!(IsPCM || Converting) || !DataPtr)
        return;
    // A fresh lock for each start; Stopped frees or retires it.
    Lock = std::make_unique<TCriticalSection>();
    UpdateMaxSpeed();
    IsActive = true;
    ApplyFormatToDisplays();
    // In real time the connector is set running only when the window procedure handles the posted
    // start.
    if (Enabled && RealTime) {
        InstallIdleHandler();
        postStart();
    }
}

void TMMConnector::postStart()
{
    // The connector travels in lParam; the destructor removes such messages before the connector
    // goes.
    PostMessageA(connectorWindow, WM_CONNECTOR_START, 0, reinterpret_cast<LPARAM>(this));
}

void TMMConnector::leaveLoop()
{
    // The flag keeps the loop count from dropping twice for one connector.
    if (countedInLoop_) {
        countedInLoop_ = false;
        --runningConnectors;
    }
}

void TMMConnector::InstallIdleHandler()
{
    // Installs only for auto-triggered message connectors with enterIdle, and never over an OnIdle
    // set by other code.
    if (!AutoTrigger || TriggerMethod != TMMTriggerMethod::tmMessage || !enterIdle ||
        Application->OnIdle || idleHandler)
        return;
    idleHandler = std::make_unique<TIdleHandler>();
    TIdleHandler *handler = idleHandler.get();
    // The lambda holds a raw pointer to the handler that idleHandler owns; RemoveIdleHandler
    // clears OnIdle before freeing it.
    Application->OnIdle = [handler](TObject *Sender, bool &Done) {
        handler->AppIdle(Sender, Done);
    };
    idleInstalled = true;
}

void TMMConnector::RemoveIdleHandler()
{
    // Removed only when no connector runs and only when this module installed it.
    if (runningConnectors != 0 || !idleInstalled)
        return;
    Application->OnIdle = nullptr;
    idleHandler.reset();
    idleInstalled = false;
}

void TIdleHandler::AppIdle(TObject *, bool &Done)
{
    // Sets Done to false on every idle call.
    Done = false;
}

void TMMConnector::Paused()
{
    if (!designing() && IsActive && !IsPaused) {
        IsPaused = true;
        // Fills the copy with silence, so a paused display shows the silence value.
        if (DataPtr && (IsPCM || Converting))
            FillBytes(CopyBuf, static_cast<std::int32_t>(DataSize),
                      static_cast<std::uint8_t>(SilenceValue));
        if (RealTime)
            PauseRefresh(true);
    }
    TMMDSPComponent::Paused();
}

void TMMConnector::Restarted()
{
    // Restarting ends the pause and removes the pause client.
    if (!designing() && IsPaused) {
        IsPaused = false;
        if (RealTime)
            PauseRefresh(false);
    }
    TMMDSPComponent::Restarted();
}

void TMMConnector::Stopped()
{
    if (!designing() && IsActive) {
        IsActive = false;
        if (IsRunning) {
            IsRunning = false;
            if (AutoTrigger && TriggerMethod == TMMTriggerMethod::tmTimer)
                HiTimer->SetEnabled(false);
            leaveLoop();
            RemoveIdleHandler();
        }
        IsPaused = false;
        PauseRefresh(false);
        // Tells a refresh step under way that the chain stopped, so it ends without feeding
        // further.
        ++stops_;
        if (steps_ > 0) {
            // A refresh step of this connector is feeding from them; it frees them when done.
            retiredBuffers_.push_back(CopyBuf);
            retiredLocks_.push_back(std::move(Lock));
        } else {
            GlobalFreeMem(CopyBuf);
            Lock.reset();
        }
        CopyBuf = nullptr;
        // The displays must not read the freed block.
        DataPtr = nullptr;
        // With RefreshOnStop the displays are reset when the chain stops.
        if (RefreshOnStop)
            resetDisplays();
    }
    TMMDSPComponent::Stopped();
}

void TMMConnector::Resetting()
{
    // Resetting an active connector fills the copy with silence.
    if (!designing() && IsActive && DataPtr && (IsPCM || Converting))
        FillBytes(CopyBuf, static_cast<std::int32_t>(DataSize),
                  static_cast<std::uint8_t>(SilenceValue));
    TMMDSPComponent::Resetting();
}

void TMMConnector::resetDisplays()
{
    if (Level1)
        Level1->ResetLevel();
    if (Level2)
        Level2->ResetLevel();
    if (Oscope1)
        Oscope1->ResetOscope();
    if (Oscope2)
        Oscope2->ResetOscope();
}

// Properties

void TMMConnector::SetEnabled(bool Value)
{
    if (Value == Enabled)
        return;
    Enabled = Value;
    if (designing())
        return;
    // Disabling takes the connector out of the loop count and resets its displays; enabling an
    // active real-time connector posts a new start.
    if (!Value) {
        if (IsRunning) {
            IsRunning = false;
            leaveLoop();
        }
        RemoveIdleHandler();
        resetDisplays();
    } else if (IsActive && RealTime) {
        InstallIdleHandler();
        postStart();
    }
}

void TMMConnector::SetAutoTrigger(bool Value)
{
    if (Value == AutoTrigger)
        return;
    AutoTrigger = Value;
    if (designing())
        return;
    // Turning AutoTrigger off leaves the loop count; turning it on posts a new start when the
    // connector is active, enabled and in real time.
    if (!Value) {
        if (IsRunning) {
            IsRunning = false;
            leaveLoop();
        }
        RemoveIdleHandler();
    } else if (IsActive && Enabled && RealTime) {
        InstallIdleHandler();
        postStart();
    }
}

void TMMConnector::SetSpeed(std::int32_t Value)
{
    // Example: 0 becomes 1 and 9000 becomes 5000.
    Value = std::clamp(Value, MinSpeed, MaxSpeedValue);
    if (Value == Speed)
        return;
    Speed = Value;
    if (!designing())
        UpdateMaxSpeed();
}

void TMMConnector::SetTriggerMethod(TMMTriggerMethod Value)
{
    if (Value == TriggerMethod)
        return;
    if (TriggerMethod == TMMTriggerMethod::tmMessage)
        HiTimer->SetEnabled(false);
    TriggerMethod = Value;
}

void TMMConnector::SetRealTime(bool Value)
{
    if (Value == RealTime)
        return;
    // RealTime cannot change while the component is open; an error is raised instead.
    if (IsOpen)
        throw EMMConnectorError(LoadErrorText(ChangeWhileOpen));
    RealTime = Value;
}

template <class Display>
void TMMConnector::setDisplayLink(Display *&Link, Display *Other, Display *Value,
                                  std::atomic<bool> &Data)
{
    // One display cannot fill both slots; relinking the same display does nothing.
    if (Value == Link || (Value && Value == Other))
        return;
    if (Link && Link != Other)
        RemoveFreeNotification(Link);
    Link = Value;
    // The flag is cleared, so no block is fed to the new link until markNewData runs again.
    Data = false;
    updateLinkedKinds();
    if (Value) {
        FreeNotification(Value);
        // A newly linked display gets the current format at once.
        ApplyFormatToDisplays();
    }
}

void TMMConnector::updateLinkedKinds()
{
    // markNewData uses these to decide which positions and flags to reset.
    levelLinked_ = Level1 || Level2;
    scopeLinked_ = Oscope1 || Oscope2;
}

void TMMConnector::SetLevel1(TMMLevel *Value)
{
    setDisplayLink(Level1, Level2, Value, LevelData);
}

void TMMConnector::SetLevel2(TMMLevel *Value)
{
    setDisplayLink(Level2, Level1, Value, LevelData);
}

void TMMConnector::SetOscope1(TMMOscope *Value)
{
    setDisplayLink(Oscope1, Oscope2, Value, ScopeData);
}

void TMMConnector::SetOscope2(TMMOscope *Value)
{
    setDisplayLink(Oscope2, Oscope1, Value, ScopeData);
}

bool TMMConnector::GetEnterIdle() const
{
    return enterIdle;
}

void TMMConnector::SetEnterIdle(bool Value)
{
    enterIdle = Value;
}

// The connectors' shared window and list

void TMMConnector::CreateConnectorWindow()
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA existing{};
    const bool registered = GetClassInfoA(instance, ConnectorWindowClass, &existing);
    // A class already registered under this name with another window procedure is replaced.
    if (!registered || existing.lpfnWndProc != &TMMConnector::ConnectorWndProc) {
        if (registered)
            UnregisterClassA(ConnectorWindowClass, instance);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &TMMConnector::ConnectorWndProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = ConnectorWindowClass;
        RegisterClassA(&windowClass);
    }
    // Style 0 and no parent make the window invisible; it only carries the connectors' messages.
    connectorWindow =
        CreateWindowA(ConnectorWindowClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!connectorWindow)
        throw EOutOfResources("Error creating window");
}

void TMMConnector::RegisterConnector(TMMConnector *Connector)
{
    // Counted before the list is made; a failure to create the window undoes both.
    ++connectorCount;
    if (!connectorList) {
        connectorList = std::make_unique<TList<TMMConnector *>>();
        try {
            CreateConnectorWindow();
        } catch (...) {
            connectorList.reset();
            --connectorCount;
            throw;
        }
    }
    connectorList->Add(Connector);
    UpdateMaxSpeed();
}

void TMMConnector::UnregisterConnector(TMMConnector *Connector)
{
    // An unknown connector is ignored, so a second unregistration changes nothing.
    if (!connectorList || connectorList->IndexOf(Connector) < 0)
        return;
    connectorList->Remove(Connector);
    --connectorCount;
    // The last connector to go destroys the list and the window.
    if (connectorCount == 0) {
        connectorList.reset();
        DestroyWindow(connectorWindow);
        connectorWindow = nullptr;
    }
    UpdateMaxSpeed();
}

void TMMConnector::UpdateMaxSpeed()
{
    maxSpeed = 0;
    if (!connectorList)
        return;
    for (TMMConnector *connector : *connectorList)
        maxSpeed = std::max(maxSpeed, connector->Speed);
}

// Read-only access to the shared main-thread state for other code.
const TList<TMMConnector *> *ConnectorList()
{
    return connectorList.get();
}

std::int32_t ConnectorCount()
{
    return connectorCount;
}

HWND ConnectorWindow()
{
    return connectorWindow;
}

std::int32_t RunningConnectors()
{
    return runningConnectors;
}

std::int32_t LoopNesting()
{
    return loopNesting;
}

std::int32_t MaxSpeed()
{
    return maxSpeed;
}

bool IdleInstalled()
{
    return idleInstalled;
}
