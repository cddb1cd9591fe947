#pragma once

// Closing handles of kernel objects.

#include "platform/win/windef.h"

// CloseHandle
BOOL CloseHandle(HANDLE hObject);
