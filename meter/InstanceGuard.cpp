#include "meter/InstanceGuard.h"

#include "platform/classlib/dialogs.h"
#include "platform/classlib/system.h"
#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"
#include "platform/win/winerror.h"

#include <cstdlib>

namespace {

HANDLE mutexHandle = nullptr;

} // namespace

void InitializeInstanceGuard()
{
    std::atexit(FinalizeInstanceGuard);
    mutexHandle = CreateMutexA(nullptr, TRUE, "XYZ");
    // A failed creation lets the meter start all the same.
    if (GetLastError() == static_cast<DWORD>(ERROR_ALREADY_EXISTS)) {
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
