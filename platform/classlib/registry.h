#pragma once

// The class library's registry object: one open key at a time below a root, with typed reads
// and writes that raise ERegistryException where the stored data does not fit.

#include "platform/classlib/sysutils.h"
#include "platform/classlib/variants.h"
#include "platform/win/advapi32/winreg.h"

#include <cstdint>
#include <string>

class ERegistryException : public Exception
{
public:
    using Exception::Exception;
};

class TRegistry
{
public:
    // Root HKEY_CURRENT_USER, full access, no key open.
    TRegistry();
    explicit TRegistry(REGSAM AAccess);
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;
    ~TRegistry();

    HKEY RootKey() const { return FRootKey; }
    // A new root closes the open key.
    void SetRootKey(HKEY Value);
    HKEY CurrentKey() const { return FCurrentKey; }
    const std::string &CurrentPath() const { return FCurrentPath; }
    REGSAM Access = KEY_ALL_ACCESS;

    // Key names are relative to the open key, or to the root when none is open or the name
    // starts with a backslash.
    bool OpenKey(const std::string &Key, bool CanCreate);
    // Creates the key without opening it; raises when it cannot be created.
    bool CreateKey(const std::string &Key);
    // Deletes the key with all its sub-keys; false when it does not exist or cannot go.
    bool DeleteKey(const std::string &Key);
    bool KeyExists(const std::string &Key);
    void CloseKey();

    // Values of the open key.
    bool ValueExists(const std::string &Name);
    std::int32_t ReadInteger(const std::string &Name);
    void WriteInteger(const std::string &Name, std::int32_t Value);
    // Stored as the integer 1 or 0; any number but 0 reads as True.
    bool ReadBool(const std::string &Name);
    void WriteBool(const std::string &Name, bool Value);
    // A missing value reads as an empty string.
    std::string ReadString(const std::string &Name);
    void WriteString(const std::string &Name, const std::string &Value);
    // Floats, money and dates are binary data of eight bytes.
    double ReadFloat(const std::string &Name);
    void WriteFloat(const std::string &Name, double Value);
    Currency ReadCurrency(const std::string &Name);
    void WriteCurrency(const std::string &Name, Currency Value);
    TDateTime ReadDateTime(const std::string &Name);
    void WriteDateTime(const std::string &Name, TDateTime Value);

    // The result code of the last registry call this object made (ERROR_SUCCESS when it
    // worked), so that a caller can tell why an operation failed.
    LONG LastError() const { return FLastError; }

private:
    LSTATUS Keep(LSTATUS Status)
    {
        FLastError = Status;
        return Status;
    }
    // The key that a name is relative to, and the name without its leading backslash.
    HKEY BaseKey(const std::string &Key, std::string &SubKey) const;
    // Reads a value of the given type into Buffer; raises when it is missing, too large for
    // Buffer or of another type, and gives the byte count read.
    DWORD GetData(const std::string &Name, void *Buffer, DWORD BufSize, DWORD ExpectedType);
    void PutData(const std::string &Name, const void *Buffer, DWORD BufSize, DWORD DataType);

    HKEY FRootKey = HKEY_CURRENT_USER;
    HKEY FCurrentKey = nullptr;
    std::string FCurrentPath;
    LONG FLastError = ERROR_SUCCESS;
};
