#pragma once

// The registry functions of the Windows API, over the per-user store file of regfile.h.
//
// How we differ from Windows: the seven predefined roots are plain trees of that one per-user
// file (none is shared between users or mapped onto another); access rights and security
// attributes are accepted and not checked, since every key belongs to the user; a handle names
// its key by path, so a key deleted and made again by another process is the same key to it.

#include "platform/win/windef.h"
#include "platform/win/winerror.h"

using LSTATUS = LONG;
using REGSAM = DWORD;
using PHKEY = HKEY *;

// Predefined roots carry their 32-bit values sign-extended, as on 64-bit Windows.
#define TARVOLIN_PREDEFINED_KEY(value)                                                             \
    reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(value)))
inline const HKEY HKEY_CLASSES_ROOT = TARVOLIN_PREDEFINED_KEY(0x80000000);
inline const HKEY HKEY_CURRENT_USER = TARVOLIN_PREDEFINED_KEY(0x80000001);
inline const HKEY HKEY_LOCAL_MACHINE = TARVOLIN_PREDEFINED_KEY(0x80000002);
inline const HKEY HKEY_USERS = TARVOLIN_PREDEFINED_KEY(0x80000003);
inline const HKEY HKEY_PERFORMANCE_DATA = TARVOLIN_PREDEFINED_KEY(0x80000004);
inline const HKEY HKEY_CURRENT_CONFIG = TARVOLIN_PREDEFINED_KEY(0x80000005);
inline const HKEY HKEY_DYN_DATA = TARVOLIN_PREDEFINED_KEY(0x80000006);
#undef TARVOLIN_PREDEFINED_KEY

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                        PHKEY phkResult, LPDWORD lpdwDisposition);
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult);
LSTATUS RegCloseKey(HKEY hKey);
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE *lpData, DWORD cbData);
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData);
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);
