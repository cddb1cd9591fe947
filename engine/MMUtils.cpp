#include "engine/MMUtils.h"

#include "engine/MMMath.h"
#include "platform/classlib/application.h"
#include "platform/classlib/format.h"
#include "platform/classlib/graphics.h"
#include "platform/classlib/registry.h"
#include "platform/classlib/sysutils.h"
#include "platform/win/advapi32/winreg.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/text.h"
#include "platform/win/kernel32/globalmem.h"
#include "platform/win/kernel32/sync.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/kernel32/time.h"
#include "platform/win/kernel32/version.h"
#include "platform/win/user32/message.h"
#include "platform/win/winmm/time.h"

#include <cstring>
#include <exception>

namespace {

std::int32_t minImpl(std::int32_t A, std::int32_t B)
{
    return B < A ? B : A;
}

std::int32_t maxImpl(std::int32_t A, std::int32_t B)
{
    return B >= A ? B : A;
}

std::int32_t minMaxImpl(std::int32_t Value, std::int32_t Lo, std::int32_t Hi)
{
    if (Value < Lo) {
        return Lo;
    }
    if (Value > Hi) {
        return Hi;
    }
    return Value;
}

std::int32_t minMaxAnyOrderImpl(std::int32_t Value, std::int32_t A, std::int32_t B)
{
    return A > B ? minMaxImpl(Value, B, A) : minMaxImpl(Value, A, B);
}

void swapIntImpl(std::int32_t &A, std::int32_t &B)
{
    const std::int32_t t = A;
    A = B;
    B = t;
}

void fillBytesImpl(void *P, std::int32_t Count, std::uint8_t B)
{
    if (P == nullptr || Count <= 0) {
        return;
    }
    std::memset(P, B, static_cast<std::size_t>(Count));
}

void moveMemImpl(const void *Src, void *Dst, std::int32_t Count)
{
    if (Count <= 0 || Src == Dst) {
        return;
    }
    std::memmove(Dst, Src, static_cast<std::size_t>(Count));
}

} // namespace

// Constant-initialised, so they are filled before any code of the program can call them.
std::int32_t (*const Min)(std::int32_t, std::int32_t) = minImpl;
std::int32_t (*const Max)(std::int32_t, std::int32_t) = maxImpl;
std::int32_t (*const MinMax)(std::int32_t, std::int32_t, std::int32_t) = minMaxImpl;
std::int32_t (*const MinMaxAnyOrder)(std::int32_t, std::int32_t, std::int32_t) = minMaxAnyOrderImpl;
void (*const SwapInt)(std::int32_t &, std::int32_t &) = swapIntImpl;
void (*const FillBytes)(void *, std::int32_t, std::uint8_t) = fillBytesImpl;
void (*const MoveMem)(const void *, void *, std::int32_t) = moveMemImpl;

void *GlobalAllocMem(std::int32_t Size)
{
    // A negative size widens to an impossible request, which fails as it would on Windows.
    const auto bytes = static_cast<SIZE_T>(static_cast<std::int64_t>(Size));
    HGLOBAL handle = GlobalAlloc(GPTR, bytes);
    void *block = handle == nullptr ? nullptr : GlobalLock(handle);
    if (block == nullptr) {
        throw EOutOfMemory();
    }
    return block;
}

void GlobalReallocMem(void *&P, std::int32_t Size)
{
    GlobalFreeMem(P);
    P = GlobalAllocMem(Size);
}

void GlobalFreeMem(void *&P)
{
    if (P == nullptr) {
        return;
    }
    HGLOBAL handle = GlobalHandle(P);
    GlobalUnlock(handle);
    GlobalFree(handle);
    P = nullptr;
}

namespace {

// The root to use: a predefined root as given, anything else as the current user's.
void chooseRoot(TRegistry &Reg, HKEY RootKey)
{
    const auto value = reinterpret_cast<std::uintptr_t>(RootKey);
    if (value >= reinterpret_cast<std::uintptr_t>(HKEY_CLASSES_ROOT) &&
        value <= reinterpret_cast<std::uintptr_t>(HKEY_DYN_DATA)) {
        Reg.SetRootKey(RootKey);
    }
}

} // namespace

void WriteRegValue(HKEY RootKey, const std::string &Key, const std::string &Name,
                   const Variant &Value)
{
    try {
        TRegistry Reg;
        chooseRoot(Reg, RootKey);
        if (!Reg.OpenKey(Key, true)) {
            return;
        }
        switch (Value.VarType()) {
        case TVarType::varSmallint:
        case TVarType::varInteger:
        case TVarType::varByte:
            Reg.WriteInteger(Name, Value.AsInteger());
            break;
        case TVarType::varSingle:
        case TVarType::varDouble:
            Reg.WriteFloat(Name, Value.AsDouble());
            break;
        case TVarType::varCurrency:
            Reg.WriteCurrency(Name, Value.AsCurrency());
            break;
        case TVarType::varDate:
            Reg.WriteDateTime(Name, Value.AsDateTime());
            break;
        case TVarType::varString:
            Reg.WriteString(Name, Value.AsString());
            break;
        case TVarType::varBoolean:
            Reg.WriteBool(Name, Value.AsBoolean());
            break;
        default:
            break;
        }
        Reg.CloseKey();
    } catch (const std::exception &) {
        // Settings are a convenience: a value that cannot be stored is simply not stored.
    }
}

Variant ReadRegValue(HKEY RootKey, const std::string &Key, const std::string &Name,
                     const Variant &Default)
{
    Variant Result = Default;
    try {
        TRegistry Reg;
        chooseRoot(Reg, RootKey);
        if (!Reg.OpenKey(Key, false) || !Reg.ValueExists(Name)) {
            return Default;
        }
        switch (Default.VarType()) {
        case TVarType::varSmallint:
        case TVarType::varInteger:
        case TVarType::varByte:
            Result = Reg.ReadInteger(Name);
            break;
        case TVarType::varSingle:
        case TVarType::varDouble:
            Result = Reg.ReadFloat(Name);
            break;
        case TVarType::varCurrency:
            Result = Reg.ReadCurrency(Name);
            break;
        case TVarType::varDate:
            Result = Reg.ReadDateTime(Name);
            break;
        case TVarType::varString:
            Result = Reg.ReadString(Name);
            break;
        case TVarType::varBoolean:
            Result = Reg.ReadBool(Name);
            break;
        default:
            break;
        }
        Reg.CloseKey();
    } catch (const std::exception &) {
        return Default;
    }
    return Result;
}

std::string SampleToDBText(std::int32_t Sample, std::int32_t Reference, float Offset)
{
    if (Sample == 0) {
        return "-Inf";
    }
    const std::int32_t Ref = Max(Reference, 1);
    // The magnitude wraps in 32 bits as the processor's would; only the most negative sample,
    // which callers never pass, stays negative and makes the logarithm fail.
    const auto magnitude = static_cast<std::int32_t>(
        Sample < 0 ? 0u - static_cast<std::uint32_t>(Sample) : static_cast<std::uint32_t>(Sample));
    const long double ratio = static_cast<long double>(magnitude) / static_cast<long double>(Ref);
    const auto Level = static_cast<float>(20.0L * Log10Ext(ratio) + Offset);
    return Format("%2.*f", {2, Level});
}

std::int64_t MicroClockFrom(const TMicroClockSource &Source,
                            std::atomic<std::int64_t> &CachedFrequency)
{
    constexpr std::int64_t microsecondsPerSecond = 1000000;
    constexpr std::int64_t frequencyTooHigh = std::int64_t{1} << 32;
    constexpr std::int64_t largestCounterFrequency = 0x7FFFFFFF;

    // Every thread that finds no frequency yet stores the same value, so no lock is needed.
    std::int64_t frequency = CachedFrequency.load(std::memory_order_relaxed);
    if (frequency == 0) {
        LARGE_INTEGER queried{};
        Source.QueryFrequency(&queried);
        frequency = queried.QuadPart >= frequencyTooHigh ? 1 : queried.QuadPart;
        CachedFrequency.store(frequency, std::memory_order_relaxed);
    }
    if (frequency >= 2 && frequency <= largestCounterFrequency) {
        LARGE_INTEGER counter{};
        Source.QueryCounter(&counter);
        // Exact over the counter's whole range; a result beyond 64 bits keeps its low bits.
        const __int128 micros =
            static_cast<__int128>(counter.QuadPart) * microsecondsPerSecond / frequency;
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(micros));
    }
    return static_cast<std::int64_t>(Source.Milliseconds()) * 1000;
}

std::int64_t MicroClock()
{
    static std::atomic<std::int64_t> cachedFrequency{0};
    static constexpr TMicroClockSource systemClock{QueryPerformanceFrequency,
                                                   QueryPerformanceCounter, timeGetTime};
    return MicroClockFrom(systemClock, cachedFrequency);
}

namespace {

// A pumping DelayMs in progress on this thread; they nest when a handler run by one waits again.
struct PumpingWait
{
    DWORD start;
    DWORD ms;
    PumpingWait *outer;
};

thread_local PumpingWait *innermostWait = nullptr;

// Registers a pumping wait for as long as it runs.
class PumpingWaitScope
{
public:
    PumpingWaitScope(DWORD Start, DWORD Ms) : wait_{Start, Ms, innermostWait}
    {
        innermostWait = &wait_;
    }
    ~PumpingWaitScope() { innermostWait = wait_.outer; }
    PumpingWaitScope(const PumpingWaitScope &) = delete;
    PumpingWaitScope &operator=(const PumpingWaitScope &) = delete;

private:
    PumpingWait wait_;
};

// Ticks wrap every 2^32 ms; the unsigned difference stays right across the wrap.
bool reached(const PumpingWait &wait)
{
    return GetTickCount() - wait.start >= wait.ms;
}

// Handles the queued messages one by one until none is left or the innermost wait is due; a
// wait further out can only end once the innermost one has returned anyway. A wait that woke
// for a message handles it even when its time ran out meanwhile, or a slow wake would leave
// every message where it is.
void processMessagesUntilDue(bool AtLeastOne)
{
    MSG message;
    bool first = AtLeastOne;
    while ((first || !reached(*innermostWait)) &&
           PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        // Only this thread takes messages out of its queue, so the one just seen is there.
        Application->HandleMessage();
        first = false;
    }
}

} // namespace

void ProcessMessagesWithinWaits()
{
    if (innermostWait) {
        processMessagesUntilDue(false);
    } else {
        Application->ProcessMessages();
    }
}

void DelayMs(std::uint32_t Ms, bool PumpMessages)
{
    if (Ms == 0) {
        return;
    }
    if (!PumpMessages) {
        Sleep(Ms);
        return;
    }
    const DWORD start = GetTickCount();
    PumpingWaitScope scope(start, Ms);
    for (;;) {
        if (Application->ComponentState().Contains(TComponentStateItem::csDestroying)) {
            return;
        }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= Ms) {
            return;
        }
        // Messages that a wait left queued when it came due are no new input to
        // MsgWaitForMultipleObjects, which would sleep past them: they are handled first.
        MSG queued;
        const DWORD result =
            PeekMessageA(&queued, nullptr, 0, 0, PM_NOREMOVE)
                ? WAIT_OBJECT_0
                : MsgWaitForMultipleObjects(0, nullptr, TRUE, Ms - elapsed, QS_ALLEVENTS);
        if (result == WAIT_OBJECT_0) {
            processMessagesUntilDue(true);
            if (GetTickCount() - start >= Ms) {
                return;
            }
        } else if (result == WAIT_TIMEOUT) {
            return;
        }
    }
}

TOSVersionFlags OSVersionFlagsOf(DWORD PlatformId, DWORD Major, DWORD Minor)
{
    TOSVersionFlags flags{};
    const bool windows = PlatformId == VER_PLATFORM_WIN32_WINDOWS;
    const bool nt = PlatformId == VER_PLATFORM_WIN32_NT;
    flags.Win95 = windows && Major == 4 && Minor == 0;
    flags.Win98 = windows && Major == 4 && Minor == 10;
    flags.WinME = windows && Major == 4 && Minor >= 90;
    flags.Win9x = flags.Win95 || flags.Win98 || flags.WinME;
    flags.WinNT3 = nt && Major == 3;
    flags.WinNT4 = nt && Major == 4;
    flags.Win2000 = nt && Major == 5 && Minor == 0;
    flags.WinXP = nt && Major >= 5 && Minor >= 1;
    flags.WinNT4Up = flags.WinNT4 || flags.Win2000 || flags.WinXP;
    return flags;
}

namespace {

const TOSVersionFlags &systemVersionFlags()
{
    static const TOSVersionFlags flags = [] {
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof info;
        if (!GetVersionExA(&info)) {
            info = OSVERSIONINFOA{};
        }
        return OSVersionFlagsOf(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
    }();
    return flags;
}

} // namespace

void ShowCallBackModeRefused(const char *Caption)
{
    Application->MessageBox(CallBackModeRefusedText, Caption, MB_OK);
}

const bool OSWin95 = systemVersionFlags().Win95;
const bool OSWin98 = systemVersionFlags().Win98;
const bool OSWinME = systemVersionFlags().WinME;
const bool OSWin9x = systemVersionFlags().Win9x;
const bool OSWinNT3 = systemVersionFlags().WinNT3;
const bool OSWinNT4 = systemVersionFlags().WinNT4;
const bool OSWin2000 = systemVersionFlags().Win2000;
const bool OSWinXP = systemVersionFlags().WinXP;
const bool OSWinNT4Up = systemVersionFlags().WinNT4Up;

void DrawRotatedText(TCanvas *Canvas, std::int32_t X, std::int32_t Y, const std::string &Text,
                     const std::string &FontName, std::int32_t Size, std::uint8_t Kind)
{
    constexpr int upward = 900;      // tenths of a degree
    constexpr int fullCircle = 3600; // the same as no turn
    constexpr BYTE pitchAndFamily = 4;

    // 1. The font; a font that cannot be made leaves the context's own in use.
    const int height = (OSWin2000 || OSWinXP) ? 1 - Size : Size;
    HFONT font = CreateFontA(height, 0, Kind == 2 ? upward : fullCircle, 0, FW_NORMAL, FALSE, FALSE,
                             FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_LH_ANGLES, PROOF_QUALITY,
                             pitchAndFamily, FontName.c_str());
    // 2. Select it and measure the text.
    HDC dc = Canvas->Handle();
    HGDIOBJ previous = SelectObject(dc, font);
    const auto length = static_cast<int>(Text.size());
    SIZE extent{};
    GetTextExtentPointA(dc, Text.c_str(), length, &extent);
    // 3. Move the anchor by Kind.
    switch (Kind) {
    case 0:
        Y -= extent.cy / 2;
        break;
    case 1:
        X -= extent.cx;
        Y -= extent.cy / 2;
        break;
    case 2:
        X -= extent.cy / 2;
        Y += extent.cx;
        break;
    default:
        break;
    }
    // 4. Draw, and give the context its font back.
    TextOutA(dc, X, Y, Text.c_str(), length);
    SelectObject(dc, previous);
    DeleteObject(font);
}
