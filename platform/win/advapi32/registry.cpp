/*
 * Implements the ANSI registry key and value calls on top of the file-backed tree. A handle is
 * either one of the predefined root keys, which maps straight to a root index, or a number from a
 * process-wide table that maps to a root index and a list of level names. Each call first resolves
 * its handle and splits its sub-key path outside the store. It then does its work inside
 * accessRegistry's callback, which finds the key again by path in the tree just read, so a key
 * another process deleted shows as ERROR_KEY_DELETED. New handles are registered only after the
 * callback has succeeded.
 */
#include "platform/win/advapi32/winreg.h"

#include "platform/win/advapi32/regfile.h"

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

using advapi32::RegistryKey;
using advapi32::RegistryTree;
using advapi32::RegistryValue;

namespace {

// RegCreateKeyExA checks the base path plus the new levels against this: a handle 510 levels deep
// plus "A\B\C" makes 513 and is refused.
constexpr std::size_t maxKeyDepth = 512; // the deepest tree Windows allows
// Handles are handed out as 0x1000, 0x1004, 0x1008 and so on, one step per open or create.
constexpr std::uintptr_t firstKeyHandle = 0x1000;
constexpr std::uintptr_t keyHandleStep = 4;

// Where an open handle points: a root and the names of the levels below it.
struct KeyLocation
{
    // Index into predefinedKeys and into the tree's roots; the two arrays must list the roots in
    // the same order.
    std::size_t root = 0;
    // Holds each level's name as the tree stored it, not as the caller spelled it, because the
    // create and open calls push key->name.
    std::vector<std::string> path;
};

// Position i here must be the root that RegistryTree names registryRootNames[i], since locate's
// index is passed straight to RegistryTree::find.
const std::array<HKEY, advapi32::registryRootCount> predefinedKeys = {
    HKEY_CLASSES_ROOT,     HKEY_CURRENT_USER,   HKEY_LOCAL_MACHINE, HKEY_USERS,
    HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA};

struct HandleTable
{
    // Guards both keys and next, so concurrent opens never hand out the same value.
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, KeyLocation> keys;
    // Handle values are never reused, so a closed handle stays invalid.
    std::uintptr_t next = firstKeyHandle;
};

HandleTable &handleTable()
{
    // A function-local static, so it is built on first use with thread-safe initialisation.
    static HandleTable table;
    return table;
}

std::optional<KeyLocation> locate(HKEY key)
{
    // Predefined keys are matched before the table and never need the lock.
    for (std::size_t root = 0; root < predefinedKeys.size(); ++root) {
        if (key == predefinedKeys[root])
            return KeyLocation{root, {}};
    }
    HandleTable &table = handleTable();
    std::lock_guard guard(table.mutex);
    auto it = table.keys.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == table.keys.end())
        return std::nullopt;
    // Returns a copy, so the caller keeps its location even if another thread closes the handle
    // meanwhile.
    return it->second;
}

HKEY registerKey(KeyLocation location)
{
    HandleTable &table = handleTable();
    std::lock_guard guard(table.mutex);
    std::uintptr_t value = table.next;
    table.next += keyHandleStep;
    table.keys.emplace(value, std::move(location));
    return reinterpret_cast<HKEY>(value);
}

// Splits a sub-key path at its backslashes. A single trailing backslash is allowed; a leading
// one or an empty level in the middle is a bad path.
LSTATUS splitSubKey(LPCSTR subKey, std::vector<std::string> &levels)
{
    levels.clear();
    // A null or empty sub-key means the key itself and yields no levels.
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    std::string_view path(subKey);
    // "A\B\" becomes "A\B"; a lone "\" becomes empty and then fails below as an empty level.
    if (path.back() == '\\')
        path.remove_suffix(1);
    for (std::size_t start = 0;;) {
        auto end = path.find('\\', start);
        // When end is npos, end - start is huge and substr clamps it to the rest of the path,
        // giving the last level.
        std::string_view level = path.substr(start, end - start);
        if (level.empty())
            return ERROR_BAD_PATHNAME;
        levels.emplace_back(level);
        if (end == std::string_view::npos)
            return ERROR_SUCCESS;
        start = end + 1;
    }
}

std::string_view valueNameOf(LPCSTR name)
{
    // A null name addresses the default value, stored under the empty name.
    return name ? std::string_view(name) : "";
}

} // namespace

// RegCreateKeyExA
// Only non-volatile keys are supported; asking for a volatile one fails as a bad parameter.
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions, REGSAM,
                        const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    // Unlike RegOpenKeyExA, a null sub-key is refused here.
    if (!phkResult || !lpSubKey || dwOptions != REG_OPTION_NON_VOLATILE)
        return ERROR_INVALID_PARAMETER;
    std::optional<KeyLocation> base = locate(hKey);
    if (!base)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> levels;
    if (LSTATUS bad = splitSubKey(lpSubKey, levels); bad != ERROR_SUCCESS)
        return bad;
    if (base->path.size() + levels.size() > maxKeyDepth)
        return ERROR_INVALID_PARAMETER;

    KeyLocation created{base->root, base->path};
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    LSTATUS result = advapi32::accessRegistry([&](RegistryTree &tree, bool &changed) -> LONG {
        RegistryKey *key = tree.find(base->root, base->path);
        if (!key)
            return ERROR_KEY_DELETED;
        // Reset on each run because the operation may run twice; without it the levels would be
        // appended twice.
        created.path = base->path;
        for (const std::string &level : levels) {
            bool madeNow = false;
            key = &key->obtainSubKey(level, &madeNow);
            // Stays true once any level was made, so "A\B" with only A existing is reported as
            // created.
            changed = changed || madeNow;
            created.path.push_back(key->name);
        }
        disposition = changed ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
    if (result != ERROR_SUCCESS)
        return result;
    *phkResult = registerKey(std::move(created));
    if (lpdwDisposition)
        *lpdwDisposition = disposition;
    return ERROR_SUCCESS;
}

// RegOpenKeyExA
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    std::optional<KeyLocation> base = locate(hKey);
    if (!base)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> levels;
    if (LSTATUS bad = splitSubKey(lpSubKey, levels); bad != ERROR_SUCCESS)
        return bad;

    KeyLocation opened{base->root, base->path};
    // The operation never sets changed, so opening never writes the file.
    LSTATUS result = advapi32::accessRegistry([&](RegistryTree &tree, bool &) -> LONG {
        RegistryKey *key = tree.find(base->root, base->path);
        if (!key)
            return ERROR_KEY_DELETED;
        opened.path = base->path;
        for (const std::string &level : levels) {
            key = key->findSubKey(level);
            if (!key)
                return ERROR_FILE_NOT_FOUND;
            opened.path.push_back(key->name);
        }
        return ERROR_SUCCESS;
    });
    if (result != ERROR_SUCCESS)
        return result;
    *phkResult = registerKey(std::move(opened));
    return ERROR_SUCCESS;
}

// RegCloseKey
LSTATUS RegCloseKey(HKEY hKey)
{
    // Closing a predefined key succeeds and does nothing.
    for (HKEY predefined : predefinedKeys) {
        if (hKey == predefined)
            return ERROR_SUCCESS;
    }
    HandleTable &table = handleTable();
    std::lock_guard guard(table.mutex);
    // erase returns the count removed; a handle closed twice or never issued gives
    // ERROR_INVALID_HANDLE.
    return table.keys.erase(reinterpret_cast<std::uintptr_t>(hKey)) ? ERROR_SUCCESS
                                                                    : ERROR_INVALID_HANDLE;
}

// RegSetValueExA
// The data is kept byte for byte as given; strings are not converted to another encoding.
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE *lpData,
                       DWORD cbData)
{
    // Null data with a zero size stores an empty value.
    if (!lpData && cbData != 0)
        return ERROR_NOACCESS;
    std::optional<KeyLocation> location = locate(hKey);
    if (!location)
        return ERROR_INVALID_HANDLE;
    // Copied before accessRegistry, so the caller's buffer is read once even if the operation runs
    // twice.
    std::vector<BYTE> data(lpData, lpData + (lpData ? cbData : 0));
    std::string_view name = valueNameOf(lpValueName);
    return advapi32::accessRegistry([&](RegistryTree &tree, bool &changed) -> LONG {
        RegistryKey *key = tree.find(location->root, location->path);
        if (!key)
            return ERROR_KEY_DELETED;
        key->setValue(name, dwType, data);
        // Set even when the same data is stored again, so every set rewrites the file.
        changed = true;
        return ERROR_SUCCESS;
    });
}

// RegQueryValueExA
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData)
{
    // lpReserved must be null, and a data buffer needs a size to go with it.
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    std::optional<KeyLocation> location = locate(hKey);
    if (!location)
        return ERROR_INVALID_HANDLE;
    std::string_view name = valueNameOf(lpValueName);
    RegistryValue found;
    LSTATUS result = advapi32::accessRegistry([&](RegistryTree &tree, bool &) -> LONG {
        RegistryKey *key = tree.find(location->root, location->path);
        if (!key)
            return ERROR_KEY_DELETED;
        RegistryValue *value = key->findValue(name);
        if (!value)
            return ERROR_FILE_NOT_FOUND;
        found = *value;
        return ERROR_SUCCESS;
    });
    if (result != ERROR_SUCCESS)
        return result;

    auto size = static_cast<DWORD>(found.data.size());
    if (lpType)
        *lpType = found.type;
    // A short buffer gets nothing copied but learns the needed size; the type has already been
    // written. With lpData null and lpcbData given, only the size is reported.
    if (lpData && *lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (lpData && size > 0)
        std::memcpy(lpData, found.data.data(), size);
    if (lpcbData)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

// RegDeleteValueA
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName)
{
    std::optional<KeyLocation> location = locate(hKey);
    if (!location)
        return ERROR_INVALID_HANDLE;
    std::string_view name = valueNameOf(lpValueName);
    return advapi32::accessRegistry([&](RegistryTree &tree, bool &changed) -> LONG {
        RegistryKey *key = tree.find(location->root, location->path);
        if (!key)
            return ERROR_KEY_DELETED;
        // Removing a missing value changes nothing and reports ERROR_FILE_NOT_FOUND.
        changed = key->removeValue(name);
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

// RegDeleteTreeA
LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey)
{
    std::optional<KeyLocation> location = locate(hKey);
    if (!location)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> levels;
    if (LSTATUS bad = splitSubKey(lpSubKey, levels); bad != ERROR_SUCCESS)
        return bad;
    return advapi32::accessRegistry([&](RegistryTree &tree, bool &changed) -> LONG {
        RegistryKey *key = tree.find(location->root, location->path);
        if (!key)
            return ERROR_KEY_DELETED;
        if (levels.empty()) {
            // Without a sub-key the key itself stays and loses everything below it.
            changed = !key->empty();
            key->values.clear();
            key->subKeys.clear();
            return ERROR_SUCCESS;
        }
        // Walks only to the parent of the last level; a missing middle level gives
        // ERROR_FILE_NOT_FOUND.
        for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
            key = key->findSubKey(levels[i]);
            if (!key)
                return ERROR_FILE_NOT_FOUND;
        }
        // Sub-keys are held by value in their parent, so erasing one drops its whole subtree.
        changed = key->removeSubKey(levels.back());
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}
