#include "reset/SettingsReset.h"

#include "instance/MeterMutex.h"
#include "platform/classlib/registry.h"
#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"
#include "platform/win/winerror.h"

#include <string>

bool resetSettings(bool *storeBusy)
{
    const std::string key(MakerKey);
    TRegistry Registry;
    bool busy = false;
    bool written = true;
    try {
        Registry.CreateKey(key);
    } catch (const ERegistryException &) {
        written = false;
    }
    busy = Registry.LastError() == ERROR_LOCK_VIOLATION;
    // DeleteKey also answers false for a key that could not even be created.
    written = Registry.DeleteKey(key) && written;
    busy = busy || Registry.LastError() == ERROR_LOCK_VIOLATION;
    if (storeBusy)
        *storeBusy = busy;
    return written && !Registry.KeyExists(key);
}

ResetResult resetSettingsUnlessMeterRuns()
{
    HANDLE meter = CreateMutexA(nullptr, TRUE, MeterMutexName);
    const DWORD created = GetLastError();
    // Without the mutex a running meter cannot be seen, and it would undo the reset at its close.
    if (meter == nullptr)
        return ResetResult::meterUnknown;
    ResetResult result = ResetResult::meterRunning;
    if (created != static_cast<DWORD>(ERROR_ALREADY_EXISTS)) {
        bool busy = false;
        if (resetSettings(&busy))
            result = ResetResult::done;
        else
            result = busy ? ResetResult::storeBusy : ResetResult::failed;
    }
    CloseHandle(meter);
    return result;
}
