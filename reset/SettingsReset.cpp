#include "reset/SettingsReset.h"

#include "platform/classlib/registry.h"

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
