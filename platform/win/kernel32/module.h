#pragma once

// Module handles: the program is the one module, at the image base Windows programs load at.

#include "platform/win/windef.h"

// GetModuleHandleA
// Only the program's own module (lpModuleName NULL) is known; a name fails with
// ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
