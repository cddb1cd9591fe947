/*
 * Checks the graphics layer: colour constants and names, font size against height, a canvas
 * drawing on a bitmap's device context, the Frame3D helper, bitmap resizing and copying, 8-bit
 * palettes with their device-independent form, and pictures. Two helpers read results back.
 * PixelOf asks GDI for one pixel through the bitmap canvas's handle, and Picture turns a whole
 * bitmap into rows of letters so a drawing compares as text. Pixels that no call has drawn read
 * back as black, and several expectations depend on that.
 */
#include "platform/classlib/graphics.h"

#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/gdi32/palette.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

COLORREF PixelOf(TBitmap &bitmap, int x, int y)
{
    return GetPixel(bitmap.Canvas()->Handle(), x, y);
}

// One row of characters per pixel row: '.' for the background, the key's letter for a colour.
std::vector<std::string> Picture(TBitmap &bitmap, const std::vector<std::pair<char, COLORREF>> &key)
{
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        for (int x = 0; x < bitmap.Width(); ++x) {
            const COLORREF c = PixelOf(bitmap, x, y);
            // A colour missing from the key shows as '?'. The loop does not stop at a match, so if
            // two letters share a colour, the later one wins.
            char ch = '?';
            for (const auto &[letter, color] : key)
                if (color == c)
                    ch = letter;
            row += ch;
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(Graphics, ColorsAndTheirNames)
{
    EXPECT_EQ(ColorToRGB(clRed), RGB(255, 0, 0));
    EXPECT_EQ(ColorToRGB(clSkyBlue), RGB(166, 202, 240));
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
    EXPECT_EQ(ColorToRGB(clBtnShadow), RGB(160, 160, 160));
    EXPECT_EQ(ColorToRGB(clWindowFrame), RGB(100, 100, 100));

    std::int32_t color = 0;
    // The lookup ignores case, so "clbtnface" still finds clBtnFace.
    EXPECT_TRUE(IdentToColor("clbtnface", color));
    EXPECT_EQ(color, clBtnFace);
    std::string name;
    EXPECT_TRUE(ColorToIdent(clSilver, name));
    EXPECT_EQ(name, "clSilver");
    // A colour with no name, or a name with no colour, fails rather than making one up.
    EXPECT_FALSE(ColorToIdent(0x123456, name));
    EXPECT_FALSE(IdentToColor("clPink", color));
}

TEST(Graphics, FontSizeAndHeight)
{
    TFont font;
    EXPECT_EQ(font.Size(), 8);
    // Height is the negative pixel height. The numbers fit a ratio of 96 to 72 with rounding:
    // 8*96/72 = 10.67 gives -11, 7 gives 9.33 and so -9, and -16 goes back to 16*72/96 = 12.
    EXPECT_EQ(font.Height(), -11);
    font.SetSize(7);
    EXPECT_EQ(font.Height(), -9);
    font.SetHeight(-16);
    EXPECT_EQ(font.Size(), 12);
}

// The canvas draws with its pen, brush and font on the DC of a bitmap; every drawing call
// tells the bitmap's listener.
TEST(Graphics, CanvasDrawsOnABitmap)
{
    TBitmap bitmap;
    bitmap.SetSize(6, 5);
    int changes = 0;
    bitmap.OnChange = [&](TObject *) { ++changes; };
    TCanvas *canvas = bitmap.Canvas();
    canvas->Brush()->SetColor(clBlue);
    canvas->FillRect(Rect(0, 0, 6, 5));
    canvas->Pen()->SetColor(clYellow);
    canvas->Brush()->SetColor(clRed);
    canvas->Rectangle(1, 1, 5, 4);
    canvas->Pen()->SetColor(clWhite);
    canvas->MoveTo(0, 4);
    // The line stops short of its end point, so it covers x 0 to 3 and leaves the pen at 4.
    canvas->LineTo(4, 4);
    EXPECT_EQ(canvas->PenPos().x, 4);
    EXPECT_EQ(Picture(bitmap, {{'.', RGB(0, 0, 255)},
                               {'y', RGB(255, 255, 0)},
                               {'r', RGB(255, 0, 0)},
                               {'w', RGB(255, 255, 255)}}),
              (std::vector<std::string>{"......", ".yyyy.", ".yrry.", ".yyyy.", "wwww.."}));
    // FillRect, Rectangle and LineTo each notify once. MoveTo and the colour changes do not.
    EXPECT_EQ(changes, 3);
}

TEST(Graphics, TextOutMovesThePenAndFillsTheCellWithTheBrush)
{
    TBitmap bitmap;
    bitmap.SetSize(80, 20);
    TCanvas *canvas = bitmap.Canvas();
    canvas->Font()->SetName("Arial");
    canvas->Font()->SetColor(clWhite);
    canvas->Brush()->SetColor(clNavy);
    const TSize extent = canvas->TextExtent("0 dB");
    EXPECT_EQ(canvas->TextWidth("0 dB"), extent.cx);
    EXPECT_GT(canvas->TextHeight("0 dB"), 8);
    canvas->TextOut(2, 1, "0 dB");
    // TextOut moves the pen to the end of the text's cell.
    EXPECT_EQ(canvas->PenPos().x, 2 + extent.cx);
    EXPECT_EQ(PixelOf(bitmap, 2, 1), RGB(0, 0, 128)) << "the cell takes the brush colour";
    // The first pixel past the cell is still the bitmap's untouched black.
    EXPECT_EQ(PixelOf(bitmap, 2 + extent.cx, 1), RGB(0, 0, 0)) << "beyond the cell";

    canvas->Brush()->SetStyle(TBrushStyle::bsClear);
    canvas->TextOut(2 + extent.cx, 1, "x");
    // With a clear brush, the cell's background is not filled. The top-left pixel of "x" is
    // background, so it stays black.
    EXPECT_EQ(PixelOf(bitmap, 2 + extent.cx, 1), RGB(0, 0, 0)) << "a clear brush leaves it";
}

TEST(Graphics, CanvasWithoutHandleCannotDraw)
{
    TCanvas canvas;
    // With no device context behind it, a canvas throws instead of drawing.
    EXPECT_THROW(canvas.FillRect(Rect(0, 0, 1, 1)), EInvalidGraphicOperation);
}

// Frame3D: top and left edges in the first colour, bottom and right edges with their corners in
// the second; the rectangle shrinks by the width.
TEST(Graphics, Frame3DRings)
{
    TBitmap bitmap;
    bitmap.SetSize(7, 6);
    TRect r = Rect(0, 0, 7, 6);
    Frame3D(bitmap.Canvas(), r, clWhite, clGray, 2);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 5);
    // Each of the 2 rings takes one pixel off every side: (0,0,7,6) becomes (2,2,5,4).
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(Picture(bitmap, {{'.', 0}, {'L', RGB(255, 255, 255)}, {'S', RGB(128, 128, 128)}}),
              (std::vector<std::string>{"LLLLLLS", "LLLLLSS", "LL...SS", "LL...SS", "LSSSSSS",
                                        "SSSSSSS"}));
    TRect same = Rect(1, 1, 3, 3);
    Frame3D(bitmap.Canvas(), same, clWhite, clGray, 0);
    EXPECT_EQ(same.right, 3) << "width 0 draws nothing and keeps the rectangle";
}

TEST(Graphics, BitmapKeepsItsPictureWhenResizedAndCopied)
{
    TBitmap bitmap;
    bitmap.SetSize(3, 2);
    bitmap.Canvas()->Brush()->SetColor(clLime);
    bitmap.Canvas()->FillRect(Rect(0, 0, 3, 2));
    bitmap.SetSize(4, 3);
    EXPECT_EQ(PixelOf(bitmap, 2, 1), RGB(0, 255, 0));
    // Resizing keeps the old pixels at their places. The new column and row come up black.
    EXPECT_EQ(PixelOf(bitmap, 3, 2), RGB(0, 0, 0));

    TBitmap copy;
    copy.Assign(&bitmap);
    EXPECT_EQ(copy.Width(), 4);
    EXPECT_EQ(PixelOf(copy, 0, 0), RGB(0, 255, 0));
    copy.Assign(nullptr);
    // Assigning null empties the copy.
    EXPECT_TRUE(copy.Empty());
}

// An 8-bit bitmap's palette is its colour table; the device-independent form carries both.
TEST(Graphics, EightBitBitmapAndItsDIB)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    bitmap.SetSize(5, 2);
    ASSERT_NE(bitmap.Palette(), nullptr);
    PALETTEENTRY entry{};
    GetPaletteEntries(bitmap.Palette(), 249, 1, &entry);
    // Entry 249 is pure red in the default palette. Filling with clRed therefore stores index 249
    // in the bits below.
    EXPECT_EQ(entry.peRed, 255) << "the system palette by default";
    bitmap.Canvas()->Brush()->SetColor(clRed);
    bitmap.Canvas()->FillRect(Rect(0, 0, 5, 2));

    std::int32_t infoSize = 0, imageSize = 0;
    GetDIBSizes(bitmap.Handle(), infoSize, imageSize);
    // 40 bytes of header plus 256 colour entries of 4 bytes each.
    EXPECT_EQ(infoSize, 40 + 1024);
    // Each 5-byte row is padded to a multiple of 4, giving 8 bytes, times 2 rows.
    EXPECT_EQ(imageSize, 8 * 2);
    std::vector<BYTE> info(static_cast<std::size_t>(infoSize));
    std::vector<BYTE> bits(static_cast<std::size_t>(imageSize));
    ASSERT_TRUE(GetDIB(bitmap.Handle(), bitmap.Palette(), info.data(), bits.data()));
    const auto *bmi = reinterpret_cast<const BITMAPINFO *>(info.data());
    EXPECT_EQ(bmi->bmiHeader.biBitCount, 8);
    EXPECT_EQ(bits[0], 249);
    EXPECT_EQ(bmi->bmiColors[249].rgbRed, 255);

    TBitmap wide;
    wide.SetSize(5, 2);
    EXPECT_EQ(wide.Palette(), nullptr) << "24 bits: no palette";
    GetDIBSizes(wide.Handle(), infoSize, imageSize);
    EXPECT_EQ(infoSize, 40);
    // A 24-bit row is 5*3 = 15 bytes, padded to 16, times 2 rows. There is no colour table, so the
    // info is the header alone.
    EXPECT_EQ(imageSize, 16 * 2);
}

TEST(Graphics, PictureKinds)
{
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject *) { ++changes; };
    // Loading this file throws EInvalidGraphic.
    EXPECT_THROW(picture.LoadFromFile("background.png"), EInvalidGraphic);
    // Asking for the bitmap gives the picture a bitmap graphic. Sizing it passes its change on to
    // the picture's listener.
    TBitmap *bitmap = picture.Bitmap();
    bitmap->SetSize(3, 4);
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 4);
    EXPECT_GE(changes, 2);

    TPicture other;
    other.Assign(&picture);
    EXPECT_EQ(other.Height(), 4);
    // Assign copies the graphic, so the two pictures can change apart.
    EXPECT_NE(other.Graphic(), picture.Graphic()) << "a copy, not the same graphic";
    other.Assign(nullptr);
    EXPECT_EQ(other.Graphic(), nullptr);
}

} // namespace
