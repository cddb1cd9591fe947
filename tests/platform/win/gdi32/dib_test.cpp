#include "tests/platform/win/gdi32/gdisurface.h"

#include "platform/win/gdi32/bitblt.h"
#include "platform/win/kernel32/lasterror.h"

#include <gtest/gtest.h>

#include <string>

#include <cstring>
#include <random>

namespace {

// Windows: a DIB section's rows are padded to 4 bytes, it starts zero-filled, and a positive
// height stores the bottom row first.
TEST(DIBSection, RowsArePaddedAndStoredBottomUp)
{
    struct Case
    {
        int width;
        int bitsPerPixel;
        int pitch;
    };
    for (const Case c :
         {Case{5, 8, 8}, Case{4, 8, 4}, Case{5, 24, 16}, Case{1, 24, 4}, Case{3, 32, 12}}) {
        GdiSurface s(c.width, 3, c.bitsPerPixel);
        ASSERT_NE(s.bitmap, nullptr);
        EXPECT_EQ(s.pitch(), c.pitch) << c.width << " x " << c.bitsPerPixel;
        const auto *bytes = static_cast<const BYTE *>(s.bits);
        EXPECT_TRUE(std::all_of(bytes, bytes + c.pitch * 3, [](BYTE b) { return b == 0; }));
    }

    GdiSurface s(2, 2, 24);
    SetPixel(s.dc, 0, 0, RGB(255, 0, 0));
    const BYTE *topLeft = s.at(0, 0, 3);
    EXPECT_EQ(topLeft, static_cast<BYTE *>(s.bits) + s.pitch()) << "top row is stored last";
    EXPECT_EQ(topLeft[0], 0x00); // blue
    EXPECT_EQ(topLeft[1], 0x00); // green
    EXPECT_EQ(topLeft[2], 0xFF); // red
}

// Windows: CreateDIBSection refuses what it cannot make and gives no bits then.
TEST(DIBSection, RefusesUnsupportedLayouts)
{
    GdiSurface good(4, 4, 8);
    std::vector<BYTE> info = good.info;
    auto *bmi = reinterpret_cast<BITMAPINFO *>(info.data());
    void *bits = &info;

    bmi->bmiHeader.biBitCount = 16;
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    bmi->bmiHeader.biBitCount = 8;
    EXPECT_EQ(CreateDIBSection(nullptr, bmi, DIB_PAL_COLORS, &bits, nullptr, 0), nullptr);
    bmi->bmiHeader.biWidth = 0;
    EXPECT_EQ(CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

// Windows: a bitmap is selected into one memory DC at a time and cannot be deleted while it is.
TEST(DIBSection, BelongsToOneDCAtATime)
{
    GdiSurface s(4, 4, 24);
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, s.bitmap), nullptr);
    EXPECT_EQ(DeleteObject(s.bitmap), FALSE);

    SelectObject(s.dc, s.previous);
    EXPECT_NE(SelectObject(other, s.bitmap), nullptr);
    EXPECT_EQ(DeleteDC(other), TRUE);
    EXPECT_NE(SelectObject(s.dc, s.bitmap), nullptr) << "DeleteDC releases its bitmap";
}

TEST(DIBSection, GetObjectDescribesTheSection)
{
    GdiSurface s(5, 7, 8);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectA(s.bitmap, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmWidth, 5);
    EXPECT_EQ(ds.dsBm.bmHeight, 7);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
    EXPECT_EQ(ds.dsBm.bmBits, s.bits);
    EXPECT_EQ(ds.dsBmih.biHeight, 7);
    EXPECT_EQ(ds.dsBmih.biSizeImage, 8u * 7u);
    EXPECT_EQ(GetObjectType(s.bitmap), OBJ_BITMAP);
    EXPECT_EQ(GetObjectType(s.dc), OBJ_MEMDC);
}

// StretchDIBits counts a bottom-up source's rows from its bottom edge and samples the nearest
// source pixel (COLORONCOLOR).
TEST(StretchDIBits, DoublesAndTranslatesColours)
{
    // A 2 x 2 8-bit source: top row red, green; bottom row blue, white (stored bottom row first).
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 4 * sizeof(RGBQUAD));
    auto *bmi = reinterpret_cast<BITMAPINFO *>(info.data());
    bmi->bmiHeader = BITMAPINFOHEADER{40, 2, 2, 1, 8, BI_RGB, 0, 0, 0, 4, 0};
    bmi->bmiColors[0] = RGBQUAD{0, 0, 255, 0};
    (&bmi->bmiColors[0])[1] = RGBQUAD{0, 255, 0, 0};
    (&bmi->bmiColors[0])[2] = RGBQUAD{255, 0, 0, 0};
    (&bmi->bmiColors[0])[3] = RGBQUAD{255, 255, 255, 0};
    const BYTE source[8] = {2, 3, 0, 0, 0, 1, 0, 0};

    GdiSurface s(5, 5, 24);
    SetStretchBltMode(s.dc, COLORONCOLOR);
    EXPECT_EQ(StretchDIBits(s.dc, 0, 0, 4, 4, 0, 0, 2, 2, source, bmi, DIB_RGB_COLORS, SRCCOPY), 2);
    const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255),
                   white = RGB(255, 255, 255);
    const COLORREF expected[4][4] = {{red, red, green, green},
                                     {red, red, green, green},
                                     {blue, blue, white, white},
                                     {blue, blue, white, white}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetPixel(s.dc, x, y), expected[y][x]) << x << ", " << y;
    EXPECT_EQ(GetPixel(s.dc, 4, 4), RGB(0, 0, 0)) << "outside the target nothing is written";

    // Source row 0 of a bottom-up DIB is its bottom row: blue and white.
    GdiSurface row(2, 1, 24);
    StretchDIBits(row.dc, 0, 0, 2, 1, 0, 0, 2, 1, source, bmi, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(GetPixel(row.dc, 0, 0), blue);
    EXPECT_EQ(GetPixel(row.dc, 1, 0), white);
}

// Onto a 32-bit surface (a window's backing) an 8- or 24-bit picture lands as it lands on a
// 24-bit one, each pixel opaque, stretched or not and clipped at the edges.
TEST(StretchDIBits, OntoThirtyTwoBitsAsOntoTwentyFour)
{
    std::mt19937 random(3);
    for (int sourceBits : {8, 24}) {
        const int width = 5, height = 4;
        const int pitch = (width * sourceBits / 8 + 3) / 4 * 4;
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto *bmi = reinterpret_cast<BITMAPINFO *>(info.data());
        bmi->bmiHeader = BITMAPINFOHEADER{40,     width, height, 1, static_cast<WORD>(sourceBits),
                                          BI_RGB, 0,     0,      0, sourceBits == 8 ? 256u : 0u,
                                          0};
        for (int i = 0; i < 256; ++i)
            (&bmi->bmiColors[0])[i] =
                RGBQUAD{static_cast<BYTE>(random()), static_cast<BYTE>(random()),
                        static_cast<BYTE>(random()), 0};
        std::vector<BYTE> source(static_cast<std::size_t>(pitch * height));
        for (BYTE &b : source)
            b = static_cast<BYTE>(random());
        struct Target
        {
            int x, y, width, height;
        };
        for (const Target &t : {Target{0, 0, 5, 4}, Target{-3, 2, 13, 9}, Target{4, -1, 3, 7}}) {
            SCOPED_TRACE(testing::Message() << sourceBits << " bits onto " << t.width << " x "
                                            << t.height << " at " << t.x << ", " << t.y);
            GdiSurface wide(12, 10, 32), reference(12, 10, 24);
            for (HDC dc : {wide.dc, reference.dc})
                EXPECT_EQ(StretchDIBits(dc, t.x, t.y, t.width, t.height, 0, 0, width, height,
                                        source.data(), bmi, DIB_RGB_COLORS, SRCCOPY),
                          height);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x)
                    ASSERT_EQ(GetPixel(wide.dc, x, y), GetPixel(reference.dc, x, y))
                        << x << ", " << y;
            const auto *words = static_cast<const std::uint32_t *>(wide.bits);
            const std::uint32_t inside = words[static_cast<std::size_t>(9 - std::max(t.y, 0)) * 12 +
                                               static_cast<std::size_t>(std::max(t.x, 0))];
            EXPECT_EQ(inside >> 24, 0xFFu) << "opaque";
        }
    }
}

// BitBlt maps an 8-bit source through its colour table and clips to both surfaces.
TEST(BitBlt, CopiesBetweenDepthsWithClipping)
{
    GdiSurface source(3, 2, 8, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{0, 0, 255, 0}});
    std::memset(source.bits, 1, static_cast<std::size_t>(source.pitch()) * 2);
    GdiSurface target(4, 4, 24);

    EXPECT_EQ(BitBlt(target.dc, 2, 3, 3, 2, source.dc, 0, 0, SRCCOPY), TRUE);
    EXPECT_EQ(target.picture(RGB(0, 0, 0)),
              (std::vector<std::string>{"....", "....", "....", "..##"}));
    EXPECT_EQ(GetPixel(target.dc, 2, 3), RGB(255, 0, 0));

    // A source block partly outside its bitmap copies only what exists.
    GdiSurface other(4, 4, 24);
    BitBlt(other.dc, 0, 0, 4, 4, source.dc, 1, 1, SRCCOPY);
    EXPECT_EQ(other.picture(RGB(0, 0, 0)),
              (std::vector<std::string>{"##..", "....", "....", "...."}));
    EXPECT_EQ(BitBlt(other.dc, 0, 0, 1, 1, source.dc, 0, 0, SRCINVERT), FALSE);
}

// PatBlt: BLACKNESS writes value 0, WHITENESS all ones, PATCOPY the brush's nearest colour.
TEST(PatBlt, FillsWithBrushOrConstant)
{
    GdiSurface s(4, 2, 8, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{0, 0, 200, 0}, RGBQUAD{255, 255, 255, 0}});
    std::memset(s.bits, 7, static_cast<std::size_t>(s.pitch()) * 2);
    EXPECT_EQ(PatBlt(s.dc, 0, 0, 4, 2, BLACKNESS), TRUE);
    EXPECT_EQ(*s.at(3, 1, 1), 0);
    HBRUSH brush = CreateSolidBrush(RGB(250, 0, 0));
    HGDIOBJ old = SelectObject(s.dc, brush);
    PatBlt(s.dc, 1, 0, 2, 1, PATCOPY);
    EXPECT_EQ(*s.at(1, 0, 1), 1) << "nearest table entry to the brush colour";
    EXPECT_EQ(*s.at(3, 0, 1), 0);
    PatBlt(s.dc, 3, 1, -1, -1, WHITENESS);
    EXPECT_EQ(*s.at(2, 0, 1), 0xFF) << "negative extents reach left and up";
    SelectObject(s.dc, old);
    DeleteObject(brush);
    EXPECT_EQ(PatBlt(s.dc, 0, 0, 1, 1, SRCCOPY), FALSE);
}

// A fill of 24 or 32 bits writes every pixel of its area, whatever its width, and nothing
// beside it; colours of equal and of different bytes alike.
TEST(PatBlt, FillsEveryPixelOfAnyWidth)
{
    for (const int depth : {24, 32})
        for (const COLORREF colour : {RGB(0, 0, 0), RGB(128, 128, 128), RGB(10, 200, 30)})
            for (const int width : {1, 2, 3, 5, 37}) {
                SCOPED_TRACE(std::to_string(depth) + " bits, width " + std::to_string(width) +
                             ", colour " + std::to_string(colour));
                GdiSurface s(40, 4, depth);
                PatBlt(s.dc, 0, 0, 40, 4, WHITENESS);
                HBRUSH brush = CreateSolidBrush(colour);
                HGDIOBJ old = SelectObject(s.dc, brush);
                PatBlt(s.dc, 2, 1, width, 2, PATCOPY);
                SelectObject(s.dc, old);
                DeleteObject(brush);
                int wrong = 0;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 40; ++x) {
                        const bool inside = x >= 2 && x < 2 + width && y >= 1 && y < 3;
                        wrong += GetPixel(s.dc, x, y) != (inside ? colour : RGB(255, 255, 255));
                    }
                EXPECT_EQ(wrong, 0);
                if (depth == 32) {
                    EXPECT_EQ(s.at(2 + width - 1, 2, 4)[3], 0xFF);
                }
            }
}

} // namespace

namespace {

// Windows: GetDIBits with a depth of 0 describes the bitmap; with a depth it copies the rows in
// the DIB order that the header's height asks for.
TEST(GetDIBits, CopiesRowsInTheAskedOrder)
{
    GdiSurface s(3, 2, 24);
    SetPixel(s.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(s.dc, 2, 1, RGB(0, 0, 255));
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    ASSERT_NE(GetDIBits(dc, s.bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(info.bmiHeader.biWidth, 3);
    EXPECT_EQ(info.bmiHeader.biHeight, 2);
    EXPECT_EQ(info.bmiHeader.biBitCount, 24);

    info.bmiHeader.biBitCount = 32;
    std::vector<BYTE> rows(3 * 4 * 2);
    EXPECT_EQ(GetDIBits(dc, s.bitmap, 0, 2, rows.data(), &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(rows[12 + 2], 0xFF) << "red, top row, stored last";
    EXPECT_EQ(rows[8 + 0], 0xFF) << "blue, bottom row, stored first";

    info.bmiHeader.biBitCount = 8;
    EXPECT_EQ(GetDIBits(dc, s.bitmap, 0, 2, rows.data(), &info, DIB_RGB_COLORS), 0)
        << "a 24-bit bitmap has no colour table to give";
    DeleteDC(dc);
}

} // namespace
