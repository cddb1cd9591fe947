#pragma once

// Handing a document to the desktop's opener.

#include "platform/win/windef.h"

constexpr INT SW_HIDE = 0;
constexpr INT SW_SHOWNORMAL = 1;
constexpr INT SW_NORMAL = 1;

// ShellExecuteA's results at or below 32 are errors.
constexpr INT SE_ERR_FNF = 2;
constexpr INT SE_ERR_PNF = 3;
constexpr INT SE_ERR_ACCESSDENIED = 5;
constexpr INT SE_ERR_OOM = 8;
constexpr INT SE_ERR_NOASSOC = 31;

// ShellExecuteA
// Only the verb "open" (or none) on an existing file: xdg-open is started with the file's
// absolute path as its one argument, without a shell, and is not waited for. Other verbs and
// parameters give SE_ERR_NOASSOC; the window and show command are not used.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT nShowCmd);
inline HINSTANCE ShellExecute(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                              LPCSTR directory, INT showCmd)
{
    return ShellExecuteA(hwnd, operation, file, parameters, directory, showCmd);
}
