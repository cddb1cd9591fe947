#include "platform/win/user32/windowdc.h"

#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/clip.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/user32/window.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The screen DC answers questions about the screen but has nothing to draw on.
TEST(WindowDC, ScreenDCDrawsNothing)
{
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(PatBlt(screen, 0, 0, 10, 10, WHITENESS), FALSE);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0) << "a DC is released once";
}

// Drawing through a window's DC lands in its backing image; the visible area is the client
// rectangle while the window is shown, and nothing while it is hidden.
TEST(WindowDC, DrawsIntoTheBackingOfAShownWindow)
{
    QWidget widget;
    widget.resize(20, 10);
    WindowBacking backing(&widget);
    backing.Resize(20, 10);

    HDC hidden = GetDC(backing.Handle());
    const RECT client{0, 0, 20, 10};
    EXPECT_FALSE(RectVisible(hidden, &client));
    ReleaseDC(backing.Handle(), hidden);

    widget.show();
    HDC dc = GetDC(backing.Handle());
    EXPECT_TRUE(RectVisible(dc, &client));
    const RECT outside{20, 0, 30, 10};
    EXPECT_FALSE(RectVisible(dc, &outside));
    EXPECT_EQ(SetPixel(dc, 3, 2, RGB(255, 0, 0)), RGB(255, 0, 0));
    EXPECT_EQ(ReleaseDC(backing.Handle(), dc), 1);
    EXPECT_EQ(backing.Image().pixel(3, 2), qRgb(255, 0, 0));
    EXPECT_EQ(backing.Image().pixel(0, 0), qRgb(0, 0, 0));

    backing.Resize(30, 5);
    EXPECT_EQ(backing.Image().pixel(3, 2), qRgb(255, 0, 0)) << "a resize keeps the top-left";
    EXPECT_EQ(backing.Image().pixel(25, 4), qRgb(0, 0, 0));
}

// Windows: BeginPaint gives a DC clipped to the update area and validates it; a hidden window
// keeps its update area until it is shown.
TEST(WindowDC, PaintHandlerDrawsTheUpdateArea)
{
    QWidget widget;
    WindowBacking backing(&widget);
    backing.Resize(8, 4);
    int paints = 0;
    backing.Paint = [&] {
        ++paints;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(backing.Handle(), &ps);
        EXPECT_EQ(ps.rcPaint.left, 2);
        EXPECT_EQ(ps.rcPaint.right, 6);
        PatBlt(dc, 0, 0, 8, 4, WHITENESS);
        EndPaint(backing.Handle(), &ps);
    };
    const RECT part{2, 1, 4, 3}, other{4, 0, 6, 2};
    InvalidateRect(backing.Handle(), &part, TRUE);
    InvalidateRect(backing.Handle(), &other, FALSE);
    UpdateWindow(backing.Handle());
    EXPECT_EQ(paints, 0) << "hidden";
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(backing.Handle(), &update, FALSE));

    widget.show();
    UpdateWindow(backing.Handle());
    EXPECT_EQ(paints, 1);
    EXPECT_FALSE(GetUpdateRect(backing.Handle(), &update, FALSE));
    const QImage image = backing.Image();
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(2, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(5, 2), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(6, 2), qRgb(0, 0, 0));
    UpdateWindow(backing.Handle());
    EXPECT_EQ(paints, 1) << "nothing left to paint";

    InvalidateRect(backing.Handle(), nullptr, FALSE);
    ValidateRect(backing.Handle(), nullptr);
    UpdateWindow(backing.Handle());
    EXPECT_EQ(paints, 1);
}

// A backing's window is one of the window table: destroyed from outside, it has no DC.
TEST(WindowDC, BackingWindowBelongsToTheWindowTable)
{
    QWidget widget;
    auto backing = std::make_unique<WindowBacking>(&widget);
    const HWND handle = backing->Handle();
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_TRUE(DestroyWindow(handle));
    SetLastError(0);
    EXPECT_EQ(GetDC(handle), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    backing.reset();

    WindowBacking other(&widget);
    EXPECT_TRUE(IsWindow(other.Handle()));
    const HWND kept = other.Handle();
    {
        WindowBacking third(&widget);
        EXPECT_NE(third.Handle(), kept);
    }
    EXPECT_TRUE(IsWindow(kept));
}

TEST(WindowDC, UnknownWindowHasNoDC)
{
    int notAWindow = 0;
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(&notAWindow)), nullptr);
}

} // namespace
