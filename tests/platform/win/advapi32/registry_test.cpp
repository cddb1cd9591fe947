// The registry functions behave as Windows documents them for the paths the system uses.

#include "platform/win/advapi32/winreg.h"
#include "tests/platform/win/advapi32/registry_status.h"
#include "tests/support/config_home.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Creates the key, or opens it if it already exists, with full access. A failure is only recorded
// by EXPECT_REG, so the test goes on with a null key. disposition, when given, tells a new key
// from an existing one.
HKEY createKey(HKEY parent, const char *path, DWORD *disposition = nullptr)
{
    HKEY key = nullptr;
    EXPECT_REG(RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                               nullptr, &key, disposition),
               ERROR_SUCCESS);
    return key;
}

// Opens read-only and returns the status, so tests can expect failures; key is only an output.
LSTATUS openKey(HKEY parent, const char *path, HKEY &key)
{
    return RegOpenKeyExA(parent, path, 0, KEY_READ, &key);
}

// The size sent is the vector's length, so text must carry its own terminator, as textBytes adds.
LSTATUS setBytes(HKEY key, const char *name, DWORD type, const std::vector<BYTE> &data)
{
    return RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Sends value's bytes as they lie in memory, the same layout dwordBytes builds, so a read back
// compares equal.
LSTATUS setDword(HKEY key, const char *name, DWORD value)
{
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                          sizeof value);
}

// status is the result of the last query call; type and data mean something only when it is
// ERROR_SUCCESS.
struct StoredValue
{
    LSTATUS status = ERROR_SUCCESS;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// The first call passes no buffer to learn the size, and the second reads into a buffer of exactly
// that size. If the first call fails, for example on a missing name, data stays empty, so a
// comparison with dwordBytes fails.
StoredValue query(HKEY key, const char *name)
{
    StoredValue value;
    DWORD size = 0;
    value.status = RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size);
    if (value.status != ERROR_SUCCESS)
        return value;
    value.data.resize(size);
    value.status = RegQueryValueExA(key, name, nullptr, &value.type, value.data.data(), &size);
    return value;
}

std::vector<BYTE> dwordBytes(DWORD value)
{
    std::vector<BYTE> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Keeps the terminating NUL: "abcdef" gives 7 bytes, the size the query test expects.
std::vector<BYTE> textBytes(const std::string &text)
{
    return std::vector<BYTE>(text.c_str(), text.c_str() + text.size() + 1);
}

} // namespace

// Creating a two-level path makes both levels. Reopening it with a trailing backslash finds the
// same key, and opening ignores letter case but not extra characters.
TEST(RegistryKeys, CreateMakesEveryLevelAndOpenIgnoresCase)
{
    ScopedConfigHome home;
    DWORD disposition = 0;
    HKEY key = createKey(HKEY_CURRENT_USER, "Velmor-Products\\Tarvolin 2016", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    key = createKey(HKEY_CURRENT_USER, "Velmor-Products\\Tarvolin 2016\\", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY) << "a trailing backslash names the same key";
    RegCloseKey(key);

    HKEY opened = nullptr;
    EXPECT_REG(openKey(HKEY_CURRENT_USER, "velmor-products\\TARVOLIN 2016", opened), ERROR_SUCCESS);
    HKEY parent = nullptr;
    ASSERT_REG(openKey(HKEY_CURRENT_USER, "Velmor-Products", parent), ERROR_SUCCESS);
    HKEY missing = nullptr;
    // "Tarvolin 2016First" begins with an existing key's name, so this failure shows that a
    // segment must match whole, not as a prefix.
    EXPECT_REG(openKey(parent, "Tarvolin 2016First", missing), ERROR_FILE_NOT_FOUND);
    HKEY child = nullptr;
    EXPECT_REG(openKey(parent, "Tarvolin 2016", child), ERROR_SUCCESS);
    for (HKEY open : {opened, parent, child})
        EXPECT_REG(RegCloseKey(open), ERROR_SUCCESS);
}

// Malformed paths, an options value of 1, and handles that are closed or were never opened each
// fail with their own code.
TEST(RegistryKeys, BadPathsAndHandlesFailWithTheErrorsOfWindows)
{
    ScopedConfigHome home;
    HKEY key = nullptr;
    EXPECT_REG(openKey(HKEY_CURRENT_USER, "\\Velmor-Products", key), ERROR_BAD_PATHNAME);
    EXPECT_REG(RegCreateKeyExA(HKEY_CURRENT_USER, "A\\\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &key, nullptr),
               ERROR_BAD_PATHNAME);
    EXPECT_REG(RegCreateKeyExA(HKEY_CURRENT_USER, "A", 0, nullptr, 1 /* volatile */, KEY_ALL_ACCESS,
                               nullptr, &key, nullptr),
               ERROR_INVALID_PARAMETER);

    HKEY closed = createKey(HKEY_CURRENT_USER, "A");
    EXPECT_REG(RegCloseKey(closed), ERROR_SUCCESS);
    EXPECT_REG(RegCloseKey(closed), ERROR_INVALID_HANDLE);
    EXPECT_REG(setDword(closed, "x", 1), ERROR_INVALID_HANDLE);
    EXPECT_REG(openKey(reinterpret_cast<HKEY>(0x1234567), "A", key), ERROR_INVALID_HANDLE);
    EXPECT_REG(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS) << "closing a root does nothing";
}

// Values of four types share one key and must come back with the type and bytes they were given.
// 0xFFFFFFFF checks that a DWORD keeps every bit, and the REG_BINARY bytes come back as given.
TEST(RegistryValues, TypesAndBytesAreKeptApart)
{
    ScopedConfigHome home;
    HKEY key = createKey(HKEY_CURRENT_USER, "Velmor-Products\\Tarvolin 2016");
    std::vector<BYTE> binary = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    struct Case
    {
        const char *name;
        DWORD type;
        std::vector<BYTE> data;
    };
    const std::array<Case, 4> cases = {{
        {"Ol", REG_DWORD, dwordBytes(86)},
        {"Meter Mode", REG_DWORD, dwordBytes(0xFFFFFFFF)},
        {"Text", REG_SZ, textBytes("Lt / Rt")},
        {"Float", REG_BINARY, binary},
    }};
    // All values are written before any is read, so a write that disturbed another value of the
    // key would show up.
    for (const Case &c : cases)
        ASSERT_REG(setBytes(key, c.name, c.type, c.data), ERROR_SUCCESS);
    for (const Case &c : cases) {
        StoredValue stored = query(key, c.name);
        EXPECT_REG(stored.status, ERROR_SUCCESS) << c.name;
        EXPECT_EQ(stored.type, c.type) << c.name;
        EXPECT_EQ(stored.data, c.data) << c.name;
    }
    RegCloseKey(key);
}

TEST(RegistryValues, NamesAreKeptExactlyAndComparedWithoutCase)
{
    ScopedConfigHome home;
    HKEY key = createKey(HKEY_CURRENT_USER, "Velmor-Products\\Tarvolin 2016");
    // Names that differ only in spacing, the empty name, a backslash, quotes, control characters,
    // non-ASCII bytes and outer spaces must each keep their own value. The UTF-8 literal is split
    // so that the hex escape ends before the 'b'.
    const std::array<const char *, 9> names = {"RMS  Color_2",
                                               "RMS Color_2",
                                               "",
                                               "a\\b",
                                               "quote\"d",
                                               "100%",
                                               "tab\tline\nend",
                                               "\xC3\x9C"
                                               "ber",
                                               " lead and trail "};
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_REG(setDword(key, names[i], static_cast<DWORD>(i)), ERROR_SUCCESS) << names[i];
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(query(key, names[i]).data, dwordBytes(static_cast<DWORD>(i))) << names[i];

    // Case is ignored when reading and when writing. "rms  COLOR_2" finds value 0, and writing 77
    // under a third spelling replaces that value instead of adding one. A third space makes a
    // different name.
    EXPECT_EQ(query(key, "rms  COLOR_2").data, dwordBytes(0));
    ASSERT_REG(setDword(key, "RMS  COLOR_2", 77), ERROR_SUCCESS);
    EXPECT_EQ(query(key, "RMS  Color_2").data, dwordBytes(77)) << "one value, whatever the case";
    EXPECT_REG(query(key, "RMS   Color_2").status, ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// The size query counts the terminator, a short buffer gets ERROR_MORE_DATA along with the size it
// needs, and deleting a value ignores case.
TEST(RegistryValues, QueryReportsTheSizeAndRefusesAShortBuffer)
{
    ScopedConfigHome home;
    HKEY key = createKey(HKEY_CURRENT_USER, "K");
    ASSERT_REG(setBytes(key, "Text", REG_SZ, textBytes("abcdef")), ERROR_SUCCESS);

    DWORD type = 0;
    DWORD size = 0;
    EXPECT_REG(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 7u);
    std::array<BYTE, 3> small{};
    // size goes both ways: it carries the buffer's capacity of 3 in and brings the needed 7 back.
    size = small.size();
    EXPECT_REG(RegQueryValueExA(key, "Text", nullptr, &type, small.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    EXPECT_REG(RegQueryValueExA(key, "Text", nullptr, &type, small.data(), nullptr),
               ERROR_INVALID_PARAMETER);
    EXPECT_REG(query(key, "Other").status, ERROR_FILE_NOT_FOUND);

    EXPECT_REG(RegDeleteValueA(key, "text"), ERROR_SUCCESS);
    EXPECT_REG(RegDeleteValueA(key, "Text"), ERROR_FILE_NOT_FOUND);
    EXPECT_REG(query(key, "Text").status, ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// Deleting a tree removes the key and everything below it. Handles already open inside it then
// refer to deleted keys, and a key beside it is left alone.
TEST(RegistryTree, DeleteTreeRemovesTheKeyWithAllItsSubKeys)
{
    ScopedConfigHome home;
    HKEY settings = createKey(HKEY_CURRENT_USER, "Velmor-Products\\Tarvolin 2016");
    HKEY deep = createKey(settings, "Deeper\\Still");
    ASSERT_REG(setDword(settings, "first", 1), ERROR_SUCCESS);
    ASSERT_REG(setDword(deep, "x", 2), ERROR_SUCCESS);
    HKEY other = createKey(HKEY_CURRENT_USER, "Other Maker");

    EXPECT_REG(RegDeleteTreeA(HKEY_CURRENT_USER, "velmor-products"), ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_REG(openKey(HKEY_CURRENT_USER, "Velmor-Products", key), ERROR_FILE_NOT_FOUND);
    // settings and deep are still open handles, but their keys are gone. They report
    // ERROR_KEY_DELETED rather than an invalid handle, and they still close with success at the
    // end.
    EXPECT_REG(query(settings, "first").status, ERROR_KEY_DELETED);
    EXPECT_REG(setDword(deep, "x", 3), ERROR_KEY_DELETED) << "no write through a deleted key";
    EXPECT_REG(openKey(HKEY_CURRENT_USER, "Velmor-Products", key), ERROR_FILE_NOT_FOUND);
    EXPECT_REG(RegDeleteTreeA(HKEY_CURRENT_USER, "Velmor-Products"), ERROR_FILE_NOT_FOUND);
    EXPECT_REG(openKey(HKEY_CURRENT_USER, "Other Maker", key), ERROR_SUCCESS);
    RegCloseKey(key);

    // Without a sub-key the key stays and only its contents go.
    HKEY inner = createKey(other, "Inner");
    ASSERT_REG(setDword(other, "v", 1), ERROR_SUCCESS);
    // A null path makes the call act on other itself. The handle stays usable, as the later write
    // of "w" shows.
    EXPECT_REG(RegDeleteTreeA(other, nullptr), ERROR_SUCCESS);
    EXPECT_REG(query(other, "v").status, ERROR_FILE_NOT_FOUND);
    EXPECT_REG(openKey(other, "Inner", key), ERROR_FILE_NOT_FOUND);
    EXPECT_REG(setDword(other, "w", 1), ERROR_SUCCESS);
    for (HKEY open : {settings, deep, other, inner})
        EXPECT_REG(RegCloseKey(open), ERROR_SUCCESS);
}

// Each of the seven roots has the handle value 0x80000000 plus its index, sign-extended through
// LONG to pointer width. For example, HKEY_USERS at index 3 is 0x80000003, or 0xFFFFFFFF80000003
// with 64-bit pointers.
TEST(RegistryRoots, EachPredefinedRootIsATreeOfItsOwn)
{
    ScopedConfigHome home;
    const std::array<HKEY, 7> roots = {
        HKEY_CLASSES_ROOT,     HKEY_CURRENT_USER,   HKEY_LOCAL_MACHINE, HKEY_USERS,
        HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA};
    for (std::size_t i = 0; i < roots.size(); ++i) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(roots[i]),
                  static_cast<std::uintptr_t>(
                      static_cast<std::intptr_t>(static_cast<LONG>(0x80000000u + i))));
        HKEY key = createKey(roots[i], "Same");
        ASSERT_REG(setDword(key, "Root", static_cast<DWORD>(i)), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Every root gets a key named "Same" before any key is read. If two roots shared one tree, the
    // later write would win, and the earlier root would read back the wrong index.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        HKEY key = nullptr;
        ASSERT_REG(openKey(roots[i], "Same", key), ERROR_SUCCESS);
        EXPECT_EQ(query(key, "Root").data, dwordBytes(static_cast<DWORD>(i)));
        RegCloseKey(key);
    }
}
