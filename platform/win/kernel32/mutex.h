#pragma once

// Mutexes, named ones seen across processes.

#include "platform/win/windef.h"

#include <string>

// CreateMutexA
// A named mutex is held across processes by the locks of kernel32/namedlock.h, one beside the
// user's settings store and one in the user's private folder under /tmp, which the kernel drops
// when the holding process dies. Names are therefore one per settings store, where Windows has
// one set per log-on: the runtime folder a start was given plays no part, and a start of another
// user on the same store meets the name through the file beside it. A name that neither
// place can hold fails with the error of the place beside the store (ERROR_ACCESS_DENIED for a
// link, a folder or a file it may not open), and kernel32::namedMutexFailure says why of both.
// Ownership (waits, ReleaseMutex) is seen only inside this process; the name lives until its
// creator's handle is closed, not until the last handle of any process is.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name)
{
    return CreateMutexA(attributes, initialOwner, name);
}

// ReleaseMutex
BOOL ReleaseMutex(HANDLE hMutex);

namespace kernel32 {

// Why the last CreateMutexA of a name on this thread found no place for its lock: each place
// with its reason, for a person to read; empty when that call found one or found the name held.
std::string namedMutexFailure();

} // namespace kernel32
