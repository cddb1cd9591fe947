/*
 * Tests the GDI calls on memory DCs that the drawing code uses: clipping under a shifted window
 * origin, lines and rectangles with pens and brushes, palette entries and nearest-colour lookup,
 * the system palette, and stock objects. Each test makes its own GdiSurface or DC and checks
 * either a '#'/'.' picture of the pixels or the returned values. Objects a test selects are put
 * back before they are deleted. The nearest-index test checks the library against a brute-force
 * search over many random colours.
 */
#include "tests/platform/win/gdi32/gdisurface.h"

#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/clip.h"
#include "platform/win/gdi32/palette.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const COLORREF black = RGB(0, 0, 0);
const COLORREF white = RGB(255, 255, 255);

// Windows: IntersectClipRect takes logical coordinates; the window origin shifts them, and
// RectVisible and every drawing call answer from the intersection.
TEST(Clip, OriginAndClipRectangleLimitDrawing)
{
    GdiSurface s(6, 4, 24);
    // Saved so that RestoreDC(-1) drops both the origin and the clip before picture() reads the
    // pixels; otherwise its reads would be shifted and clipped.
    SaveDC(s.dc);
    SetWindowOrgEx(s.dc, -2, -1, nullptr); // logical (0, 0) is device (2, 1)
    EXPECT_EQ(IntersectClipRect(s.dc, 0, 0, 3, 2), SIMPLEREGION);
    const RECT inside{2, 1, 3, 2}, outside{3, 0, 5, 2}, edge{-5, -5, 0, 0};
    EXPECT_TRUE(RectVisible(s.dc, &inside));
    EXPECT_FALSE(RectVisible(s.dc, &outside));
    EXPECT_FALSE(RectVisible(s.dc, &edge)) << "right and bottom edges are outside";
    RECT box{};
    EXPECT_EQ(GetClipBox(s.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 3);
    EXPECT_EQ(box.bottom, 2);
    PatBlt(s.dc, -10, -10, 20, 20, WHITENESS);
    // A box wholly apart from the clip leaves nothing, so the result is NULLREGION; the fill above
    // has already been drawn.
    EXPECT_EQ(IntersectClipRect(s.dc, 5, 5, 6, 6), NULLREGION);
    RestoreDC(s.dc, -1);
    // Logical clip (0, 0)-(3, 2) plus origin (2, 1) is device columns 2..4 of rows 1..2, so only
    // those pixels turn white.
    EXPECT_EQ(s.picture(black), (std::vector<std::string>{"......", "..###.", "..###.", "......"}));
}

// Windows: LineTo leaves out its last point; Rectangle outlines with the pen and fills with
// the brush.
TEST(Paint, LinesAndRectangles)
{
    GdiSurface s(6, 5, 24);
    HPEN pen = CreatePen(PS_SOLID, 1, white);
    HGDIOBJ oldPen = SelectObject(s.dc, pen);
    MoveToEx(s.dc, 0, 0, nullptr);
    LineTo(s.dc, 5, 0);
    LineTo(s.dc, 5, 4);
    // The line (0,0)-(5,0) sets x 0..4 and the line (5,0)-(5,4) sets y 0..3 at x 5, so row 4 stays
    // black.
    EXPECT_EQ(s.picture(black),
              (std::vector<std::string>{"######", ".....#", ".....#", ".....#", "......"}));

    GdiSurface r(6, 5, 24);
    // The pen goes back out of s before it is selected into r, so that it is held by one DC at a
    // time and can be deleted at the end.
    SelectObject(s.dc, oldPen);
    SelectObject(r.dc, pen);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ oldBrush = SelectObject(r.dc, brush);
    // The box covers pixels 1..4: the outline is at 1 and 4, the blue fill at 2..3, and (5, 4)
    // lies outside.
    Rectangle(r.dc, 1, 1, 5, 5);
    EXPECT_EQ(GetPixel(r.dc, 1, 1), white);
    EXPECT_EQ(GetPixel(r.dc, 4, 4), white);
    EXPECT_EQ(GetPixel(r.dc, 2, 2), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(r.dc, 3, 3), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(r.dc, 5, 4), black);
    SelectObject(r.dc, GetStockObject(NULL_PEN));
    Rectangle(r.dc, 0, 0, 2, 2);
    EXPECT_EQ(GetPixel(r.dc, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(r.dc, 1, 1), white) << "a null pen fills one pixel less";
    SelectObject(r.dc, oldBrush);
    DeleteObject(brush);
    SelectObject(r.dc, oldPen);
    EXPECT_EQ(DeleteObject(pen), TRUE);
    EXPECT_EQ(CreatePen(PS_DASH, 1, white), nullptr);
}

TEST(Palette, EntriesAndNearestIndex)
{
    // LOGPALETTE already holds one entry, so two more give room for three.
    std::vector<BYTE> block(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
    auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
    log->palVersion = 0x300;
    log->palNumEntries = 3;
    log->palPalEntry[0] = PALETTEENTRY{0, 0, 0, 0};
    (&log->palPalEntry[0])[1] = PALETTEENTRY{200, 0, 0, 0};
    (&log->palPalEntry[0])[2] = PALETTEENTRY{0, 0, 0, 0};
    HPALETTE palette = CreatePalette(log);
    ASSERT_NE(palette, nullptr);
    // With no buffer, the call returns the palette's entry count.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 3u);
    PALETTEENTRY got[3]{};
    // Asking for 5 entries from index 1 is cut to the 2 that exist.
    EXPECT_EQ(GetPaletteEntries(palette, 1, 5, got), 2u);
    EXPECT_EQ(got[0].peRed, 200);
    // (255, 10, 10) lies nearer to entry 1 (200, 0, 0) than to black.
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(255, 10, 10)), 1u);
    // Entries 0 and 2 are both black; the tie goes to index 0.
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(0, 0, 0)), 0u) << "lowest of equal entries";

    HDC dc = CreateCompatibleDC(nullptr);
    HPALETTE previous = SelectPalette(dc, palette, TRUE);
    EXPECT_EQ(previous, GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(RealizePalette(dc), 0u);
    EXPECT_EQ(SelectPalette(dc, previous, TRUE), palette);
    DeleteDC(dc);
    EXPECT_EQ(DeleteObject(palette), TRUE);
    EXPECT_EQ(GetNearestPaletteIndex(palette, 0), CLR_INVALID);
}

// The nearest entry is the lowest of those at the least squared distance, also when the same
// colours are asked again (they are remembered) and whatever the colour's top byte holds.
TEST(Palette, NearestIndexOverManyColoursAskedTwice)
{
    std::mt19937 random(7);
    auto byte = [&] { return static_cast<BYTE>(random() & 0xFF); };
    // Together with the built-in entry, this gives 256.
    std::vector<BYTE> block(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
    log->palVersion = 0x300;
    log->palNumEntries = 256;
    PALETTEENTRY *entries = &log->palPalEntry[0];
    for (int i = 0; i < 256; ++i)
        entries[i] = PALETTEENTRY{byte(), byte(), static_cast<BYTE>(i % 4 * 60), 0};
    HPALETTE palette = CreatePalette(log);
    ASSERT_NE(palette, nullptr);
    auto nearest = [&](COLORREF color) {
        UINT best = 0;
        // -1 means no candidate yet; the strict < keeps the lowest index on a tie.
        int bestDistance = -1;
        for (UINT i = 0; i < 256; ++i) {
            const int r = entries[i].peRed - GetRValue(color);
            const int g = entries[i].peGreen - GetGValue(color);
            const int b = entries[i].peBlue - GetBValue(color);
            const int d = r * r + g * g + b * b;
            if (bestDistance < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        return best;
    };
    std::vector<COLORREF> colours;
    for (int i = 0; i < 3000; ++i)
        colours.push_back(RGB(byte(), byte(), byte()));
    for (int pass = 0; pass < 2; ++pass) {
        for (COLORREF colour : colours) {
            // The second pass sets a top byte that must not change the answer.
            const COLORREF asked = pass == 0 ? colour : colour | 0x02000000;
            ASSERT_EQ(GetNearestPaletteIndex(palette, asked), nearest(colour))
                << "colour " << std::hex << asked << ", pass " << pass;
        }
    }
    DeleteObject(palette);
}

// The screen is true colour: no palette capability, and the fixed system palette holds the
// twenty static colours.
TEST(Palette, ScreenAndSystemPalette)
{
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    PALETTEENTRY entries[256]{};
    EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 256, entries), 256u);
    EXPECT_EQ(entries[9].peRed, 166);
    EXPECT_EQ(entries[9].peGreen, 202);
    EXPECT_EQ(entries[9].peBlue, 240);
    EXPECT_EQ(entries[246].peGreen, 251);
    // The middle entries of the system palette are zero.
    EXPECT_EQ(entries[128].peRed + entries[128].peGreen + entries[128].peBlue, 0);
    // Asking for 10 entries from index 250 is cut to the 6 that remain of 256.
    EXPECT_EQ(GetSystemPaletteEntries(dc, 250, 10, entries), 6u);
    DeleteDC(dc);
}

TEST(Objects, StockObjectsSurviveDeletion)
{
    HGDIOBJ brush = GetStockObject(WHITE_BRUSH);
    // Deleting a stock object reports success, but the object remains valid.
    EXPECT_EQ(DeleteObject(brush), TRUE);
    EXPECT_EQ(GetObjectType(brush), OBJ_BRUSH);
    EXPECT_EQ(GetStockObject(99), nullptr);
    EXPECT_EQ(DeleteDC(nullptr), FALSE);
}

} // namespace
