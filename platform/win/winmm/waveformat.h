/*
 * Declares the wave format records that callers hand to waveInOpen, and the asserts pin their
 * sizes so the layouts match the ones callers build for Windows.
 */
#pragma once

// The wave format records of the multimedia API, byte-packed as on Windows.

#include "platform/win/windef.h"

constexpr WORD WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
// Packing to 1 keeps cbSize at offset 16 with no tail padding; natural alignment would make this
// record 20 bytes.
struct WAVEFORMATEX
{
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct WAVEFORMAT
{
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
};

struct PCMWAVEFORMAT
{
    WAVEFORMAT wf;
    WORD wBitsPerSample;
};
#pragma pack(pop)

using PWAVEFORMATEX = WAVEFORMATEX *;
using LPWAVEFORMATEX = WAVEFORMATEX *;
using LPCWAVEFORMATEX = const WAVEFORMATEX *;

static_assert(sizeof(WAVEFORMATEX) == 18, "the wave format record is 18 bytes on every platform");
static_assert(sizeof(PCMWAVEFORMAT) == 16, "the PCM record is the wave format without cbSize");
