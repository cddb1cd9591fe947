#pragma once

// The wave-in capture component: the device node at the head of a capture chain. It keeps a ring
// of capture buffers queued at the driver, hands every filled buffer down its chain and queues it
// again, and runs the device's life cycle with bounded waits for the driver.

#include "engine/MMAlloc.h"
#include "engine/MMDSPObj.h"
#include "engine/MMObj.h"
#include "engine/MMUtils.h"
#include "platform/classlib/application.h"
#include "platform/classlib/threads.h"
#include "platform/win/kernel32/sync.h"
#include "platform/win/user32/message.h"
#include "platform/win/winmm/wavein.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The unit of MaxRecordTime.
enum class TMMTimeFormats : std::uint8_t
{
    tfMillisecond,
    tfByte,
    tfSample
};

template <> struct TEnumTraits<TMMTimeFormats>
{
    static constexpr std::string_view Name = "TMMTimeFormats";
    static constexpr std::string_view Identifiers[] = {"tfMillisecond", "tfByte", "tfSample"};
};

enum class TMMWaveInState : std::uint8_t
{
    wsClosed,
    wsOpen,
    wsStarted,
    wsPaused
};
using TMMWaveInStates = TSet<TMMWaveInState>;

// Posted to the component's hidden window when the outermost delivery of a buffer has ended and
// a stop is pending.
constexpr UINT WM_WAVEIN_STOP = 0x8002;

// One capture buffer in one block of global memory: the header handed to the driver, seven words
// the component never writes (the third, the link word, has a pointer's width), then the samples.
struct TMMWaveBuffer
{
    WAVEHDR Header;
    std::uint32_t Word1;
    std::uint32_t Word2;
    void *Link;
    std::uint32_t Word4;
    std::uint32_t Word5;
    std::uint32_t Word6;
    std::uint32_t Word7;
};
// Bytes before the samples of a capture buffer.
constexpr std::int32_t WaveBufferHeaderBytes = sizeof(TMMWaveBuffer);

// The driver functions the component calls, in the order of the wave-in API's table.
struct TMMWaveInEntryPoints
{
    std::function<UINT()> waveInGetNumDevs;
    std::function<MMRESULT(UINT_PTR, LPWAVEINCAPSA, UINT)> waveInGetDevCapsA;
    std::function<MMRESULT(MMRESULT, LPSTR, UINT)> waveInGetErrorTextA;
    std::function<MMRESULT(LPHWAVEIN, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD)>
        waveInOpen;
    std::function<MMRESULT(HWAVEIN)> waveInClose;
    std::function<MMRESULT(HWAVEIN, LPWAVEHDR, UINT)> waveInPrepareHeader;
    std::function<MMRESULT(HWAVEIN, LPWAVEHDR, UINT)> waveInUnprepareHeader;
    std::function<MMRESULT(HWAVEIN, LPWAVEHDR, UINT)> waveInAddBuffer;
    std::function<MMRESULT(HWAVEIN)> waveInStart;
    std::function<MMRESULT(HWAVEIN)> waveInStop;
    std::function<MMRESULT(HWAVEIN)> waveInReset;
    std::function<MMRESULT(HWAVEIN, LPMMTIME, UINT)> waveInGetPosition;
    std::function<MMRESULT(HWAVEIN, UINT *)> waveInGetID;
};

class TMMCustomWaveIn;

// The callback of CALLBACK_FUNCTION, with the component as instance data.
void WaveInCallback(HWAVEIN hwi, UINT Msg, DWORD_PTR Instance, DWORD_PTR Param1, DWORD_PTR Param2);

// The receiving thread of cmThread: processes the buffers the driver callback posts to it.
class TMMWaveInThread : public TMMDSPThread
{
public:
    using TMMDSPThread::TMMDSPThread;

protected:
    void Execute() override;
};

class TMMCustomWaveIn : public TMMCustomSoundComponent
{
    friend class TMMWaveInThread;

public:
    explicit TMMCustomWaveIn(TComponent *AOwner);
    ~TMMCustomWaveIn() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // The life cycle; every failure fires OnError and raises EMMWaveInError, except Close,
    // which returns normally in every case.
    virtual void Open();
    virtual void Close();
    virtual void Start();
    virtual void Pause();
    virtual void Restart();
    virtual void Stop();

    // The device accessors.
    void SetNumBuffers(std::int32_t Value) override;
    std::int32_t GetNumBuffers() const override;
    void SetDeviceID(TMMDeviceId Value) override;
    TMMDeviceId GetDeviceID() const override;
    void SetProductName(const std::string &Value) override;
    std::string GetProductName() const override;
    void SetCallBackMode(TMMCBMode Value) override;
    TMMCBMode GetCallBackMode() const override;

    void SetWaveFormat(const WAVEFORMATEX *Format) override;
    void SetBufferSize(std::int32_t Value) override;

    TMMMode GetMode() const;
    void SetMode(TMMMode Value);
    std::int32_t GetChannels() const { return FChannels; }
    void SetChannels(std::int32_t Value);
    TMMBits GetBitLength() const { return FBitLength; }
    void SetBitLength(TMMBits Value);
    std::int32_t GetSampleRate() const { return FSampleRate; }
    void SetSampleRate(std::int32_t Value);
    TMMTimeFormats GetTimeFormat() const { return FTimeFormat; }
    void SetTimeFormat(TMMTimeFormats Value);
    std::int32_t GetMaxRecordTime() const { return FMaxRecordTime; }
    void SetMaxRecordTime(std::int32_t Value);
    TThreadPriority GetPriority() const { return FPriority; }
    void SetPriority(TThreadPriority Value);

    // Read by the application and by tests.
    TMMWaveInStates GetState() const { return State.load(); }
    std::int32_t NumDevs = 0;
    UINT DriverVersion = 0;
    MMRESULT LastError = 0;
    HWAVEIN WaveInHandle = nullptr;
    std::int32_t GetMaxRecordBytes() const { return MaxRecordBytes; }
    std::int64_t GetRecordedBytes() const { return RecordedBytes; }
    std::int32_t GetQueuedBuffers() const { return QueuedBuffers.load(); }
    // The capture block of ring entry Index, nullptr when empty.
    TMMWaveBuffer *GetBuffer(std::int32_t Index) const;

    TNotifyEvent OnError;
    TNotifyEvent OnOpen;
    TNotifyEvent OnStart;
    TNotifyEvent OnPause;
    TNotifyEvent OnRestart;
    TNotifyEvent OnStop;
    TNotifyEvent OnClose;

protected:
    // Fills EntryPoints. C++ cannot reach an override from a base constructor, so every concrete
    // class calls FinishCreate at the end of its own constructor, which calls this first.
    virtual void InitWaveInAPI() = 0;
    void FinishCreate();

    // Fires OnError, then raises EMMWaveInError with Message.
    [[noreturn]] virtual void Error(const std::string &Message);

    void Opened() override;
    void Closed() override;
    void Started() override;
    void Paused() override;
    void Restarted() override;
    void Stopped() override;
    void BufferReady(PWAVEHDR lpWaveHdr) override;

    TMMWaveInEntryPoints EntryPoints;

    // The pause between two looks at the driver during the bounded waits; a scripted driver in a
    // test replaces it to count the waits.
    std::function<void(std::uint32_t Ms, bool PumpMessages)> DriverDelay = DelayMs;

private:
    friend void WaveInCallback(HWAVEIN hwi, UINT Msg, DWORD_PTR Instance, DWORD_PTR Param1,
                               DWORD_PTR Param2);

    void WaveInWindowProc(TMessage &Msg);

    void ProcessBuffer(PWAVEHDR Header);
    std::string GetErrorText(MMRESULT Code);
    std::string DriverFailure(const char *Prefix, MMRESULT Code);
    bool QueryFormat(TMMDeviceId DeviceId, const WAVEFORMATEX *Format);
    std::int32_t GetPosition();
    void UpdateWaveFormat();
    void UpdateRecordLimit();
    void AllocBuffers();
    void PrepareHeaders();
    void UnprepareHeaders();
    void AddBuffer(PWAVEHDR Header);
    void FreeBuffers();
    bool UsesCallbackFunction() const;
    bool WaitForState(TMMWaveInState Wanted, bool PumpMessages);
    bool IsOpenState() const { return State.load().Contains(TMMWaveInState::wsOpen); }
    void RaiseIfOpen();
    void FireEvent(const TNotifyEvent &Event);
    bool IsDestroying() const;

    void InitLock();
    void EnterLock();
    void LeaveLock();
    void DeleteLock();
    void StartWaveInThread();
    void StopWaveInThread();
    void CloseThreadEvents();

    HWND WindowHandle = nullptr;
    TThreadPriority FPriority = TThreadPriority::tpHigher;
    TMMDeviceId FDeviceID = 0;
    // Written by the driver's callback on the driver's thread while Open and Close poll it.
    std::atomic<TMMWaveInStates> State{TMMWaveInStates{TMMWaveInState::wsClosed}};
    std::array<TMMWaveBuffer *, 4096> BufferTable{};
    TMMCBMode FCallBackMode = TMMCBMode::cmWindow;
    WAVEINCAPSA DeviceCaps{};
    std::string FProductName;
    std::int32_t DeliveryDepth = 0;
    std::atomic<bool> StopPending{false};
    bool ClosePending = false;
    std::atomic<bool> Stopping{false};
    bool Closing = false;
    std::atomic<bool> ResetInProgress{false};
    bool StopPosted = false;
    std::int64_t RecordedBytes = 0;
    std::int32_t FNumBuffers = 10;
    // Changed by the thread that processes buffers (the receiving thread in cmThread).
    std::atomic<std::int32_t> QueuedBuffers{0};
    TMMTimeFormats FTimeFormat = TMMTimeFormats::tfByte;
    WAVEFORMATEX FormatRecord{};
    std::int32_t FChannels = 1;
    TMMBits FBitLength = TMMBits::b8Bit;
    std::int32_t FSampleRate = 11025;
    std::int32_t FMaxRecordTime = -1;
    std::int32_t MaxRecordBytes = 2147483647;
    std::unique_ptr<TMMAllocator> Allocator;
    std::atomic<bool> ThreadFailed{false};
    TMMWaveInThread *Thread = nullptr;
    CRITICAL_SECTION ThreadLock{};
    bool ThreadLockExists = false;
    HANDLE ThreadReady = nullptr;
    HANDLE ThreadQuit = nullptr;
};

// Binds the component to the wave-in functions of winmm.
class TMMWaveIn : public TMMCustomWaveIn
{
public:
    explicit TMMWaveIn(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

protected:
    void InitWaveInAPI() override;
};

// The name of wave-in device DeviceId (-1: the mapper), or an empty string when there is none.
void WaveInDeviceName(std::int32_t DeviceId, std::string &Name);
