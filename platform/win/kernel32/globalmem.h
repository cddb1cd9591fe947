#pragma once

// Global memory blocks. Only fixed blocks exist: the handle of a block is the address of its
// first byte, so a block is used through a plain pointer and found again from it.

#include "platform/win/windef.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// GlobalAlloc
// Differs from Windows: GMEM_MOVEABLE and every other flag but GMEM_ZEROINIT fail with
// ERROR_INVALID_PARAMETER, since nothing here needs movable blocks.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);

// GlobalLock
LPVOID GlobalLock(HGLOBAL hMem);

// GlobalUnlock
BOOL GlobalUnlock(HGLOBAL hMem);

// GlobalFree
HGLOBAL GlobalFree(HGLOBAL hMem);

// GlobalHandle
HGLOBAL GlobalHandle(LPCVOID pMem);

// GlobalSize
// Differs from Windows: reports the size asked for, never a larger rounded-up one.
SIZE_T GlobalSize(HGLOBAL hMem);
