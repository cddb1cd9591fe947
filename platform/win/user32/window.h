#pragma once

// Window classes and hidden windows: a window is an entry in the window table with a window
// procedure that its thread's posted messages are dispatched to.

#include "platform/win/windef.h"

using WNDPROC = LRESULT (*)(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

struct WNDCLASSA
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HANDLE hIcon;
    HCURSOR hCursor;
    HANDLE hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
using LPWNDCLASSA = WNDCLASSA *;

struct CREATESTRUCTA
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HANDLE hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;

inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3));

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_USERDATA = -21;

// RegisterClassA
// Class names compare without regard to case; extra class and window bytes are not supported.
ATOM RegisterClassA(const WNDCLASSA *lpWndClass);
inline ATOM RegisterClass(const WNDCLASSA *lpWndClass)
{
    return RegisterClassA(lpWndClass);
}

// GetClassInfoA
BOOL GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass);
inline BOOL GetClassInfo(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass)
{
    return GetClassInfoA(hInstance, lpClassName, lpWndClass);
}

// UnregisterClassA
BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
inline BOOL UnregisterClass(LPCSTR lpClassName, HINSTANCE hInstance)
{
    return UnregisterClassA(lpClassName, hInstance);
}

// CreateWindowExA
// Only hidden top-level windows are made here (no WS_VISIBLE, no parent but HWND_MESSAGE);
// anything else fails with ERROR_INVALID_PARAMETER. WM_NCCREATE and WM_CREATE are sent.
HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                     int Y, int nWidth, int nHeight, HWND hWndParent, HANDLE hMenu,
                     HINSTANCE hInstance, LPVOID lpParam);
inline HWND CreateWindowA(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                          int nWidth, int nHeight, HWND hWndParent, HANDLE hMenu,
                          HINSTANCE hInstance, LPVOID lpParam)
{
    return CreateWindowExA(0, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent,
                           hMenu, hInstance, lpParam);
}
inline HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                         int nWidth, int nHeight, HWND hWndParent, HANDLE hMenu,
                         HINSTANCE hInstance, LPVOID lpParam)
{
    return CreateWindowA(lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent,
                         hMenu, hInstance, lpParam);
}

// DestroyWindow
// Sends WM_DESTROY and WM_NCDESTROY and drops the messages still queued for the window.
BOOL DestroyWindow(HWND hWnd);

// IsWindow
BOOL IsWindow(HWND hWnd);

// GetWindowThreadProcessId
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);

// DefWindowProcA
LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
inline LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hWnd, Msg, wParam, lParam);
}

// SetWindowLongPtrA
// GWLP_WNDPROC, GWLP_USERDATA and GWLP_HINSTANCE only.
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
// GetWindowLongPtrA
LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex);
