/*
 * Only a NULL name is answered, with a fixed image-base address standing as the program's module
 * handle; any name fails.
 */
#include "platform/win/kernel32/module.h"

#include "platform/win/kernel32/lasterror.h"

namespace {

constexpr std::uintptr_t programImageBase = 0x00400000;

} // namespace

// GetModuleHandleA
HMODULE GetModuleHandleA(LPCSTR lpModuleName)
{
    if (lpModuleName != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(programImageBase);
}
