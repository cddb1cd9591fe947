#include "reset/SettingsReset.h"

#include "platform/classlib/registry.h"

#include <string>

bool resetSettings()
{
    const std::string key(MakerKey);
    TRegistry Registry;
    bool written = true;
    try {
        Registry.CreateKey(key);
    } catch (const ERegistryException &) {
        written = false;
    }
    // DeleteKey also answers false for a key that could not even be created.
    written = Registry.DeleteKey(key) && written;
    return written && !Registry.KeyExists(key);
}
