/*
 * TRegistry keeps at most one open key, with its path, below a root key, and resolves every key
 * name through BaseKey to either that open key or the root. Each registry call's status passes
 * through Keep, so LastError reports the last result. Typed reads go through GetData, which checks
 * the stored type, and typed writes go through PutData. Floats, money and dates are stored as the
 * raw bytes of their values as REG_BINARY.
 */
#include "platform/classlib/registry.h"

#include <vector>

namespace {

// Raised when a value exists but its stored type or size does not match the read.
[[noreturn]] void readError(const std::string &Name)
{
    throw ERegistryException("Invalid data type for '" + Name + "'");
}

} // namespace

TRegistry::TRegistry() = default;

TRegistry::TRegistry(REGSAM AAccess) : Access(AAccess) {}

TRegistry::~TRegistry()
{
    CloseKey();
}

void TRegistry::SetRootKey(HKEY Value)
{
    // Setting the same root keeps the open key; a different root closes it, so that the open key
    // and its path always lie below the root in force.
    if (FRootKey == Value)
        return;
    FRootKey = Value;
    CloseKey();
}

HKEY TRegistry::BaseKey(const std::string &Key, std::string &SubKey) const
{
    // An empty name counts as relative. For example, "\Software\A" gives "Software\A" below the
    // root, and "A" with a key open gives "A" below that key.
    bool relative = Key.empty() || Key.front() != '\\';
    SubKey = relative ? Key : Key.substr(1);
    return (FCurrentKey && relative) ? FCurrentKey : FRootKey;
}

bool TRegistry::OpenKey(const std::string &Key, bool CanCreate)
{
    std::string subKey;
    HKEY base = BaseKey(Key, subKey);
    HKEY opened = nullptr;
    LSTATUS status =
        Keep(CanCreate ? RegCreateKeyExA(base, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         Access, nullptr, &opened, nullptr)
                       : RegOpenKeyExA(base, subKey.c_str(), 0, Access, &opened));
    if (status != ERROR_SUCCESS)
        return false;
    // A name opened below the open key extends its path: "Software" and "A" give "Software\A". The
    // old key is closed only after the new open succeeds, so a failed OpenKey leaves the open key
    // in place.
    std::string path = (FCurrentKey && base == FCurrentKey) ? FCurrentPath + '\\' + subKey : subKey;
    CloseKey();
    FCurrentKey = opened;
    FCurrentPath = std::move(path);
    return true;
}

bool TRegistry::CreateKey(const std::string &Key)
{
    std::string subKey;
    HKEY base = BaseKey(Key, subKey);
    HKEY created = nullptr;
    if (Keep(RegCreateKeyExA(base, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, Access,
                             nullptr, &created, nullptr)) != ERROR_SUCCESS)
        throw ERegistryException("Failed to create key " + Key);
    // The handle is closed at once, so the open key and its path stay unchanged.
    RegCloseKey(created);
    return true;
}

bool TRegistry::DeleteKey(const std::string &Key)
{
    std::string subKey;
    HKEY base = BaseKey(Key, subKey);
    return Keep(RegDeleteTreeA(base, subKey.c_str())) == ERROR_SUCCESS;
}

bool TRegistry::KeyExists(const std::string &Key)
{
    std::string subKey;
    HKEY base = BaseKey(Key, subKey);
    HKEY opened = nullptr;
    // Uses KEY_READ instead of Access, since existence only needs the key to open for reading.
    if (Keep(RegOpenKeyExA(base, subKey.c_str(), 0, KEY_READ, &opened)) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

void TRegistry::CloseKey()
{
    if (!FCurrentKey)
        return;
    RegCloseKey(FCurrentKey);
    FCurrentKey = nullptr;
    FCurrentPath.clear();
}

bool TRegistry::ValueExists(const std::string &Name)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Passing no data buffer asks only for the type and size, so success alone means the value
    // exists.
    return Keep(RegQueryValueExA(FCurrentKey, Name.c_str(), nullptr, &type, nullptr, &size)) ==
           ERROR_SUCCESS;
}

DWORD TRegistry::GetData(const std::string &Name, void *Buffer, DWORD BufSize, DWORD ExpectedType)
{
    DWORD type = REG_NONE;
    // BufSize goes in as the buffer's size and comes back as the byte count read. A value larger
    // than the buffer makes the call fail, which raises here.
    if (Keep(RegQueryValueExA(FCurrentKey, Name.c_str(), nullptr, &type,
                              static_cast<BYTE *>(Buffer), &BufSize)) != ERROR_SUCCESS)
        throw ERegistryException("Failed to get data for '" + Name + "'");
    if (type != ExpectedType)
        readError(Name);
    return BufSize;
}

void TRegistry::PutData(const std::string &Name, const void *Buffer, DWORD BufSize, DWORD DataType)
{
    if (Keep(RegSetValueExA(FCurrentKey, Name.c_str(), 0, DataType,
                            static_cast<const BYTE *>(Buffer), BufSize)) != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + Name + "'");
}

std::int32_t TRegistry::ReadInteger(const std::string &Name)
{
    std::int32_t value = 0;
    GetData(Name, &value, sizeof value, REG_DWORD);
    return value;
}

void TRegistry::WriteInteger(const std::string &Name, std::int32_t Value)
{
    PutData(Name, &Value, sizeof Value, REG_DWORD);
}

bool TRegistry::ReadBool(const std::string &Name)
{
    return ReadInteger(Name) != 0;
}

void TRegistry::WriteBool(const std::string &Name, bool Value)
{
    WriteInteger(Name, Value ? 1 : 0);
}

std::string TRegistry::ReadString(const std::string &Name)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first query learns the size. A missing value, or one of zero bytes, reads as an empty
    // string without raising.
    if (Keep(RegQueryValueExA(FCurrentKey, Name.c_str(), nullptr, &type, nullptr, &size)) !=
            ERROR_SUCCESS ||
        size == 0)
        return {};
    std::vector<char> buffer(size);
    // An expandable string is accepted as stored, without expanding it; any other type must be
    // REG_SZ.
    GetData(Name, buffer.data(), size, type == REG_EXPAND_SZ ? REG_EXPAND_SZ : REG_SZ);
    // The text ends at its first terminating zero, as a C string does.
    std::string text(buffer.data(), size);
    return text.substr(0, text.find('\0'));
}

void TRegistry::WriteString(const std::string &Name, const std::string &Value)
{
    // The size includes the terminating zero.
    PutData(Name, Value.c_str(), static_cast<DWORD>(Value.size() + 1), REG_SZ);
}

namespace {

// Eight bytes of binary data that must be exactly the size of T.
template <typename T> T readEightBytes(const std::string &Name, DWORD read, const T &value)
{
    // A shorter binary value passes GetData's type check. For example, 4 bytes read against 8
    // raises here instead of returning a half-filled value.
    if (read != sizeof(T))
        readError(Name);
    return value;
}

} // namespace

double TRegistry::ReadFloat(const std::string &Name)
{
    double value = 0;
    return readEightBytes(Name, GetData(Name, &value, sizeof value, REG_BINARY), value);
}

void TRegistry::WriteFloat(const std::string &Name, double Value)
{
    PutData(Name, &Value, sizeof Value, REG_BINARY);
}

Currency TRegistry::ReadCurrency(const std::string &Name)
{
    Currency value;
    return readEightBytes(Name, GetData(Name, &value.Value, sizeof value.Value, REG_BINARY), value);
}

void TRegistry::WriteCurrency(const std::string &Name, Currency Value)
{
    PutData(Name, &Value.Value, sizeof Value.Value, REG_BINARY);
}

TDateTime TRegistry::ReadDateTime(const std::string &Name)
{
    TDateTime value;
    return readEightBytes(Name, GetData(Name, &value.Value, sizeof value.Value, REG_BINARY), value);
}

void TRegistry::WriteDateTime(const std::string &Name, TDateTime Value)
{
    PutData(Name, &Value.Value, sizeof Value.Value, REG_BINARY);
}
