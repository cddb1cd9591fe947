#pragma once

// Posted messages: every thread has its own queue; PostMessage and PostThreadMessage work from
// any thread. The main thread's queue is also drained from Qt's event loop (see loopbridge.h).

#include "platform/win/windef.h"

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG *;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

constexpr DWORD QS_KEY = 0x0001;
constexpr DWORD QS_MOUSEMOVE = 0x0002;
constexpr DWORD QS_MOUSEBUTTON = 0x0004;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_HOTKEY = 0x0080;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
constexpr DWORD QS_ALLEVENTS = 0x00BF;

// A queue holds at most this many posted messages, as on Windows; a further post fails.
constexpr int POSTED_MESSAGE_LIMIT = 10000;

// PostMessageA
// A window of another thread is served by that thread's queue; hWnd NULL posts to the calling
// thread as a thread message.
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
inline BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return PostMessageA(hWnd, Msg, wParam, lParam);
}

// PostThreadMessageA
BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
inline BOOL PostThreadMessage(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return PostThreadMessageA(idThread, Msg, wParam, lParam);
}

// PostQuitMessage
void PostQuitMessage(int nExitCode);

// PeekMessageA
// WM_QUIT is retrieved whatever the message range, once no other message matches, and only
// when hWnd is NULL (a window filter never matches a thread message).
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
inline BOOL PeekMessage(LPMSG lpMsg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    return PeekMessageA(lpMsg, hWnd, filterMin, filterMax, removeMsg);
}

// GetMessageA
// Blocks the calling thread; on the main thread Qt's events wait meanwhile.
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
inline BOOL GetMessage(LPMSG lpMsg, HWND hWnd, UINT filterMin, UINT filterMax)
{
    return GetMessageA(lpMsg, hWnd, filterMin, filterMax);
}

// WaitMessage
BOOL WaitMessage();

// TranslateMessage
// No window here takes keyboard input, so there is never a character message to make.
BOOL TranslateMessage(const MSG *lpMsg);

// DispatchMessageA
LRESULT DispatchMessageA(const MSG *lpMsg);
inline LRESULT DispatchMessage(const MSG *lpMsg)
{
    return DispatchMessageA(lpMsg);
}

// MsgWaitForMultipleObjects
// Input is a posted message that arrived after the thread last looked at its queue; with
// bWaitAll the objects and such input must all be there, and the result is then
// WAIT_OBJECT_0 + nCount.
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE *pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask);
