#include "meter/InstanceGuard.h"

#include "platform/classlib/dialogs.h"
#include "platform/classlib/system.h"
#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"
#include "platform/win/winerror.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

HANDLE mutexHandle = nullptr;
// Whether the meter runs without the mutex, and when it tries again.
bool lockless = false;
DWORD nextTry = 0;

} // namespace

void InitializeInstanceGuard()
{
    mutexHandle = CreateMutexA(nullptr, TRUE, MeterMutexName);
    const DWORD created = GetLastError();
    // Registered once the mutex has been made: the handle table and the locks it was made with
    // are built by then, so they are destroyed after the guard's end, which closes through them.
    std::atexit(FinalizeInstanceGuard);
    // A failed creation lets the meter start all the same, but not without a word: a second copy
    // would not be turned away until a place for the lock works.
    if (mutexHandle == nullptr) {
        std::fprintf(stderr,
                     "%s: no lock against a second running copy can be taken (%s); starting all "
                     "the same.\n",
                     program_invocation_short_name, kernel32::namedMutexFailure().c_str());
        lockless = true;
        nextTry = GetTickCount() + InstanceGuardRetryInterval;
    }
    if (created == static_cast<DWORD>(ERROR_ALREADY_EXISTS)) {
        ShowMessage("Application is already running!");
        Halt(0);
    }
}

void FinalizeInstanceGuard()
{
    lockless = false;
    if (mutexHandle != nullptr) {
        CloseHandle(mutexHandle);
        mutexHandle = nullptr;
    }
}

void RetryInstanceGuard(DWORD now)
{
    // The tick count wraps after 49 days: the difference tells which comes first.
    if (!lockless || static_cast<std::int32_t>(now - nextTry) < 0)
        return;
    nextTry = now + InstanceGuardRetryInterval;
    HANDLE handle = CreateMutexA(nullptr, TRUE, MeterMutexName);
    if (handle == nullptr)
        return;
    // Held meanwhile by a copy or a Brundle that came when a place began to work: tried again.
    if (GetLastError() == static_cast<DWORD>(ERROR_ALREADY_EXISTS)) {
        CloseHandle(handle);
        return;
    }
    mutexHandle = handle;
    lockless = false;
    std::fprintf(stderr, "%s: the lock against a second running copy is now held.\n",
                 program_invocation_short_name);
}
