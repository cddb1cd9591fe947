// Scale labels drawn horizontally or turned upward, anchored as the oscilloscope asks.

#include "engine/MMUtils.h"

#include "platform/classlib/graphics.h"
#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/gdi32/text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The canvas is side by side pixels, and inkOf scans all of it, so every anchor below keeps the
// label inside it.
constexpr int side = 200;
constexpr int fontSize = 16;
const std::string label = "-20 dB";

// The box starts inverted (left and top at side, right and bottom at -1), so the first ink pixel
// sets all four edges. With no ink at all, width and height come out negative, e.g. -1 - 200 + 1 =
// -200.
struct Ink
{
    int left = side, top = side, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The box of every pixel that is not white.
Ink inkOf(HDC dc)
{
    Ink ink;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

// The label's cell in the font the routine makes, measured horizontally.
SIZE cellOf(HDC dc)
{
    // Escapement 0 gives the unturned cell: cx is the length of the text and cy its line height.
    // The tests use these as bounds in both directions.
    HFONT font = CreateFontA(fontSize, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_TT_PRECIS, CLIP_LH_ANGLES, PROOF_QUALITY, 4, "ARIAL");
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPointA(dc, label.c_str(), static_cast<int>(label.size()), &extent);
    // The previous font is selected again before the new one is deleted, since a GDI font must not
    // be deleted while still selected into a DC.
    SelectObject(dc, previous);
    DeleteObject(font);
    return extent;
}

class RotatedText : public testing::Test
{
protected:
    void SetUp() override
    {
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        bitmap.SetSize(side, side);
        dc = bitmap.Canvas()->Handle();
        // WHITENESS fills the bitmap white, which inkOf treats as background.
        PatBlt(dc, 0, 0, side, side, WHITENESS);
        cell = cellOf(dc);
    }

    TBitmap bitmap;
    HDC dc = nullptr;
    SIZE cell{};
};

} // namespace

TEST_F(RotatedText, HorizontalKindsStartOrEndAtXCentredOnY)
{
    // Kind 0 starts at X: ink begins at 20 or up to 3 pixels right of it. The cell is centred
    // vertically on 60, so its top is 60 - cy/2.
    DrawRotatedText(bitmap.Canvas(), 20, 60, label, "ARIAL", fontSize, 0);
    Ink starting = inkOf(dc);
    EXPECT_GE(starting.left, 20);
    EXPECT_LE(starting.left, 23);
    EXPECT_GE(starting.top, 60 - cell.cy / 2);
    EXPECT_LE(starting.bottom, 60 - cell.cy / 2 + cell.cy);
    EXPECT_GT(starting.width(), starting.height());

    PatBlt(dc, 0, 0, side, side, WHITENESS);
    // Kind 1 ends at X: the ink's right edge lies within 176..180, and the whole label fits within
    // one cell width to the left.
    DrawRotatedText(bitmap.Canvas(), 180, 140, label, "ARIAL", fontSize, 1);
    Ink ending = inkOf(dc);
    EXPECT_LE(ending.right, 180);
    EXPECT_GE(ending.right, 176);
    EXPECT_GE(ending.left, 180 - cell.cx);
    EXPECT_GE(ending.top, 140 - cell.cy / 2);
    EXPECT_LE(ending.bottom, 140 - cell.cy / 2 + cell.cy);
}

TEST_F(RotatedText, UpwardKindIsCentredOnXAndEndsAtY)
{
    // Kind 2 turns the text upward, with the end of the text at Y=30. The ink starts at most 4
    // pixels below 30 and reaches down at most cx, and across it the cell's height cy is centred
    // on X=100.
    DrawRotatedText(bitmap.Canvas(), 100, 30, label, "ARIAL", fontSize, 2);
    Ink ink = inkOf(dc);
    EXPECT_GT(ink.height(), ink.width()) << "runs upward";
    EXPECT_GE(ink.top, 30);
    EXPECT_LE(ink.top, 34) << "the end of the text is at Y";
    EXPECT_LE(ink.bottom, 30 + cell.cx);
    EXPECT_GE(ink.left, 100 - cell.cy / 2 - 1);
    EXPECT_LE(ink.right, 100 - cell.cy / 2 + cell.cy);
}

TEST_F(RotatedText, OtherKindsPutTheCellAtTheAnchorAndTheFontIsGivenBack)
{
    // A different font is selected first, so the test can show that the routine restores whatever
    // was selected before.
    HFONT own = CreateFontA(-9, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_TT_PRECIS, 0, PROOF_QUALITY, 0, "ARIAL");
    HGDIOBJ original = SelectObject(dc, own);
    // 7 is none of the named kinds, so the cell's top-left corner is placed at the anchor (50,
    // 50).
    DrawRotatedText(bitmap.Canvas(), 50, 50, label, "ARIAL", fontSize, 7);
    Ink ink = inkOf(dc);
    EXPECT_GE(ink.left, 50);
    EXPECT_GE(ink.top, 50);
    EXPECT_LE(ink.right, 50 + cell.cx);
    EXPECT_LE(ink.bottom, 50 + cell.cy);
    // SelectObject returns the font it replaces, so getting own back shows the routine left the
    // canvas's font selected.
    EXPECT_EQ(SelectObject(dc, original), own) << "the canvas's font is selected again";
    DeleteObject(own);
}
