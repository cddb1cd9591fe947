#pragma once

// The header of a wave buffer handed to a wave device. It holds pointers, so it takes the 64-bit
// widths: 48 bytes rather than the 32 of 32-bit Windows.

#include "platform/win/windef.h"

#include <cstddef>

struct WAVEHDR
{
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR *lpNext;
    DWORD_PTR reserved;
};
using PWAVEHDR = WAVEHDR *;
using LPWAVEHDR = WAVEHDR *;

constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_BEGINLOOP = 0x00000004;
constexpr DWORD WHDR_ENDLOOP = 0x00000008;
constexpr DWORD WHDR_INQUEUE = 0x00000010;

static_assert(offsetof(WAVEHDR, dwBufferLength) == 8);
static_assert(offsetof(WAVEHDR, dwBytesRecorded) == 12);
static_assert(offsetof(WAVEHDR, dwUser) == 16);
static_assert(offsetof(WAVEHDR, dwFlags) == 24);
static_assert(offsetof(WAVEHDR, dwLoops) == 28);
static_assert(offsetof(WAVEHDR, lpNext) == 32);
static_assert(sizeof(WAVEHDR) == 48, "the 64-bit Windows layout");
