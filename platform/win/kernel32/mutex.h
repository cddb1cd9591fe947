#pragma once

// Mutexes, named ones seen across processes.

#include "platform/win/windef.h"

// CreateMutexA
// A named mutex is a lock file in the user's private runtime folder, held with flock by the
// handle that created it, so the kernel drops it when that process dies. Ownership (waits,
// ReleaseMutex) is seen only inside this process; the name lives until its creator's handle is
// closed, not until the last handle of any process is.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name)
{
    return CreateMutexA(attributes, initialOwner, name);
}

// ReleaseMutex
BOOL ReleaseMutex(HANDLE hMutex);
