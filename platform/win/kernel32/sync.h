#pragma once

// Synchronisation: critical sections, events, waits and interlocked counters.

#include "platform/win/windef.h"

#include <mutex>
#include <new>

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// A critical section lives in memory the caller owns, as on Windows; Initialize constructs the
// lock in place and Delete destroys it, so a section can be deleted and initialised again.
struct CRITICAL_SECTION
{
    alignas(std::recursive_mutex) unsigned char lock[sizeof(std::recursive_mutex)];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION *;

// InitializeCriticalSection
void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// EnterCriticalSection
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// TryEnterCriticalSection
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// LeaveCriticalSection
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// DeleteCriticalSection
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// CreateEventA
// Named events are not supported: a name fails with ERROR_INVALID_PARAMETER.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName);
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                          LPCSTR name)
{
    return CreateEventA(attributes, manualReset, initialState, name);
}
// SetEvent
BOOL SetEvent(HANDLE hEvent);
// ResetEvent
BOOL ResetEvent(HANDLE hEvent);

// WaitForSingleObject
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// WaitForMultipleObjects
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds);

// InterlockedIncrement
LONG InterlockedIncrement(LONG volatile *Addend);
// InterlockedDecrement
LONG InterlockedDecrement(LONG volatile *Addend);
