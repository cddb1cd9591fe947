#include "engine/MMUtils.h"

#include "platform/classlib/sysutils.h"
#include "platform/win/kernel32/globalmem.h"

#include <cstring>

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
