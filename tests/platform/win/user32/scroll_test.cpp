#include "platform/win/user32/scroll.h"

#include "platform/win/gdi32/paint.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/user32/windowdc.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

namespace {

// A shown window 8 x 2 whose pixels carry their column number in red.
class NumberedWindow
{
public:
    NumberedWindow()
    {
        widget_.resize(8, 2);
        backing_.Resize(8, 2);
        widget_.show();
        HDC dc = GetDC(Handle());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x)
                SetPixel(dc, x, y, RGB(static_cast<BYTE>(10 * x), 0, 0));
        ReleaseDC(Handle(), dc);
    }

    HWND Handle() const { return backing_.Handle(); }
    // The columns the window shows along a row, as their numbers.
    std::string Row(int y) const
    {
        std::string row;
        for (int x = 0; x < 8; ++x)
            row += static_cast<char>('0' + qRed(backing_.Image().pixel(x, y)) / 10);
        return row;
    }

private:
    QWidget widget_;
    WindowBacking backing_{&widget_};
};

// Windows: the bits of the scroll rectangle move by (dx, dy); only the clip rectangle changes,
// and without SW_INVALIDATE the uncovered part keeps its old picture.
TEST(ScrollWindowEx, MovesThePictureInsideTheClipRectangle)
{
    NumberedWindow window;
    const RECT area{1, 0, 6, 2};
    RECT update{};
    EXPECT_EQ(ScrollWindowEx(window.Handle(), -1, 0, &area, &area, nullptr, &update, 0),
              SIMPLEREGION);
    EXPECT_EQ(window.Row(0), "02345567");
    EXPECT_EQ(window.Row(1), "02345567");
    EXPECT_EQ(update.left, 5);
    EXPECT_EQ(update.right, 6);

    // Without a clip rectangle, the moved bits may land anywhere in the client area.
    EXPECT_EQ(ScrollWindowEx(window.Handle(), 2, 0, &area, nullptr, nullptr, nullptr, 0),
              SIMPLEREGION);
    EXPECT_EQ(window.Row(0), "02323455");
}

TEST(ScrollWindowEx, FailsForWhatItDoesNotDo)
{
    NumberedWindow window;
    SetLastError(0);
    EXPECT_EQ(ScrollWindowEx(window.Handle(), -1, 0, nullptr, nullptr, nullptr, nullptr,
                             SW_INVALIDATE),
              ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(window.Row(0), "01234567");
}

} // namespace
