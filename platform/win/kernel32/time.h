#pragma once

// The kernel's clocks: the millisecond tick and the high-resolution performance counter.

#include "platform/win/windef.h"

// GetTickCount
// Milliseconds of the host's monotonic clock; wraps every 2^32 ms as on Windows.
DWORD GetTickCount();

// QueryPerformanceCounter
BOOL QueryPerformanceCounter(LARGE_INTEGER *lpPerformanceCount);

// QueryPerformanceFrequency
// 10 MHz, the frequency current Windows versions report.
BOOL QueryPerformanceFrequency(LARGE_INTEGER *lpFrequency);
