/*
 * Checks how text is drawn on GDI surfaces against the Windows behaviour stated above each test.
 * Each test selects an Arial font, measures a string with GetTextExtentPointA, draws it with
 * TextOutA, and compares the drawn pixels with the measured cell. inkOf finds the drawn pixels as
 * those that differ from the background, so every surface must start filled with that background
 * colour.
 */
#include "tests/platform/win/gdi32/gdisurface.h"

#include "platform/win/gdi32/text.h"

#include <gtest/gtest.h>

namespace {

// Count of non-background pixels and the smallest rectangle, right and bottom exclusive, that
// holds them all.
struct Ink
{
    int count = 0;
    // Starts inverted, so the first inked pixel sets all four edges; a surface with no ink keeps
    // this inverted box.
    RECT box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
};

// Scans every pixel with GetPixel; one inked pixel at (3, 4) gives count 1 and box {3, 4, 4, 5}.
Ink inkOf(const GdiSurface &s, COLORREF background)
{
    Ink ink;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (GetPixel(s.dc, x, y) != background) {
                ++ink.count;
                ink.box.left = std::min<LONG>(ink.box.left, x);
                ink.box.top = std::min<LONG>(ink.box.top, y);
                ink.box.right = std::max<LONG>(ink.box.right, x + 1);
                ink.box.bottom = std::max<LONG>(ink.box.bottom, y + 1);
            }
    return ink;
}

HFONT arial(int height, int escapement)
{
    // A negative height asks for that character height rather than cell height, and the escapement
    // is in tenths of a degree.
    return CreateFontA(height, 0, escapement, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS,
                       CLIP_LH_ANGLES, PROOF_QUALITY, 4, "Arial");
}

// Windows: TextOutA's reference point is the top-left corner of the text cell, and the extent
// is the cell's width and height.
TEST(Text, HorizontalTextStaysInItsCell)
{
    GdiSurface s(80, 30, 24);
    HFONT font = arial(-12, 0);
    HGDIOBJ old = SelectObject(s.dc, font);
    SIZE extent{};
    ASSERT_EQ(GetTextExtentPointA(s.dc, "H-10", 4, &extent), TRUE);
    EXPECT_GT(extent.cx, 12);
    EXPECT_GE(extent.cy, 12);
    SetTextColor(s.dc, RGB(255, 255, 0));
    SetBkMode(s.dc, TRANSPARENT);
    ASSERT_EQ(TextOutA(s.dc, 10, 5, "H-10", 4), TRUE);
    const Ink ink = inkOf(s, RGB(0, 0, 0));
    EXPECT_GT(ink.count, 10);
    EXPECT_GE(ink.box.left, 10);
    EXPECT_GE(ink.box.top, 5);
    // One column of slack is allowed beyond the measured width.
    EXPECT_LE(ink.box.right, 10 + extent.cx + 1);
    EXPECT_LE(ink.box.bottom, 5 + extent.cy);
    SelectObject(s.dc, old);
    DeleteObject(font);
}

// An escapement of 900 turns the text to run upwards: the cell lies to the right of the
// reference point and above it.
TEST(Text, EscapementTurnsTheCellCounterClockwise)
{
    GdiSurface s(40, 80, 24);
    // 900 tenths turns the baseline 90 degrees.
    HFONT font = arial(-12, 900);
    HGDIOBJ old = SelectObject(s.dc, font);
    SIZE extent{};
    GetTextExtentPointA(s.dc, "-20 dB", 6, &extent);
    SetBkMode(s.dc, TRANSPARENT);
    SetTextColor(s.dc, RGB(255, 255, 255));
    TextOutA(s.dc, 10, 70, "-20 dB", 6);
    const Ink ink = inkOf(s, RGB(0, 0, 0));
    EXPECT_GT(ink.count, 10);
    EXPECT_GE(ink.box.left, 10);
    // Turned, the cell's height lies across x and its width lies upward from the reference point's
    // y.
    EXPECT_LE(ink.box.right, 10 + extent.cy + 1);
    EXPECT_GE(ink.box.top, 70 - extent.cx - 1);
    EXPECT_LE(ink.box.bottom, 70);
    EXPECT_GT(ink.box.bottom - ink.box.top, ink.box.right - ink.box.left) << "runs upwards";
    SelectObject(s.dc, old);
    DeleteObject(font);
}

// On an 8-bit surface text takes only colours of the table, and an opaque background fills
// the cell.
TEST(Text, EightBitTextUsesTableColours)
{
    // RGBQUAD lists blue, green, red, so index 1 is red (the text colour) and index 2 is blue (the
    // background colour).
    GdiSurface s(60, 20, 8, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{0, 0, 255, 0}, RGBQUAD{255, 0, 0, 0}});
    HFONT font = arial(-11, 0);
    HGDIOBJ old = SelectObject(s.dc, font);
    SetTextColor(s.dc, RGB(255, 0, 0));
    SetBkColor(s.dc, RGB(0, 0, 255));
    SetBkMode(s.dc, OPAQUE);
    SIZE extent{};
    GetTextExtentPointA(s.dc, "88", 2, &extent);
    TextOutA(s.dc, 2, 2, "88", 2);
    int text = 0, background = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const BYTE index = *s.at(x, y, 1);
            // Any index above 2 would be a colour outside the table.
            EXPECT_LE(index, 2);
            text += index == 1;
            background += index == 2;
        }
    EXPECT_GT(text, 5);
    // With OPAQUE every cell pixel is text or background, so their sum equals the cell area, and
    // nothing outside the cell is painted.
    EXPECT_EQ(text + background, extent.cx * extent.cy) << "the cell is covered exactly";
    SelectObject(s.dc, old);
    DeleteObject(font);
}

} // namespace
