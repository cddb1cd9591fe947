#pragma once

// The engine's shared enumerations, its small integer and memory routines, and its fixed,
// zero-filled global-memory blocks.

#include "platform/classlib/typinfo.h"
#include "platform/classlib/variants.h"
#include "platform/win/windef.h"

#include <atomic>
#include <cstdint>
#include <string>

// Sample layouts, shared by the capture component, the pipeline and the displays.
enum class TMMBits : std::uint8_t
{
    b8Bit,
    b16Bit
};

enum class TMMMode : std::uint8_t
{
    mMono,
    mStereo,
    mMultiChannel
};

enum class TMMChannel : std::uint8_t
{
    chBoth,
    chLeft,
    chRight
};

// The edge that a trigger search looks for.
enum class TMMTriggerMode : std::uint8_t
{
    tmNone,
    tmUpFlank,
    tmDownFlank
};

// How a level display falls back after a peak.
enum class TMMDecayMode : std::uint8_t
{
    dmNone,
    dmStepUp,
    dmExponential,
    dmUniform
};

// The analysis windows of the FFT.
enum class TMMFFTWindow : std::uint8_t
{
    fwRectangular,
    fwHamming,
    fwHanning,
    fwBlackman,
    fwGaussian,
    fwWelch,
    fwParzen
};

// The identifiers under which components publish these types.
template <> struct TEnumTraits<TMMBits>
{
    static constexpr std::string_view Name = "TMMBits";
    static constexpr std::string_view Identifiers[] = {"b8Bit", "b16Bit"};
};

template <> struct TEnumTraits<TMMMode>
{
    static constexpr std::string_view Name = "TMMMode";
    static constexpr std::string_view Identifiers[] = {"mMono", "mStereo", "mMultiChannel"};
};

template <> struct TEnumTraits<TMMDecayMode>
{
    static constexpr std::string_view Name = "TMMDecayMode";
    static constexpr std::string_view Identifiers[] = {"dmNone", "dmStepUp", "dmExponential",
                                                       "dmUniform"};
};

template <> struct TEnumTraits<TMMChannel>
{
    static constexpr std::string_view Name = "TMMChannel";
    static constexpr std::string_view Identifiers[] = {"chBoth", "chLeft", "chRight"};
};

template <> struct TEnumTraits<TMMFFTWindow>
{
    static constexpr std::string_view Name = "TMMFFTWindow";
    static constexpr std::string_view Identifiers[] = {"fwRectangular", "fwHamming",  "fwHanning",
                                                       "fwBlackman",    "fwGaussian", "fwWelch",
                                                       "fwParzen"};
};

// The integer and memory routines are reached through these variables, each filled once when
// the program starts and never replaced.
extern std::int32_t (*const Min)(std::int32_t A, std::int32_t B);
extern std::int32_t (*const Max)(std::int32_t A, std::int32_t B);
// Lo when Value < Lo; else Hi when Value > Hi; else Value.
extern std::int32_t (*const MinMax)(std::int32_t Value, std::int32_t Lo, std::int32_t Hi);
// Value limited to the range between A and B, whichever is the smaller.
extern std::int32_t (*const MinMaxAnyOrder)(std::int32_t Value, std::int32_t A, std::int32_t B);
extern void (*const SwapInt)(std::int32_t &A, std::int32_t &B);
// Sets Count bytes at P to B; nothing for a nil P or a Count of 0 or below.
extern void (*const FillBytes)(void *P, std::int32_t Count, std::uint8_t B);
// Copies Count bytes, overlapping blocks included; nothing for a Count of 0 or below.
extern void (*const MoveMem)(const void *Src, void *Dst, std::int32_t Count);

// A new fixed, zero-filled block of Size bytes; EOutOfMemory when none can be had.
void *GlobalAllocMem(std::int32_t Size);

// Frees the block P points to (if any) and stores a new zero-filled block of Size bytes in P;
// the old contents are not kept. On EOutOfMemory P holds nil.
void GlobalReallocMem(void *&P, std::int32_t Size);

// Frees the block P points to, if any, and sets P to nil.
void GlobalFreeMem(void *&P);

// The same for a typed pointer variable.
template <typename T> void GlobalReallocMem(T *&P, std::int32_t Size)
{
    void *block = P;
    P = nullptr;
    GlobalReallocMem(block, Size);
    P = static_cast<T *>(block);
}

template <typename T> void GlobalFreeMem(T *&P)
{
    void *block = P;
    P = nullptr;
    GlobalFreeMem(block);
}

// Typed registry values for the settings. The kind of Value (or Default) chooses the data:
// 16-bit, 32-bit and 8-bit integers and Booleans (1 or 0) are REG_DWORD, floats and dates
// eight-byte IEEE doubles, money an eight-byte count of ten-thousandths, strings REG_SZ; any
// other kind writes nothing. RootKey is used when it is one of the seven predefined roots,
// else HKEY_CURRENT_USER; Key is a backslash path below it, created level by level on writing.
// Neither routine ever raises: a failed write leaves nothing written, and a read that fails
// in any way, or finds data of another type, gives Default.
void WriteRegValue(HKEY RootKey, const std::string &Key, const std::string &Name,
                   const Variant &Value);
Variant ReadRegValue(HKEY RootKey, const std::string &Key, const std::string &Name,
                     const Variant &Default);

// The level of Sample against Reference (at least 1) in dB plus Offset, with two decimals and
// the user's decimal separator, or "-Inf" for 0. The most negative 32-bit Sample has no
// magnitude and must not be passed.
std::string SampleToDBText(std::int32_t Sample, std::int32_t Reference, float Offset);

// Microseconds from an arbitrary origin: the performance counter when its frequency lies
// between 2 and 2^31 - 1, else the millisecond clock times 1000. Safe on any thread.
std::int64_t MicroClock();

// The clock's rules over given counter functions; MicroClock runs them over the system's with
// a frequency cache of its own, which starts at 0.
struct TMicroClockSource
{
    BOOL (*QueryFrequency)(LARGE_INTEGER *Frequency);
    BOOL (*QueryCounter)(LARGE_INTEGER *Counter);
    DWORD (*Milliseconds)();
};
std::int64_t MicroClockFrom(const TMicroClockSource &Source,
                            std::atomic<std::int64_t> &CachedFrequency);

// Waits Ms milliseconds: asleep, or handling the thread's messages as they come, in which case
// handlers of other windows run inside the wait and it ends early once the application is
// being destroyed. A pumping wait handles one message at a time and looks at the clock between
// them, so that it ends on time even while messages keep arriving.
void DelayMs(std::uint32_t Ms, bool PumpMessages);

// Handles the thread's posted messages as Application.ProcessMessages does. Inside a pumping
// DelayMs it handles them one at a time and returns once the innermost such wait has reached its
// time, so that a handler that pumps again and again (the connectors' refresh loop) hands the
// wait back its control.
void ProcessMessagesWithinWaits();

// The Windows version flags, computed once when the program starts.
extern const bool OSWin95;
extern const bool OSWin98;
extern const bool OSWinME;
extern const bool OSWin9x;
extern const bool OSWinNT3;
extern const bool OSWinNT4;
extern const bool OSWin2000;
extern const bool OSWinXP;
extern const bool OSWinNT4Up;

// Callbacks at interrupt time existed only on Windows 95: elsewhere a component that is asked
// for them shows this box under its own caption and keeps the mode it had.
inline constexpr const char *CallBackModeRefusedText =
    "\"CallBacks\" are called at interrupt time !\n\r"
    "This is currently only supported under Windows 95";
void ShowCallBackModeRefused(const char *Caption);

// The flags that a version (platform id, major and minor number) sets.
struct TOSVersionFlags
{
    bool Win95, Win98, WinME, Win9x, WinNT3, WinNT4, Win2000, WinXP, WinNT4Up;
};
TOSVersionFlags OSVersionFlagsOf(DWORD PlatformId, DWORD Major, DWORD Minor);

class TCanvas;

// Draws Text in FontName at Size, anchored at (X, Y) by Kind: 0 starts at X centred on Y,
// 1 ends at X centred on Y, 2 runs upward centred on X and ends at Y; any other Kind puts the
// text's top-left corner at (X, Y).
void DrawRotatedText(TCanvas *Canvas, std::int32_t X, std::int32_t Y, const std::string &Text,
                     const std::string &FontName, std::int32_t Size, std::uint8_t Kind);
