#include "meter/InstanceGuard.h"

#include "platform/classlib/dialogs.h"
#include "platform/classlib/system.h"
#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"
#include "platform/win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

HANDLE mutexHandle = nullptr;

} // namespace

void InitializeInstanceGuard()
{
    mutexHandle = CreateMutexA(nullptr, TRUE, MeterMutexName);
    const DWORD created = GetLastError();
    // Registered once the mutex has been made: the handle table and the locks it was made with
    // are built by then, so they are destroyed after the guard's end, which closes through them.
    std::atexit(FinalizeInstanceGuard);
    // A failed creation lets the meter start all the same, but not without a word: a second copy
    // would not be turned away.
    if (mutexHandle == nullptr) {
        std::fprintf(stderr,
                     "%s: no lock against a second running copy can be taken (%s); starting all "
                     "the same.\n",
                     program_invocation_short_name, kernel32::namedMutexFailure().c_str());
    }
    if (created == static_cast<DWORD>(ERROR_ALREADY_EXISTS)) {
        ShowMessage("Application is already running!");
        Halt(0);
    }
}

void FinalizeInstanceGuard()
{
    if (mutexHandle != nullptr) {
        CloseHandle(mutexHandle);
        mutexHandle = nullptr;
    }
}
