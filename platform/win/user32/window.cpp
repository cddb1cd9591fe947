/*
 * Keeps the process-wide tables of registered window classes and live windows, and implements the
 * class and window calls on them. A class is matched by its name (ignoring case) or its atom,
 * together with its instance. Windows are keyed by handle value and held as shared_ptr, so a
 * caller that found one keeps it alive after it leaves the table. Every table access runs under
 * kernel32's kernelLock, while the window procedures called here run with the lock released. A
 * window belongs to the thread that created it, and only that thread may destroy it.
 */
#include "platform/win/user32/window.h"

#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/windowtable.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <vector>

namespace user32 {

namespace {

struct WindowClass
{
    WNDCLASSA info;
    std::string name;
    ATOM atom;
};

struct Tables
{
    std::vector<WindowClass> classes;
    // Class atoms count up from 0xC000, one per registration, and an atom is not handed out again
    // after its class is unregistered.
    ATOM nextAtom = 0xC000;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> windows;
    // Window handles are small numbers that are never handed out twice, so a stale handle fails.
    std::uintptr_t nextWindow = 0x10010;
};

Tables &tables()
{
    static Tables instance;
    return instance;
}

bool isAtom(LPCSTR name)
{
    // A class name pointer below 0x10000 carries an atom in its value rather than pointing at
    // text, so it must not be read as a string.
    return reinterpret_cast<std::uintptr_t>(name) < 0x10000;
}

bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // Bytes are passed to tolower as unsigned char, so bytes above 127 stay within its
               // defined range.
               return std::tolower(x) == std::tolower(y);
           });
}

// Called with kernelLock held.
WindowClass *findClassLocked(LPCSTR name, HINSTANCE instance)
{
    for (WindowClass &windowClass : tables().classes) {
        const bool sameName =
            isAtom(name)
                ? windowClass.atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name))
                : sameText(windowClass.name, name);
        // The same name under another instance is a different class, so two modules may each
        // register a class of that name.
        if (sameName && windowClass.info.hInstance == instance)
            return &windowClass;
    }
    return nullptr;
}

LRESULT callProcedure(const std::shared_ptr<Window> &window, UINT message, WPARAM wParam,
                      LPARAM lParam)
{
    return window->procedure(window->handle, message, wParam, lParam);
}

} // namespace

HWND insertWindow(std::shared_ptr<Window> window)
{
    window->threadId = GetCurrentThreadId();
    currentQueue();
    std::lock_guard lock(kernel32::kernelLock());
    Tables &all = tables();
    window->handle = reinterpret_cast<HWND>(all.nextWindow);
    // With a step of 4, the first handles are 0x10010, 0x10014 and 0x10018.
    all.nextWindow += 4;
    all.windows.emplace(reinterpret_cast<std::uintptr_t>(window->handle), window);
    return window->handle;
}

std::shared_ptr<Window> findWindow(HWND handle)
{
    std::lock_guard lock(kernel32::kernelLock());
    auto &windows = tables().windows;
    auto found = windows.find(reinterpret_cast<std::uintptr_t>(handle));
    // Gives null for an unknown or destroyed handle. The returned shared_ptr keeps the window
    // object alive for the caller even if the window is destroyed meanwhile.
    return found == windows.end() ? nullptr : found->second;
}

} // namespace user32

using user32::Window;

// RegisterClassA
ATOM RegisterClassA(const WNDCLASSA *lpWndClass)
{
    if (!lpWndClass || !lpWndClass->lpfnWndProc || !lpWndClass->lpszClassName ||
        user32::isAtom(lpWndClass->lpszClassName) || lpWndClass->cbClsExtra != 0 ||
        lpWndClass->cbWndExtra != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(kernel32::kernelLock());
    // A duplicate is a name equal ignoring case under the same instance.
    if (user32::findClassLocked(lpWndClass->lpszClassName, lpWndClass->hInstance)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto &all = user32::tables();
    user32::WindowClass windowClass{*lpWndClass, lpWndClass->lpszClassName, all.nextAtom++};
    windowClass.info.lpszClassName = nullptr; // the caller's string may not outlive the call
    // The menu name pointer is not kept either, so GetClassInfoA always hands it back as null.
    windowClass.info.lpszMenuName = nullptr;
    all.classes.push_back(std::move(windowClass));
    return all.classes.back().atom;
}

// GetClassInfoA
BOOL GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass)
{
    std::lock_guard lock(kernel32::kernelLock());
    const user32::WindowClass *windowClass = user32::findClassLocked(lpClassName, hInstance);
    if (!windowClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *lpWndClass = windowClass->info;
    // The stored class name pointer is null, so the caller's own name or atom is put back in its
    // place.
    lpWndClass->lpszClassName = lpClassName;
    return TRUE;
}

// UnregisterClassA
BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance)
{
    std::lock_guard lock(kernel32::kernelLock());
    auto &all = user32::tables();
    const user32::WindowClass *windowClass = user32::findClassLocked(lpClassName, hInstance);
    if (!windowClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    const bool inUse = std::any_of(all.windows.begin(), all.windows.end(), [&](const auto &entry) {
        // A window whose instance was changed through GWLP_HINSTANCE no longer counts against its
        // class here.
        return user32::sameText(entry.second->className, windowClass->name) &&
               entry.second->instance == hInstance;
    });
    if (inUse) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    // The pointer is turned into an index. Nothing between the lookup and this line changes the
    // vector, so the pointer still points into it.
    all.classes.erase(all.classes.begin() + (windowClass - all.classes.data()));
    return TRUE;
}

// CreateWindowExA
HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                     int Y, int nWidth, int nHeight, HWND hWndParent, HANDLE hMenu,
                     HINSTANCE hInstance, LPVOID lpParam)
{
    // Only hidden top-level or message-only windows are made. A visible or child style, or any
    // parent other than HWND_MESSAGE, fails.
    if ((dwStyle & (WS_VISIBLE | WS_CHILD)) != 0 ||
        (hWndParent != nullptr && hWndParent != HWND_MESSAGE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto window = std::make_shared<Window>();
    {
        std::lock_guard lock(kernel32::kernelLock());
        const user32::WindowClass *windowClass = user32::findClassLocked(lpClassName, hInstance);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // The name and procedure are copied out while the lock is held. The block ends before
        // insertWindow, which takes kernelLock itself.
        window->className = windowClass->name;
        window->procedure = windowClass->info.lpfnWndProc;
    }
    window->instance = hInstance;
    // The window is in the table before any message is sent, so its procedure can already use the
    // handle during WM_NCCREATE.
    const HWND handle = user32::insertWindow(window);

    // The fields follow CREATESTRUCTA's order, so height and width come before Y and X.
    CREATESTRUCTA create{lpParam,
                         hInstance,
                         hMenu,
                         hWndParent,
                         nHeight,
                         nWidth,
                         Y,
                         X,
                         static_cast<LONG>(dwStyle),
                         lpWindowName,
                         lpClassName,
                         dwExStyle};
    const auto createParam = reinterpret_cast<LPARAM>(&create);
    // A zero from WM_NCCREATE (in which case WM_CREATE is never sent) or a -1 from WM_CREATE
    // undoes the creation through DestroyWindow, so the procedure still gets WM_DESTROY and
    // WM_NCDESTROY.
    if (!user32::callProcedure(window, WM_NCCREATE, 0, createParam) ||
        user32::callProcedure(window, WM_CREATE, 0, createParam) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    return handle;
}

// DestroyWindow
BOOL DestroyWindow(HWND hWnd)
{
    std::shared_ptr<Window> window = user32::findWindow(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A DestroyWindow reached again from inside WM_DESTROY or WM_NCDESTROY returns TRUE without
    // sending the messages a second time.
    if (window->destroying)
        return TRUE;
    window->destroying = true;
    // Both messages go out while the window is still in the table, so the procedure can still read
    // and change its window data.
    user32::callProcedure(window, WM_DESTROY, 0, 0);
    user32::callProcedure(window, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard lock(kernel32::kernelLock());
        user32::tables().windows.erase(reinterpret_cast<std::uintptr_t>(hWnd));
        // Messages already posted to this window are dropped from its thread's queue, so none of
        // them is retrieved for a handle that is gone.
        if (user32::MessageQueue *queue = user32::findQueueLocked(window->threadId)) {
            auto &posted = queue->posted;
            posted.erase(std::remove_if(posted.begin(), posted.end(),
                                        [&](const MSG &message) { return message.hwnd == hWnd; }),
                         posted.end());
        }
    }
    if (window->host)
        window->host->windowDestroyed();
    return TRUE;
}

// IsWindow
BOOL IsWindow(HWND hWnd)
{
    return user32::findWindow(hWnd) ? TRUE : FALSE;
}

// GetWindowThreadProcessId
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    std::shared_ptr<Window> window = user32::findWindow(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (lpdwProcessId)
        *lpdwProcessId = GetCurrentProcessId();
    // The process id is always the current one, because the table only holds windows of this
    // process.
    return window->threadId;
}

// DefWindowProcA
LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM, LPARAM)
{
    switch (Msg) {
    case WM_NCCREATE:
        // TRUE lets CreateWindowExA go on to WM_CREATE; a zero here would undo the creation.
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    default:
        return 0;
    }
}

// SetWindowLongPtrA
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    std::shared_ptr<Window> window = user32::findWindow(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Each case returns the value it replaced, so a previous value of 0 and a failure both return
    // 0.
    LONG_PTR previous;
    switch (nIndex) {
    case GWLP_WNDPROC:
        // A null procedure is refused, since every message sent to the window is called through
        // it.
        if (dwNewLong == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(window->procedure);
        window->procedure = reinterpret_cast<WNDPROC>(dwNewLong);
        return previous;
    case GWLP_USERDATA:
        previous = window->userData;
        window->userData = dwNewLong;
        return previous;
    case GWLP_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(window->instance);
        window->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
        return previous;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

// GetWindowLongPtrA
LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex)
{
    std::shared_ptr<Window> window = user32::findWindow(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (nIndex) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWLP_USERDATA:
        return window->userData;
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}
