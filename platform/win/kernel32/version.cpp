/*
 * Fills a caller's version record with fixed values for Windows NT 10.0. The size the caller
 * declares in the record chooses between the basic and the extended layout, and the extended
 * fields are written only when that size says they exist.
 */
#include "platform/win/kernel32/version.h"

#include "platform/win/kernel32/lasterror.h"

#include <cstring>

namespace {

constexpr DWORD reportedBuild = 19045;
constexpr BYTE VER_NT_WORKSTATION = 1;

} // namespace

// GetVersionExA
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation)
{
    const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    // Any other size fails with ERROR_INSUFFICIENT_BUFFER and leaves the record untouched,
    // including a size of 0 left unset by the caller.
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    lpVersionInformation->dwMajorVersion = 10;
    lpVersionInformation->dwMinorVersion = 0;
    lpVersionInformation->dwBuildNumber = reportedBuild;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // Zeroing all 128 bytes leaves an empty service-pack string.
    std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
    if (size == sizeof(OSVERSIONINFOEXA)) {
        auto *extended = reinterpret_cast<OSVERSIONINFOEXA *>(lpVersionInformation);
        extended->wServicePackMajor = 0;
        extended->wServicePackMinor = 0;
        extended->wSuiteMask = 0;
        extended->wProductType = VER_NT_WORKSTATION;
        extended->wReserved = 0;
    }
    return TRUE;
}
