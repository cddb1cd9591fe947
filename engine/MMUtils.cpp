#include "engine/MMUtils.h"

#include "engine/MMMath.h"
#include "platform/classlib/format.h"
#include "platform/classlib/registry.h"
#include "platform/classlib/sysutils.h"
#include "platform/win/advapi32/winreg.h"
#include "platform/win/kernel32/globalmem.h"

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
