#pragma once

// Mutexes, named ones seen across processes.

#include "platform/win/windef.h"

// CreateMutexA
// A named mutex is a lock file in the folder of the user's settings store ($XDG_CONFIG_HOME/
// tarvolin, default ~/.config/tarvolin), held with flock by the handle that created it, so the
// kernel drops it when that process dies. Names are therefore one per settings store, where
// Windows has one set per log-on: the runtime folder a start was given plays no part. Ownership
// (waits, ReleaseMutex) is seen only inside this process; the name lives until its creator's
// handle is closed, not until the last handle of any process is.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name)
{
    return CreateMutexA(attributes, initialOwner, name);
}

// ReleaseMutex
BOOL ReleaseMutex(HANDLE hMutex);
