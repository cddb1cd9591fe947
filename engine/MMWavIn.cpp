/*
 * Wraps the Windows waveIn recording API in a component. Property setters fix the device, PCM
 * format, buffer count and size, and a record limit while the device is closed. Open checks the
 * format, opens the device so that notices reach a callback function or a hidden window, waits for
 * the open notice, then allocates and prepares the buffers; Start queues every buffer and starts
 * the driver. Each filled buffer arrives by window message, callback or the receiving thread, goes
 * through ProcessBuffer to BufferReady and is queued again. Stop and Close coordinate with running
 * deliveries through DeliveryDepth, StopPending, ClosePending and a posted WM_WAVEIN_STOP, while
 * the atomic State is written by the driver's notices and read by the calling thread.
 */
#include "engine/MMWavIn.h"

#include "engine/MMPCMSup.h"
#include "platform/win/kernel32/handle.h"
#include "platform/win/user32/window.h"

#include <atomic>
#include <utility>

#include <cstring>

namespace {

// Upper clamp that SetNumBuffers applies to the buffer count.
constexpr std::int32_t MaxBuffers = 4096;
// The largest int32, used as MaxRecordBytes whenever no record limit applies.
constexpr std::int32_t NoRecordLimit = 2147483647;
// SetBufferSize raises any smaller size to this one.
constexpr std::int32_t SmallestBufferSize = 32;
// Flags passed to Allocator->AllocBlock for each buffer block.
constexpr DWORD FixedZeroedMemory = 0x40;
// WaitForState and the drain in Stop poll up to 100 times at 10 ms each, about one second in all.
constexpr int DriverWaits = 100;
constexpr std::uint32_t DriverWaitMs = 10;
// UnprepareHeaders checks a header's done flag up to this many times, with no delay between
// checks.
constexpr int DonePolls = 65000;
// Starting and stopping the receiving thread each wait up to 5 s on ThreadReady.
constexpr DWORD ThreadWaitMs = 5000;
// The text array is one byte longer than this, so the driver can never overwrite its terminating
// zero.
constexpr UINT ErrorTextLength = 255;

// A driver call's failure: its name, a colon, a line feed and a carriage return, then the text.
std::string Prefixed(const char *Prefix, const std::string &Text)
{
    // For example, Prefixed("WaveInOpen:", "text") gives "WaveInOpen:\n\rtext".
    return std::string(Prefix) + "\n\r" + Text;
}

// The driver sets WHDR_DONE from another thread while UnprepareHeaders polls. The acquire load
// through atomic_ref makes each poll read memory again instead of letting the compiler keep one
// value for the whole loop.
DWORD LoadFlags(const WAVEHDR *Header)
{
    return std::atomic_ref<DWORD>(const_cast<WAVEHDR *>(Header)->dwFlags)
        .load(std::memory_order_acquire);
}

// The capability bit that a PCM format of 1 or 2 channels of 8 or 16 bits needs, or 0 when the
// format rests on the driver's format query alone.
DWORD CapabilityBit(const WAVEFORMATEX &Format)
{
    // Each rate falls into one of three bands; rates below 8000 or above 48000 get no bit.
    int band;
    if (Format.nSamplesPerSec >= 8000 && Format.nSamplesPerSec <= 11025) {
        band = 0;
    } else if (Format.nSamplesPerSec >= 11026 && Format.nSamplesPerSec <= 22050) {
        band = 1;
    } else if (Format.nSamplesPerSec >= 22051 && Format.nSamplesPerSec <= 48000) {
        band = 2;
    } else {
        return 0;
    }
    if ((Format.nChannels != 1 && Format.nChannels != 2) ||
        (Format.wBitsPerSample != 8 && Format.wBitsPerSample != 16)) {
        return 0;
    }
    // Within a band the bits run 1M08, 1S08, 1M16, 1S16.
    int index = (Format.nChannels == 2 ? 1 : 0) + (Format.wBitsPerSample == 16 ? 2 : 0);
    // Worked example: 44100 Hz, stereo, 16 bits gives band 2 and index 1 + 2 = 3, so the shift is
    // 11. At 22050 Hz, mono, 8 bits the result is band 1, index 0, shift 4.
    return WAVE_FORMAT_1M08 << (4 * band + index);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

// Both classes publish one set; TMMWaveIn inherits it.
TClass TMMCustomWaveIn::StaticClass()
{
    using C = TMMCustomWaveIn;
    // Built once, on the first call. The list fixes which members are published and their names,
    // and OnBufferReady is taken from the TMMDSPComponent member.
    static const TClassInfo info =
        TClassBuilder<C, TMMCustomSoundComponent>("TMMCustomWaveIn")
            .Property("OnError", &C::OnError)
            .Property("OnOpen", &C::OnOpen)
            .Property("OnStart", &C::OnStart)
            .Property("OnPause", &C::OnPause)
            .Property("OnRestart", &C::OnRestart)
            .Property("OnStop", &C::OnStop)
            .Property("OnClose", &C::OnClose)
            .Property("OnBufferReady", &TMMDSPComponent::OnBufferReady)
            .Property("Output", &C::GetOutput, &C::SetOutput)
            .Property("BufferSize", &C::GetBufferSize, &C::SetBufferSize)
            .Property("CallBackMode", &C::GetCallBackMode, &C::SetCallBackMode)
            .Property("DeviceID", &C::GetDeviceID, &C::SetDeviceID, "TMMDeviceId")
            .Property("NumBuffers", &C::GetNumBuffers, &C::SetNumBuffers)
            .Property("ProductName", &C::GetProductName, &C::SetProductName)
            .Property("Mode", &C::GetMode, &C::SetMode)
            .Property("Channels", &C::GetChannels, &C::SetChannels)
            .Property("BitLength", &C::GetBitLength, &C::SetBitLength)
            .Property("SampleRate", &C::GetSampleRate, &C::SetSampleRate)
            .Property("TimeFormat", &C::GetTimeFormat, &C::SetTimeFormat)
            .Property("MaxRecordTime", &C::GetMaxRecordTime, &C::SetMaxRecordTime)
            .Property("Priority", &C::GetPriority, &C::SetPriority)
            .Build();
    return &info;
}

TClass TMMWaveIn::StaticClass()
{
    // TMMWaveIn adds no properties of its own.
    static const TClassInfo info = TClassBuilder<TMMWaveIn, TMMCustomWaveIn>("TMMWaveIn").Build();
    return &info;
}

// Only the allocator is created here; the device and window setup happens in FinishCreate.
TMMCustomWaveIn::TMMCustomWaveIn(TComponent *AOwner)
    : TMMCustomSoundComponent(AOwner), Allocator(std::make_unique<TMMAllocator>())
{
}

// Runs from TMMWaveIn's constructor. The entry points must be filled before NumDevs is read, and
// SetDeviceID(0) depends on NumDevs.
void TMMCustomWaveIn::FinishCreate()
{
    InitWaveInAPI();
    NumDevs = static_cast<std::int32_t>(EntryPoints.waveInGetNumDevs());
    UpdateWaveFormat();
    SetDeviceID(0);
    // The hidden window that receives driver messages exists only at run time; Open creates it
    // later if it is missing.
    if (!ComponentState().Contains(TComponentStateItem::csDesigning)) {
        WindowHandle = AllocateHWnd([this](TMessage &Msg) { WaveInWindowProc(Msg); });
    }
}

// Close runs first because it frees the buffer blocks through Allocator, so the allocator must
// still exist at that point.
TMMCustomWaveIn::~TMMCustomWaveIn()
{
    if (WaveInHandle) {
        Close();
    }
    if (WindowHandle) {
        DeallocateHWnd(WindowHandle);
        WindowHandle = nullptr;
    }
    Allocator.reset();
}

// ---------------------------------------------------------------------------------------------
// Errors

void TMMCustomWaveIn::Error(const std::string &Message)
{
    // OnError fires before the throw, so handlers see the failure even when a caller catches the
    // exception.
    FireEvent(OnError);
    throw EMMWaveInError(Message);
}

void TMMCustomWaveIn::FireEvent(const TNotifyEvent &Event)
{
    if (Event) {
        Event(this);
    }
}

bool TMMCustomWaveIn::IsDestroying() const
{
    return ComponentState().Contains(TComponentStateItem::csDestroying);
}

void TMMCustomWaveIn::RaiseIfOpen()
{
    if (IsOpenState()) {
        Error(LoadErrorText(60));
    }
}

std::string TMMCustomWaveIn::GetErrorText(MMRESULT Code)
{
    // Zero-initialised, and the driver is given ErrorTextLength, so the text stays terminated.
    char text[ErrorTextLength + 1] = {};
    if (EntryPoints.waveInGetErrorTextA(Code, text, ErrorTextLength) == MMSYSERR_NOERROR) {
        return text;
    }
    // Fallback text for when the driver cannot describe the code.
    return LoadErrorText(86);
}

std::string TMMCustomWaveIn::DriverFailure(const char *Prefix, MMRESULT Code)
{
    return Prefixed(Prefix, GetErrorText(Code));
}

// ---------------------------------------------------------------------------------------------
// Properties

void TMMCustomWaveIn::SetBufferSize(std::int32_t Value)
{
    // An unchanged value returns before RaiseIfOpen, so assigning the current size while open does
    // not throw.
    if (Value == GetBufferSize()) {
        return;
    }
    RaiseIfOpen();
    Allocator->FreeAllBlocks();
    // For example, 10 becomes 32.
    TMMCustomSoundComponent::SetBufferSize(Max(Value, SmallestBufferSize));
}

void TMMCustomWaveIn::SetNumBuffers(std::int32_t Value)
{
    // Values below 2 are ignored rather than clamped, so 1 leaves the count unchanged, while 5000
    // is stored as 4096.
    if (Value == FNumBuffers || Value < 2) {
        return;
    }
    RaiseIfOpen();
    FNumBuffers = Min(Value, MaxBuffers);
}

std::int32_t TMMCustomWaveIn::GetNumBuffers() const
{
    return FNumBuffers;
}

void TMMCustomWaveIn::SetDeviceID(TMMDeviceId Value)
{
    RaiseIfOpen();
    // The default name stays when the id is out of range or the caps query fails.
    FProductName = LoadErrorText(160);
    DriverVersion = 0;
    // -1 is accepted as the mapper.
    if (NumDevs > 0 && Value >= -1 && Value < NumDevs) {
        // The mapper (-1) goes to the driver as WAVE_MAPPER, not widened to the pointer's width.
        LastError =
            EntryPoints.waveInGetDevCapsA(static_cast<UINT>(Value), &DeviceCaps, sizeof DeviceCaps);
        if (LastError == MMSYSERR_NOERROR) {
            FProductName = std::string(DeviceCaps.szPname,
                                       strnlen(DeviceCaps.szPname, sizeof DeviceCaps.szPname));
            DriverVersion = DeviceCaps.vDriverVersion;
        }
    }
    // Out-of-range ids are stored as InvalidId, which Open rejects; a valid id whose caps query
    // failed is still kept.
    FDeviceID = (Value < -1 || Value >= NumDevs) ? InvalidId : Value;
}

TMMDeviceId TMMCustomWaveIn::GetDeviceID() const
{
    return FDeviceID;
}

// ProductName is effectively read-only: the value comes only from SetDeviceID, and this setter
// discards its argument.
void TMMCustomWaveIn::SetProductName(const std::string &) {}

std::string TMMCustomWaveIn::GetProductName() const
{
    return FProductName;
}

void TMMCustomWaveIn::SetCallBackMode(TMMCBMode Value)
{
    // Unlike the other setters, this check comes before the equality test, so assigning even the
    // current mode while open raises.
    RaiseIfOpen();
    if (Value == FCallBackMode) {
        return;
    }
    // cmCallback is refused unless OSWin95 is set; the refusal is shown and the mode stays as it
    // was.
    if (Value == TMMCBMode::cmCallback && !OSWin95) {
        ShowCallBackModeRefused("TMMWaveIn");
        return;
    }
    FCallBackMode = Value;
}

TMMCBMode TMMCustomWaveIn::GetCallBackMode() const
{
    return FCallBackMode;
}

TMMMode TMMCustomWaveIn::GetMode() const
{
    if (FChannels == 2) {
        return TMMMode::mStereo;
    }
    // Any count above 2 reads as multichannel.
    return FChannels > 2 ? TMMMode::mMultiChannel : TMMMode::mMono;
}

void TMMCustomWaveIn::SetMode(TMMMode Value)
{
    // mMultiChannel is ignored here; set Channels directly for more than two.
    if (Value == TMMMode::mMono) {
        SetChannels(1);
    } else if (Value == TMMMode::mStereo) {
        SetChannels(2);
    }
}

void TMMCustomWaveIn::SetChannels(std::int32_t Value)
{
    if (Value == FChannels) {
        return;
    }
    RaiseIfOpen();
    // Clamped to 1..8; for example, 0 becomes 1.
    FChannels = MinMax(Value, 1, 8);
    UpdateWaveFormat();
}

void TMMCustomWaveIn::SetBitLength(TMMBits Value)
{
    if (Value == FBitLength) {
        return;
    }
    RaiseIfOpen();
    FBitLength = Value;
    UpdateWaveFormat();
}

void TMMCustomWaveIn::SetSampleRate(std::int32_t Value)
{
    if (Value == FSampleRate) {
        return;
    }
    RaiseIfOpen();
    // Clamped to 8000..100000 Hz.
    FSampleRate = MinMax(Value, 8000, 100000);
    UpdateWaveFormat();
}

void TMMCustomWaveIn::SetTimeFormat(TMMTimeFormats Value)
{
    if (Value == FTimeFormat) {
        return;
    }
    FTimeFormat = Value;
    // Re-expresses the existing byte limit in the new unit; MaxRecordBytes itself does not change.
    PWAVEFORMATEX format = GetWaveFormat();
    // A negative limit means no limit and is left as it is.
    if (FMaxRecordTime >= 0 && format) {
        switch (FTimeFormat) {
        case TMMTimeFormats::tfMillisecond:
            FMaxRecordTime = BytesToMs(*format, MaxRecordBytes);
            break;
        case TMMTimeFormats::tfSample:
            FMaxRecordTime = BytesToSamples(*format, MaxRecordBytes);
            break;
        case TMMTimeFormats::tfByte:
            FMaxRecordTime = MaxRecordBytes;
            break;
        }
    }
}

void TMMCustomWaveIn::SetMaxRecordTime(std::int32_t Value)
{
    if (Value == FMaxRecordTime) {
        return;
    }
    FMaxRecordTime = Value;
    UpdateRecordLimit();
}

void TMMCustomWaveIn::SetPriority(TThreadPriority Value)
{
    FPriority = Value;
    if (Thread) {
        Thread->SetPriority(Value);
    }
}

void TMMCustomWaveIn::UpdateWaveFormat()
{
    // The bit count comes from the enum's ordinal: ordinal 0 gives 8 bits and ordinal 1 gives 16.
    BuildPCMFormat(FormatRecord, static_cast<std::uint16_t>((static_cast<int>(FBitLength) + 1) * 8),
                   static_cast<std::uint16_t>(FChannels), static_cast<std::uint32_t>(FSampleRate));
    SetWaveFormat(&FormatRecord);
}

void TMMCustomWaveIn::SetWaveFormat(const WAVEFORMATEX *Format)
{
    // Any open device is closed before the format changes.
    Close();
    // Only a valid PCM format is copied back into the properties. The setters then see their own
    // values and return early, so no further format rebuild follows; other formats go straight to
    // the base.
    if (IsValidPCMFormat(Format)) {
        SetSampleRate(static_cast<std::int32_t>(Format->nSamplesPerSec));
        SetBitLength(static_cast<TMMBits>(Format->wBitsPerSample / 8 - 1));
        SetChannels(Format->nChannels);
    }
    TMMCustomSoundComponent::SetWaveFormat(Format);
}

void TMMCustomWaveIn::UpdateRecordLimit()
{
    PWAVEFORMATEX format = GetWaveFormat();
    // Starts from no limit; only a known format and a non-negative time narrow it.
    MaxRecordBytes = NoRecordLimit;
    if (FMaxRecordTime >= 0 && format) {
        try {
            switch (FTimeFormat) {
            case TMMTimeFormats::tfMillisecond:
                MaxRecordBytes = MsToBytes(*format, FMaxRecordTime);
                break;
            case TMMTimeFormats::tfSample:
                MaxRecordBytes = SamplesToBytes(*format, FMaxRecordTime);
                break;
            case TMMTimeFormats::tfByte:
                MaxRecordBytes = FMaxRecordTime;
                break;
            }
        } catch (const EDivByZero &) {
            MaxRecordBytes = NoRecordLimit;
        }
    }
    // Rounds down to a whole block: with nBlockAlign 4, a limit of 1003 bytes becomes 1000.
    if (format && format->nBlockAlign > 0) {
        MaxRecordBytes -= MaxRecordBytes % format->nBlockAlign;
    }
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

// The Windows 95 family and NT 4 up to XP call the driver's callback; every other version
// (a current Windows among them) posts the driver's messages to the hidden window.
bool TMMCustomWaveIn::UsesCallbackFunction() const
{
    return OSWin9x || OSWinNT4Up;
}

// Waits up to 100 periods for the driver to report Wanted; true when it did within the first 99.
bool TMMCustomWaveIn::WaitForState(TMMWaveInState Wanted, bool PumpMessages)
{
    for (int wait = 1; wait <= DriverWaits; ++wait) {
        DriverDelay(DriverWaitMs, PumpMessages);
        if (State.load().Contains(Wanted)) {
            return wait < DriverWaits;
        }
    }
    return false;
}

bool TMMCustomWaveIn::QueryFormat(TMMDeviceId DeviceId, const WAVEFORMATEX *Format)
{
    // -1, the mapper, is allowed, as in SetDeviceID.
    if (DeviceId < -1 || DeviceId >= NumDevs || !Format) {
        return false;
    }
    auto device = static_cast<UINT>(DeviceId);
    // WAVE_FORMAT_QUERY only asks whether the driver could open this format; nothing is opened.
    if (EntryPoints.waveInOpen(nullptr, device, Format, 0, 0, WAVE_FORMAT_QUERY) !=
        MMSYSERR_NOERROR) {
        return false;
    }
    // For PCM the device's advertised capability bit must also be set, unless CapabilityBit gives
    // 0, in which case the query alone decides.
    if (Format->wFormatTag == WAVE_FORMAT_PCM) {
        WAVEINCAPSA caps{};
        if (EntryPoints.waveInGetDevCapsA(device, &caps, sizeof caps) != MMSYSERR_NOERROR) {
            return false;
        }
        DWORD bit = CapabilityBit(*Format);
        if (bit != 0 && !(caps.dwFormats & bit)) {
            return false;
        }
    }
    return true;
}

void TMMCustomWaveIn::Open()
{
    // The preconditions are checked in order: a device exists, the id is valid, and a format is
    // set.
    if (NumDevs == 0) {
        Error(LoadErrorText(160));
    }
    if (FDeviceID == InvalidId) {
        Error(LoadErrorText(61));
    }
    if (!GetWaveFormat()) {
        Error(LoadErrorText(89));
    }
    // Reopening closes first. If that close was deferred to a running delivery, Closing is still
    // true and Open returns without opening.
    if (IsOpenState()) {
        Close();
        if (IsOpenState() || Closing) {
            return;
        }
    }
    // Clears the flags left over from an earlier session.
    Closing = false;
    ResetInProgress = false;
    Stopping = false;
    StopPosted = false;
    try {
        if (!QueryFormat(FDeviceID, GetWaveFormat())) {
            Error(Prefixed("WaveInOpen:", LoadErrorText(87)));
        }
        // The window is created here when FinishCreate skipped it, for example in the design
        // state.
        if (!WindowHandle) {
            WindowHandle = AllocateHWnd([this](TMessage &Msg) { WaveInWindowProc(Msg); });
        }
        WaveInHandle = nullptr;
        ClosePending = false;
        // The lock and the receiving thread must exist before waveInOpen, because the driver may
        // deliver notices as soon as the device opens.
        InitLock();
        if (FCallBackMode == TMMCBMode::cmThread) {
            StartWaveInThread();
        }
        const bool callback = UsesCallbackFunction();
        // In callback form the driver receives this object as its instance data; in window form it
        // receives the hidden window.
        LastError =
            callback
                ? EntryPoints.waveInOpen(&WaveInHandle, static_cast<UINT>(FDeviceID),
                                         GetWaveFormat(),
                                         reinterpret_cast<DWORD_PTR>(&WaveInCallback),
                                         reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION)
                : EntryPoints.waveInOpen(&WaveInHandle, static_cast<UINT>(FDeviceID),
                                         GetWaveFormat(), reinterpret_cast<DWORD_PTR>(WindowHandle),
                                         0, CALLBACK_WINDOW);
        if (LastError != MMSYSERR_NOERROR) {
            Error(DriverFailure("WaveInOpen:", LastError));
        }
        // The chain is told while the component still reads as closed.
        TMMWaveInStates remembered = State.exchange({TMMWaveInState::wsClosed});
        TMMCustomSoundComponent::Opened();
        State = remembered;

        // Messages are pumped only when the driver posts to the window; the callback sets State
        // itself.
        if (!WaitForState(TMMWaveInState::wsOpen, !callback)) {
            Error(Prefixed("WaveInOpen:", LoadErrorText(162)));
        }
        // Buffers are allocated and prepared only after the driver has confirmed the open.
        AllocBuffers();
        PrepareHeaders();
        Opened();
    } catch (...) {
        FireEvent(OnError);
        // Forcing wsOpen makes Close's open check pass, so it releases whatever was opened before
        // the failure; the state is then marked closed and the error is rethrown.
        State = {TMMWaveInState::wsOpen};
        Close();
        State = {TMMWaveInState::wsClosed};
        throw;
    }
}

void TMMCustomWaveIn::Close()
{
    // Returns when not open, or when a close is already running and is not waiting for a deferred
    // stop (a reentrant call).
    if (!IsOpenState() || (Closing && !ClosePending)) {
        return;
    }
    try {
        Closing = true;
        // Cleared before the stop rather than after it, so that the Close which a failing Stop
        // runs returns at once instead of stopping again without end.
        ClosePending = false;
        TMMWaveInStates state = State;
        if (state.Contains(TMMWaveInState::wsStarted) || state.Contains(TMMWaveInState::wsPaused)) {
            try {
                // Stop itself may end in a deferred stop when it is called inside a delivery.
                Stop();
            } catch (...) {
                // The failed stop has fired OnError; the close still ends the recording and
                // closes the device, as Close promises.
                Stopped();
            }
        }
        // The stop was deferred to a running delivery. ClosePending makes Stopped call Close again
        // once that stop completes.
        if (StopPending) {
            ClosePending = true;
            return;
        }
        bool closeTimedOut = false;
        if (WaveInHandle) {
            // Stop and reset return every queued buffer before the headers are unprepared.
            EntryPoints.waveInStop(WaveInHandle);
            EntryPoints.waveInReset(WaveInHandle);
            UnprepareHeaders();
            MMRESULT result = EntryPoints.waveInClose(WaveInHandle);
            if (result != MMSYSERR_NOERROR) {
                Error(DriverFailure("WaveInClose:", result));
            }
            // Waits for the driver's close notice; a timeout is reported only after all cleanup
            // below has run.
            closeTimedOut = !WaitForState(TMMWaveInState::wsClosed, !UsesCallbackFunction());
        } else {
            // Without a handle there is nothing to close in the driver, so the component is simply
            // marked closed.
            State = {TMMWaveInState::wsClosed};
        }
        TMMCustomSoundComponent::Closed();
        // In thread mode, StopWaveInThread deletes the lock through CloseThreadEvents.
        if (FCallBackMode == TMMCBMode::cmThread) {
            StopWaveInThread();
        } else {
            DeleteLock();
        }
        Closed();
        if (closeTimedOut) {
            Error(LoadErrorText(163));
        }
    } catch (...) {
        // Close returns normally in every case; OnError has fired inside Error.
        Closing = false;
    }
}

void TMMCustomWaveIn::Opened()
{
    FireEvent(OnOpen);
}

void TMMCustomWaveIn::Closed()
{
    // Clears the handle and frees the buffer blocks; OnClose is suppressed during destruction.
    WaveInHandle = nullptr;
    FreeBuffers();
    Closing = false;
    if (!IsDestroying()) {
        FireEvent(OnClose);
    }
}

// ---------------------------------------------------------------------------------------------
// Recording

void TMMCustomWaveIn::Start()
{
    try {
        // Start opens the device implicitly when it is closed.
        if (!IsOpenState()) {
            Open();
        }
        TMMWaveInStates state = State;
        if (!state.Contains(TMMWaveInState::wsOpen) || state.Contains(TMMWaveInState::wsStarted)) {
            return;
        }
        // Counters and flags for the new session.
        RecordedBytes = 0;
        DeliveryDepth = 0;
        StopPending = false;
        Stopping = false;
        ResetInProgress = false;
        StopPosted = false;
        QueuedBuffers = 0;
        // Recomputed because the format or the limit may have changed since the last session.
        UpdateRecordLimit();
        // Every buffer is queued before waveInStart.
        for (std::int32_t i = 0; i < FNumBuffers; ++i) {
            AddBuffer(&BufferTable[static_cast<std::size_t>(i)]->Header);
        }
        Started();
    } catch (...) {
        FireEvent(OnError);
        // Adding wsStarted makes Close run Stop, which stops and resets the driver before the
        // device is closed.
        State = State.load() + TMMWaveInStates{TMMWaveInState::wsStarted};
        Close();
        State = {TMMWaveInState::wsClosed};
        throw;
    }
}

void TMMCustomWaveIn::Started()
{
    // wsStarted is set before waveInStart, so buffers that come back immediately pass
    // ProcessBuffer's check.
    State = State.load() + TMMWaveInStates{TMMWaveInState::wsStarted};
    // After a Pause that came before Start, the buffers are queued but the driver is not started;
    // Restart starts it later.
    if (!State.load().Contains(TMMWaveInState::wsPaused)) {
        LastError = EntryPoints.waveInStart(WaveInHandle);
        if (LastError != MMSYSERR_NOERROR) {
            Error(DriverFailure("WaveInStart:", LastError));
        }
    }
    TMMCustomSoundComponent::Started();
    FireEvent(OnStart);
}

void TMMCustomWaveIn::Pause()
{
    try {
        if (!IsOpenState()) {
            Open();
        }
        TMMWaveInStates state = State;
        // Pausing before Start only marks the component paused.
        if (state.Contains(TMMWaveInState::wsOpen) && !state.Contains(TMMWaveInState::wsPaused)) {
            if (state.Contains(TMMWaveInState::wsStarted)) {
                MMRESULT result = EntryPoints.waveInStop(WaveInHandle);
                if (result != MMSYSERR_NOERROR) {
                    Error(DriverFailure("WaveInPause:", result));
                }
            }
            Paused();
        }
    } catch (...) {
        FireEvent(OnError);
        Close();
        throw;
    }
}

void TMMCustomWaveIn::Paused()
{
    State = State.load() + TMMWaveInStates{TMMWaveInState::wsPaused};
    TMMCustomSoundComponent::Paused();
    FireEvent(OnPause);
}

void TMMCustomWaveIn::Restart()
{
    TMMWaveInStates state = State;
    // Acts only when both started and paused; a paused component that never started stays as it
    // is.
    if (!state.Contains(TMMWaveInState::wsStarted) || !state.Contains(TMMWaveInState::wsPaused)) {
        return;
    }
    try {
        MMRESULT result = EntryPoints.waveInStart(WaveInHandle);
        if (result != MMSYSERR_NOERROR) {
            Error(DriverFailure("WaveInRestart:", result));
        }
        Restarted();
    } catch (...) {
        FireEvent(OnError);
        Close();
        throw;
    }
}

void TMMCustomWaveIn::Restarted()
{
    State = State.load() - TMMWaveInStates{TMMWaveInState::wsPaused};
    TMMCustomSoundComponent::Restarted();
    FireEvent(OnRestart);
}

void TMMCustomWaveIn::Stop()
{
    TMMWaveInStates state = State;
    if (!state.Contains(TMMWaveInState::wsStarted) && !state.Contains(TMMWaveInState::wsPaused)) {
        return;
    }
    try {
        // Runs under the lock so the flags and QueuedBuffers agree with a delivery running on
        // another thread.
        EnterLock();
        try {
            // Set before waveInStop, so ProcessBuffer treats the returned buffers as a drain and
            // does not queue them again.
            Stopping = true;
            MMRESULT result = EntryPoints.waveInStop(WaveInHandle);
            if (result != MMSYSERR_NOERROR) {
                Error(DriverFailure("WaveInStop:", result));
            }
            // Set before waveInReset, so buffers the reset returns are counted off without going
            // down the chain.
            ResetInProgress = true;
            result = EntryPoints.waveInReset(WaveInHandle);
            if (result != MMSYSERR_NOERROR) {
                Error(DriverFailure("WaveInReset:", result));
            }
        } catch (...) {
            LeaveLock();
            throw;
        }
        LeaveLock();
        if (DeliveryDepth == 0) {
            // Drain the buffers the driver hands back; inside a delivery they arrive later.
            const bool pump = FCallBackMode == TMMCBMode::cmWindow;
            for (int wait = 0; wait < DriverWaits; ++wait) {
                DriverDelay(DriverWaitMs, pump);
                if (QueuedBuffers == 0) {
                    break;
                }
            }
        }
        Stopped();
    } catch (...) {
        FireEvent(OnError);
        Close();
        throw;
    }
}

void TMMCustomWaveIn::Stopped()
{
    TMMWaveInStates state = State;
    if (!state.Contains(TMMWaveInState::wsStarted) && !state.Contains(TMMWaveInState::wsPaused)) {
        return;
    }
    if (DeliveryDepth > 0) {
        // The delivery that is running finishes the stop through WM_WAVEIN_STOP.
        StopPending = true;
        return;
    }
    // Both flags are cleared, so a paused stop ends in the plain open state.
    State = state - TMMWaveInStates{TMMWaveInState::wsStarted, TMMWaveInState::wsPaused};
    QueuedBuffers = 0;
    StopPending = false;
    TMMCustomSoundComponent::Stopped();
    if (!IsDestroying()) {
        FireEvent(OnStop);
    }
    // Resumes a Close that was waiting for this stop.
    if (ClosePending) {
        Close();
    }
}

// ---------------------------------------------------------------------------------------------
// The buffers

void TMMCustomWaveIn::ProcessBuffer(PWAVEHDR Header)
{
    // Buffers that arrive after Stopped cleared wsStarted are ignored.
    if (!State.load().Contains(TMMWaveInState::wsStarted)) {
        return;
    }
    if (ResetInProgress || Stopping) {
        // The drain: a buffer handled between waveInStop and waveInReset still goes down the
        // chain; once the reset has begun, returned buffers do not.
        if (!ResetInProgress && Header->dwBytesRecorded > 0) {
            BufferReady(Header);
        }
        EnterLock();
        // The last returned buffer ends the reset phase.
        if (--QueuedBuffers == 0) {
            ResetInProgress = false;
        }
        LeaveLock();
        // A drained buffer is never queued again, also while a stop is pending: counting it
        // off a second time in the delivery would keep QueuedBuffers from reaching 0.
        return;
    }

    // The outermost delivery to end, normally or by an exception, completes a pending stop.
    auto endDelivery = [this] {
        if (--DeliveryDepth == 0 && StopPending && !StopPosted) {
            StopPosted = true;
            Stopping = true;
            // The handle travels in WParam so that WaveInWindowProc's handle check accepts the
            // message. Stopping is set so buffers returned meanwhile are drained, not queued
            // again.
            PostMessageA(WindowHandle, WM_WAVEIN_STOP, reinterpret_cast<WPARAM>(WaveInHandle), 0);
        }
    };
    // While DeliveryDepth is above 0, Stop skips its drain wait and Stopped defers to StopPending.
    ++DeliveryDepth;
    try {
        EnterLock();
        --QueuedBuffers;
        LeaveLock();
        BufferReady(Header);
        // When BufferReady's Stop was deferred, the buffer is not queued again.
        if (!StopPending) {
            // The position itself is discarded; the call can still raise through Error if the
            // driver fails.
            GetPosition();
            AddBuffer(Header);
        }
    } catch (...) {
        FireEvent(OnError);
        endDelivery();
        throw;
    }
    endDelivery();
}

void TMMCustomWaveIn::BufferReady(PWAVEHDR lpWaveHdr)
{
    // Running total of bytes for the session.
    RecordedBytes += lpWaveHdr->dwBytesRecorded;
    bool limitReached = false;
    // The limit applies only when FMaxRecordTime > 0. Example: a limit of 1000 bytes, 900 already
    // recorded and a 400-byte buffer give 1300, so the buffer is cut by 300 to 100 bytes and the
    // total becomes 1000.
    if (FMaxRecordTime > 0 && RecordedBytes >= MaxRecordBytes) {
        lpWaveHdr->dwBytesRecorded -= static_cast<DWORD>(RecordedBytes - MaxRecordBytes);
        RecordedBytes = MaxRecordBytes;
        limitReached = true;
    }
    TMMCustomSoundComponent::BufferReady(lpWaveHdr);
    // Inside a delivery this Stop ends with StopPending set, and the stop completes after the
    // delivery.
    if (limitReached && !Stopping) {
        Stop();
    }
}

std::int32_t TMMCustomWaveIn::GetPosition()
{
    PWAVEFORMATEX format = GetWaveFormat();
    if (!IsOpenState() || !format || Closing) {
        return 0;
    }
    MMTIME time{};
    // Samples are requested first; if the driver answers in another unit, the position is read
    // again in bytes and converted.
    time.wType = TIME_SAMPLES;
    if (EntryPoints.waveInGetPosition(WaveInHandle, &time, sizeof time) == MMSYSERR_NOERROR &&
        time.wType == TIME_SAMPLES) {
        return static_cast<std::int32_t>(time.u.sample);
    }
    time.wType = TIME_BYTES;
    MMRESULT result = EntryPoints.waveInGetPosition(WaveInHandle, &time, sizeof time);
    if (result != MMSYSERR_NOERROR) {
        Error(DriverFailure("WaveInGetPosition:", result));
    }
    return BytesToSamples(*format, static_cast<std::int32_t>(time.u.cb));
}

TMMWaveBuffer *TMMCustomWaveIn::GetBuffer(std::int32_t Index) const
{
    return BufferTable[static_cast<std::size_t>(Index)];
}

void TMMCustomWaveIn::AllocBuffers()
{
    const std::int32_t size = GetBufferSize();
    if (size <= 0) {
        return;
    }
    for (std::int32_t i = 0; i < FNumBuffers; ++i) {
        TMMWaveBuffer *&entry = BufferTable[static_cast<std::size_t>(i)];
        // Slots that are already filled are kept; only empty ones are allocated.
        if (entry) {
            continue;
        }
        // Each block holds the TMMWaveBuffer header bytes followed by the data area, and lpData
        // points just past those header bytes.
        void *block = Allocator->AllocBlock(
            FixedZeroedMemory, static_cast<std::uint32_t>(size + WaveBufferHeaderBytes));
        if (!block) {
            // The caller's catch in Open closes the device, which frees the blocks already
            // allocated.
            Error(LoadErrorText(64));
        }
        entry = static_cast<TMMWaveBuffer *>(block);
        WAVEHDR &header = entry->Header;
        header.lpData = static_cast<LPSTR>(block) + WaveBufferHeaderBytes;
        header.dwBufferLength = static_cast<DWORD>(size);
        header.dwBytesRecorded = 0;
        header.dwUser = 0;
        header.dwFlags = 0;
        header.dwLoops = 0;
        header.lpNext = nullptr;
    }
}

void TMMCustomWaveIn::PrepareHeaders()
{
    for (std::int32_t i = 0; i < FNumBuffers; ++i) {
        if (TMMWaveBuffer *buffer = BufferTable[static_cast<std::size_t>(i)]) {
            MMRESULT result =
                EntryPoints.waveInPrepareHeader(WaveInHandle, &buffer->Header, sizeof(WAVEHDR));
            if (result != MMSYSERR_NOERROR) {
                Error(DriverFailure("WaveInPrepareHeader:", result));
            }
        }
    }
}

void TMMCustomWaveIn::UnprepareHeaders()
{
    for (TMMWaveBuffer *buffer : BufferTable) {
        if (!buffer) {
            continue;
        }
        WAVEHDR &header = buffer->Header;
        bool done = false;
        // Busy-polls for WHDR_DONE after the reset. If the flag never appears it is set by hand,
        // so the unprepare call is still made.
        for (int poll = 0; poll < DonePolls && !done; ++poll) {
            done = LoadFlags(&header) & WHDR_DONE;
        }
        if (!done) {
            header.dwFlags |= WHDR_DONE;
        }
        MMRESULT result = EntryPoints.waveInUnprepareHeader(WaveInHandle, &header, sizeof(WAVEHDR));
        if (result != MMSYSERR_NOERROR) {
            Error(DriverFailure("WaveInUnprepareHeader:", result));
        }
    }
}

void TMMCustomWaveIn::AddBuffer(PWAVEHDR Header)
{
    // Clears WHDR_DONE and keeps WHDR_PREPARED on the header before handing it back to the driver.
    Header->dwFlags = (Header->dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
    MMRESULT result = EntryPoints.waveInAddBuffer(WaveInHandle, Header, sizeof(WAVEHDR));
    if (result != MMSYSERR_NOERROR) {
        Error(DriverFailure("WaveInAddBuffer:", result));
    }
    // Counted only after the driver has accepted the buffer.
    ++QueuedBuffers;
}

void TMMCustomWaveIn::FreeBuffers()
{
    for (TMMWaveBuffer *&buffer : BufferTable) {
        if (buffer) {
            void *block = buffer;
            Allocator->FreeBlock(block);
            // Nulled so that AllocBuffers allocates the slot again on the next open.
            buffer = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Where the driver's messages go

void TMMCustomWaveIn::WaveInWindowProc(TMessage &Msg)
{
    try {
        // Only messages carrying the current handle are handled, WM_WAVEIN_STOP included; messages
        // for an older handle fall through to DefWindowProcA.
        if (Msg.WParam == reinterpret_cast<WPARAM>(WaveInHandle)) {
            switch (Msg.Msg) {
            case MM_WIM_OPEN:
                State = {TMMWaveInState::wsOpen};
                break;
            case MM_WIM_CLOSE:
                State = {TMMWaveInState::wsClosed};
                break;
            case MM_WIM_DATA:
                ProcessBuffer(reinterpret_cast<PWAVEHDR>(Msg.LParam));
                return;
            case WM_WAVEIN_STOP:
                Stop();
                return;
            default:
                break;
            }
        }
        Msg.Result = DefWindowProcA(WindowHandle, Msg.Msg, Msg.WParam, Msg.LParam);
    } catch (...) {
        // Errors do not escape the window procedure: the device is closed and the exception is
        // passed to the application.
        Close();
        Application->HandleException(this);
    }
}

// The callback of CALLBACK_FUNCTION: sets the state, and hands each filled buffer to where the
// callback mode processes it.
void WaveInCallback(HWAVEIN hwi, UINT Msg, DWORD_PTR Instance, DWORD_PTR Param1, DWORD_PTR)
{
    // The instance data is the object pointer Open passed to waveInOpen.
    auto *self = reinterpret_cast<TMMCustomWaveIn *>(Instance);
    if (!self) {
        return;
    }
    try {
        switch (Msg) {
        case WIM_OPEN:
            self->State = {TMMWaveInState::wsOpen};
            break;
        case WIM_CLOSE:
            self->State = {TMMWaveInState::wsClosed};
            break;
        case WIM_DATA:
            // In window mode the buffer is processed on the window's thread, in callback mode on
            // the driver's thread here, and in thread mode on the receiving thread.
            switch (self->FCallBackMode) {
            case TMMCBMode::cmWindow:
                PostMessageA(self->WindowHandle, MM_WIM_DATA, reinterpret_cast<WPARAM>(hwi),
                             static_cast<LPARAM>(Param1));
                break;
            case TMMCBMode::cmCallback:
                self->ProcessBuffer(reinterpret_cast<PWAVEHDR>(Param1));
                break;
            case TMMCBMode::cmThread:
                PostThreadMessageA(self->Thread->ThreadID(), MM_WIM_DATA,
                                   reinterpret_cast<WPARAM>(hwi), static_cast<LPARAM>(Param1));
                break;
            }
            break;
        default:
            break;
        }
    } catch (...) {
        self->Close();
        Application->HandleException(self);
    }
}

// ---------------------------------------------------------------------------------------------
// The receiving thread and the lock of cmCallback and cmThread

void TMMCustomWaveIn::InitLock()
{
    // Window mode handles everything on one thread, so no lock is created for it.
    if (FCallBackMode != TMMCBMode::cmWindow && !ThreadLockExists) {
        InitializeCriticalSection(&ThreadLock);
        ThreadLockExists = true;
    }
}

void TMMCustomWaveIn::EnterLock()
{
    if (FCallBackMode != TMMCBMode::cmWindow && ThreadLockExists) {
        EnterCriticalSection(&ThreadLock);
    }
}

void TMMCustomWaveIn::LeaveLock()
{
    if (FCallBackMode != TMMCBMode::cmWindow && ThreadLockExists) {
        LeaveCriticalSection(&ThreadLock);
    }
}

void TMMCustomWaveIn::DeleteLock()
{
    if (ThreadLockExists) {
        DeleteCriticalSection(&ThreadLock);
        ThreadLockExists = false;
    }
}

void TMMCustomWaveIn::StartWaveInThread()
{
    EnterLock();
    ThreadFailed = false;
    // Auto-reset events. ThreadReady is signalled twice: once when the queue is ready and once
    // when the thread ends.
    ThreadReady = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ThreadQuit = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    LeaveLock();
    Thread = new TMMWaveInThread(this);
    if (!Thread) {
        Error(Prefixed("WaveIn:", LoadErrorText(88)));
    }
    // The thread object frees itself, so CloseThreadEvents only drops the pointer.
    Thread->SetFreeOnTerminate(true);
    Thread->Start();
    // Waits until the thread's message queue exists, so the callback's PostThreadMessageA has a
    // target.
    if (WaitForSingleObject(ThreadReady, ThreadWaitMs) != WAIT_OBJECT_0) {
        Error(Prefixed("WaveIn:", LoadErrorText(88)));
    }
}

void TMMCustomWaveIn::StopWaveInThread()
{
    // When the thread failed, its handler has already run the close steps, provided a handle
    // existed.
    if (ThreadFailed) {
        return;
    }
    // The quit event wakes MsgWaitForMultipleObjects; the wait that follows takes the thread's
    // final ready signal.
    SetEvent(ThreadQuit);
    WaitForSingleObject(ThreadReady, ThreadWaitMs);
    CloseThreadEvents();
}

void TMMCustomWaveIn::CloseThreadEvents()
{
    if (ThreadReady) {
        CloseHandle(ThreadReady);
        ThreadReady = nullptr;
    }
    if (ThreadQuit) {
        CloseHandle(ThreadQuit);
        ThreadQuit = nullptr;
    }
    Thread = nullptr;
    DeleteLock();
}

void TMMWaveInThread::Execute()
{
    TMMCustomWaveIn *owner = Owner();
    // Copied so the final SetEvent still works after CloseThreadEvents has cleared the owner's
    // handle.
    HANDLE ready = owner->ThreadReady;
    try {
        SetPriority(owner->FPriority);
        MSG msg{};
        // Peeking with PM_NOREMOVE creates the thread's message queue before ready is signalled.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        SetEvent(ready);
        while (!Terminated()) {
            if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                HANDLE quit = owner->ThreadQuit;
                // Sleeps until a message arrives or the quit event is set.
                if (MsgWaitForMultipleObjects(1, &quit, FALSE, INFINITE, QS_ALLEVENTS) ==
                    WAIT_OBJECT_0) {
                    break;
                }
                continue;
            }
            // Only data for the current handle is processed; every other message is dispatched
            // normally.
            if (msg.message == MM_WIM_DATA &&
                msg.wParam == reinterpret_cast<WPARAM>(owner->WaveInHandle)) {
                owner->ProcessBuffer(reinterpret_cast<PWAVEHDR>(msg.lParam));
            } else {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    } catch (...) {
        // Marks the failure so StopWaveInThread does not wait on events that may already be
        // closed.
        owner->ThreadFailed = true;
        if (owner->WaveInHandle) {
            owner->Closing = true;
            owner->Stop();
            owner->UnprepareHeaders();
            owner->EntryPoints.waveInClose(owner->WaveInHandle);
            owner->Closed();
            owner->CloseThreadEvents();
        }
        Application->HandleException(owner);
    }
    // This final signal releases the wait in StopWaveInThread.
    SetEvent(ready);
}

// ---------------------------------------------------------------------------------------------

TMMWaveIn::TMMWaveIn(TComponent *AOwner) : TMMCustomWaveIn(AOwner)
{
    FinishCreate();
}

void TMMWaveIn::InitWaveInAPI()
{
    // The functions are listed in the order of EntryPoints' fields, which the aggregate
    // initialisation depends on.
    EntryPoints = {waveInGetNumDevs, waveInGetDevCapsA,   waveInGetErrorTextA,   waveInOpen,
                   waveInClose,      waveInPrepareHeader, waveInUnprepareHeader, waveInAddBuffer,
                   waveInStart,      waveInStop,          waveInReset,           waveInGetPosition,
                   waveInGetID};
}

void WaveInDeviceName(std::int32_t DeviceId, std::string &Name)
{
    // Name is left empty for an out-of-range id or a failed caps query.
    Name.clear();
    // Signed against unsigned without wrap: -1 is the mapper, not a large number.
    if (DeviceId >= -1 && std::cmp_less(DeviceId, waveInGetNumDevs())) {
        WAVEINCAPSA caps{};
        if (waveInGetDevCapsA(static_cast<UINT>(DeviceId), &caps, sizeof caps) ==
            MMSYSERR_NOERROR) {
            Name.assign(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
        }
    }
}
