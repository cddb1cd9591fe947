#pragma once

// Device contexts of windows. A window that shows something keeps a backing image; drawing
// through its DC lands there and the window's widget shows it.

#include "platform/win/gdi32/region.h"
#include "platform/win/gdi32/wingdi.h"
#include "platform/win/windef.h"

#include <chrono>
#include <functional>
#include <memory>

class QImage;
class QWidget;

namespace gdi {
class PixelBuffer;
}

// GetDC
// Differs from Windows: a window's DC draws into its backing image rather than onto the screen,
// and its visible area is the whole client rectangle while the window is shown (nothing while
// it is hidden). GetDC(NULL) gives a DC of the screen that answers questions but draws nothing.
HDC GetDC(HWND hWnd);

// ReleaseDC
int ReleaseDC(HWND hWnd, HDC hDC);

// IsWindowVisible
// Differs from Windows: answers for windows that show a backing (shown, with every parent);
// FALSE for any other handle.
BOOL IsWindowVisible(HWND hWnd);

struct PAINTSTRUCT
{
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// InvalidateRect
// The update area is kept as a few rectangles apart from each other; past sixteen, the two
// nearest become their box, so it may grow a little beyond what was invalidated.
BOOL InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase);

// ValidateRect
BOOL ValidateRect(HWND hWnd, const RECT *lpRect);

// GetUpdateRect
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);

// BeginPaint
HDC BeginPaint(HWND hWnd, PAINTSTRUCT *lpPaint);

// EndPaint
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint);

// UpdateWindow
// Differs from Windows: the window's paint handler is its backing's Paint, called directly.
BOOL UpdateWindow(HWND hWnd);

// The backing image of a window: its client area, 32 bits a pixel, top row first. The widget
// given shows it and is told of every change drawn through the window's DC. The window is one of
// user32's window table, so its handle is a window handle like any other.
class WindowBacking
{
public:
    explicit WindowBacking(QWidget *widget);
    ~WindowBacking();

    WindowBacking(const WindowBacking &) = delete;
    WindowBacking &operator=(const WindowBacking &) = delete;

    // The window's handle: GetDC of it draws here.
    HWND Handle() const;

    int Width() const;
    int Height() const;
    // Keeps what fits at the top-left; new pixels are black.
    void Resize(int width, int height);

    // The backing as an image over its own pixels, valid until the next Resize.
    QImage Image() const;

    // Whether areas drawn wait to be shown on screen, and how soon they will be.
    bool ScreenUpdatePending(std::chrono::milliseconds *due = nullptr) const;

    // The window's paint handler: draws the update area between BeginPaint and EndPaint.
    std::function<void()> Paint;

    // Runs the paint handler over a pending update area, for the widget's own paint event
    // (which shows the result itself).
    void PaintPending();

    // Changes drawn through the window's DC land in the backing at once; the screen shows
    // them at most once a frame of the widget's screen, the last one within a frame.
    class ScreenUpdates;

private:
    QWidget *widget_;
    std::unique_ptr<ScreenUpdates> screen_;
    HWND handle_ = nullptr;
    std::shared_ptr<gdi::PixelBuffer> pixels_;
    gdi::Region update_;
    bool erase_ = false;

    friend HDC GetDC(HWND hWnd);
    friend int ReleaseDC(HWND hWnd, HDC hDC);
    friend BOOL IsWindowVisible(HWND hWnd);
    friend BOOL InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase);
    friend BOOL ValidateRect(HWND hWnd, const RECT *lpRect);
    friend BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
    friend HDC BeginPaint(HWND hWnd, PAINTSTRUCT *lpPaint);
    friend BOOL UpdateWindow(HWND hWnd);
};
