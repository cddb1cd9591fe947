#pragma once

// The registry held in memory while one operation runs, and its text form in the store file.
// Keys and values keep the spelling they were created with; lookups ignore ASCII case, as
// Windows does for key and value names.

#include "platform/win/windef.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace advapi32 {

struct RegistryValue
{
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct RegistryKey
{
    std::string name;
    std::vector<RegistryValue> values; // in the order they were first set
    std::vector<RegistryKey> subKeys;  // in the order they were created

    RegistryKey *findSubKey(std::string_view subKeyName);
    // Returns the sub-key of that name, creating it when missing; created tells which.
    RegistryKey &obtainSubKey(std::string_view subKeyName, bool *created = nullptr);
    bool removeSubKey(std::string_view subKeyName);

    RegistryValue *findValue(std::string_view valueName);
    void setValue(std::string_view valueName, DWORD type, std::vector<BYTE> data);
    bool removeValue(std::string_view valueName);

    bool empty() const { return values.empty() && subKeys.empty(); }
};

// Registry names compare without regard to ASCII case; other bytes compare exactly.
bool sameName(std::string_view a, std::string_view b);

// The seven predefined roots, in the order of their handle values (0x80000000 upwards).
constexpr std::size_t registryRootCount = 7;
extern const std::array<std::string_view, registryRootCount> registryRootNames;

struct RegistryTree
{
    std::array<RegistryKey, registryRootCount> roots;

    RegistryTree();
    // The key at path below a root, or nullptr when a level is missing.
    RegistryKey *find(std::size_t root, const std::vector<std::string> &path);
};

// The text form: a version line, one line per key with its values on the lines after it, and
// an end line, so that a cut-off file is recognised as such.
std::string serializeRegistry(const RegistryTree &tree);
// Returns nothing when the text is not a complete file of this version. Lines may end with CR LF
// as well as LF; the writer always ends them with LF.
std::optional<RegistryTree> parseRegistry(std::string_view text);

} // namespace advapi32
