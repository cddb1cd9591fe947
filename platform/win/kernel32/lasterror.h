#pragma once

// The calling thread's last-error code, which the emulated functions set when they fail.

#include "platform/win/windef.h"
#include "platform/win/winerror.h"

// SetLastError
void SetLastError(DWORD dwErrCode);

// GetLastError
DWORD GetLastError();
