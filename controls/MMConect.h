#pragma once

// The sink at the end of a capture chain: it holds a copy of the latest buffer and feeds it,
// block by block, to the level bars and oscilloscopes linked to it, paced by a refresh loop that
// all connectors share on the main thread. It lives beside the displays it feeds, since it calls
// them directly and the displays build on the engine.

#include "engine/MMDSPObj.h"
#include "engine/MMHTimer.h"
#include "engine/MMTimer.h"
#include "engine/MMUtils.h"
#include "platform/classlib/syncobjs.h"
#include "platform/win/user32/message.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// How a connector refreshes by itself: from the shared message loop or from its own timer.
enum class TMMTriggerMethod : std::uint8_t
{
    tmMessage,
    tmTimer
};

template <> struct TEnumTraits<TMMTriggerMethod>
{
    static constexpr std::string_view Name = "TMMTriggerMethod";
    static constexpr std::string_view Identifiers[] = {"tmMessage", "tmTimer"};
};

template <> struct TEnumTraits<TMMTriggerMode>
{
    static constexpr std::string_view Name = "TMMTriggerMode";
    static constexpr std::string_view Identifiers[] = {"tmNone", "tmUpFlank", "tmDownFlank"};
};

class TMMLevel;
class TMMOscope;

// The messages of the connectors' hidden window; lParam is the connector (0 for the loop).
constexpr UINT WM_CONNECTOR_START = 0xB1F5;
constexpr UINT WM_CONNECTOR_TRIGGER = 0xB1F6;
constexpr UINT WM_CONNECTOR_LOOP = 0xB1F7;

class TMMConnector : public TMMDSPComponent
{
public:
    explicit TMMConnector(TComponent *AOwner);
    ~TMMConnector() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    void Notification(TComponent *AComponent, TOperation Operation) override;
    void SetWaveFormat(const WAVEFORMATEX *Format) override;
    void Started() override;
    void Paused() override;
    void Restarted() override;
    void Stopped() override;
    void Resetting() override;
    void BufferReady(PWAVEHDR lpWaveHdr) override;
    void BufferLoad(PWAVEHDR lpWaveHdr, bool &MoreBuffers) override;
    // Takes a copy of Bytes bytes at Data (at most BufferSize) as the data the displays read.
    virtual void CopyBuffer(const void *Data, std::uint32_t Bytes);
    // One refresh step on request; the owned timer calls it on every tick.
    virtual void TimerTrigger();

    bool GetEnabled() const { return Enabled; }
    void SetEnabled(bool Value);
    bool GetAutoConvert() const { return AutoConvert; }
    void SetAutoConvert(bool Value) { AutoConvert = Value; }
    bool GetAutoTrigger() const { return AutoTrigger; }
    void SetAutoTrigger(bool Value);
    bool GetSynchronize() const { return Synchronize; }
    void SetSynchronize(bool Value) { Synchronize = Value; }
    std::int32_t GetSpeed() const { return Speed; }
    // Limited to 1..5000.
    void SetSpeed(std::int32_t Value);
    TMMTriggerMethod GetTriggerMethod() const { return TriggerMethod; }
    void SetTriggerMethod(TMMTriggerMethod Value);
    TMMTriggerMode GetTriggerMode() const { return TriggerMode; }
    void SetTriggerMode(TMMTriggerMode Value) { TriggerMode = Value; }
    std::int32_t GetTriggerLevel() const { return TriggerLevel; }
    void SetTriggerLevel(std::int32_t Value) { TriggerLevel = Value; }
    bool GetRefreshOnStop() const { return RefreshOnStop; }
    void SetRefreshOnStop(bool Value) { RefreshOnStop = Value; }
    bool GetRealTime() const { return RealTime; }
    // EMMConnectorError (message 60) for a new value while the node is open.
    void SetRealTime(bool Value);
    // One value for all connectors.
    bool GetEnterIdle() const;
    void SetEnterIdle(bool Value);

    // Display links. A link to a display the other link of its kind holds is ignored; a linked
    // display that is destroyed is unlinked.
    TMMLevel *GetLevel1() const { return Level1; }
    void SetLevel1(TMMLevel *Value);
    TMMLevel *GetLevel2() const { return Level2; }
    void SetLevel2(TMMLevel *Value);
    TMMOscope *GetOscope1() const { return Oscope1; }
    void SetOscope1(TMMOscope *Value);
    TMMOscope *GetOscope2() const { return Oscope2; }
    void SetOscope2(TMMOscope *Value);

    TNotifyEvent OnTrigger;

    // The connector's state, written by the connector only; the pause refresher writes the
    // positions, the data flags and StartTime on the shared timer's thread.
    TimerClient *PauseClient = nullptr;
    std::uint32_t SilenceValue = 0;
    bool IsActive = false;
    bool IsRunning = false;
    // The connector's own pause state, apart from the node's; the pause refresher reads it.
    std::atomic<bool> IsPaused = false;
    const WAVEFORMATEX *DataFormat = nullptr;
    std::uint32_t DataSize = 0;
    std::uint32_t ValidBytes = 0;
    std::uint8_t *CopyBuf = nullptr;
    const std::uint8_t *DataPtr = nullptr;
    bool IsPCM = false;
    // Always False here: there is no conversion of other formats (see setUpConversion).
    bool Converting = false;
    LONG volatile PendingTriggers = 0;
    std::atomic<std::int32_t> LevelPos = 0;
    std::atomic<std::int32_t> ScopePos = 0;
    std::atomic<bool> LevelData = false;
    std::atomic<bool> ScopeData = false;
    TMMHiTimer *HiTimer = nullptr;
    std::atomic<std::int64_t> StartTime = 0;

private:
    static LRESULT ConnectorWndProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    static void ConnectorLoopStep();
    // One cycle of a loop message; true when the message was posted again.
    static bool LoopCycle();
    static void CreateConnectorWindow();
    static void RegisterConnector(TMMConnector *Connector);
    static void UnregisterConnector(TMMConnector *Connector);
    static void UpdateMaxSpeed();
    void InstallIdleHandler();
    static void RemoveIdleHandler();

    bool designing() const;
    // One refresh step: the feeding part under the lock, then OnTrigger.
    void RefreshDisplays();
    // Run is the count of stops when the step began; feeding ends once the chain stopped.
    void feedLevels(std::uint32_t Run);
    void feedScopes(std::uint32_t Run);
    // Counts a refresh step of this connector while it runs.
    class StepScope
    {
    public:
        explicit StepScope(TMMConnector &Connector);
        ~StepScope();
        StepScope(const StepScope &) = delete;
        StepScope &operator=(const StepScope &) = delete;

    private:
        TMMConnector &connector_;
    };
    void freeRetired();
    // Whether the block at Position has been played since the buffer arrived.
    bool isDue(std::int32_t Position) const;
    void resetDisplays();
    void ApplyFormatToDisplays();
    void PauseRefresh(bool On);
    static void PauseTick(TimerClient *Client, void *Data);
    // Sets the data flag and read position of every kind of display that is linked.
    void markNewData();
    void clearDataFlags();
    void leaveLoop();
    void postStart();
    // A conversion of non-PCM input; none exists here, so it always fails.
    bool setUpConversion() const { return false; }

    template <class Display>
    void setDisplayLink(Display *&Link, Display *Other, Display *Value, std::atomic<bool> &Data);
    void updateLinkedKinds();

    std::unique_ptr<TCriticalSection> Lock;
    // Refresh steps of this connector in progress, the stops so far, and the copies and locks
    // that a stop during a step left for the step to free.
    std::int32_t steps_ = 0;
    std::uint32_t stops_ = 0;
    std::vector<std::uint8_t *> retiredBuffers_;
    std::vector<std::unique_ptr<TCriticalSection>> retiredLocks_;
    TMMLevel *Level1 = nullptr;
    TMMLevel *Level2 = nullptr;
    TMMOscope *Oscope1 = nullptr;
    TMMOscope *Oscope2 = nullptr;
    // Whether a kind has a link; the pause refresher reads them on the timer thread.
    std::atomic<bool> levelLinked_ = false;
    std::atomic<bool> scopeLinked_ = false;
    WAVEFORMATEX DataFormatCopy{};
    bool registered_ = false;
    // Counted into RunningConnectors: admitted to the message loop and not left it since.
    bool countedInLoop_ = false;
    bool Enabled = true;
    bool AutoConvert = true;
    bool AutoTrigger = true;
    bool Synchronize = true;
    std::int32_t Speed = 5000;
    TMMTriggerMethod TriggerMethod = TMMTriggerMethod::tmMessage;
    TMMTriggerMode TriggerMode = TMMTriggerMode::tmNone;
    std::int32_t TriggerLevel = 0;
    bool RefreshOnStop = true;
    bool RealTime = true;
};

// The installed idle handler keeps the message loop from waiting while connectors run.
class TIdleHandler : public TObject
{
public:
    void AppIdle(TObject *Sender, bool &Done);
};

// The state the connectors share; main thread only.
const TList<TMMConnector *> *ConnectorList();
std::int32_t ConnectorCount();
HWND ConnectorWindow();
std::int32_t RunningConnectors();
// Loop messages being handled, one inside another; never more than the connectors.
std::int32_t LoopNesting();
std::int32_t MaxSpeed();
bool IdleInstalled();
