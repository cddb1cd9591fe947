#include "platform/win/kernel32/lasterror.h"

namespace {
// Each thread sees only the errors of its own calls, as on Windows.
thread_local DWORD lastError = ERROR_SUCCESS;
} // namespace

// SetLastError
void SetLastError(DWORD dwErrCode)
{
    lastError = dwErrCode;
}

// GetLastError
DWORD GetLastError()
{
    return lastError;
}
