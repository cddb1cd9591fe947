/*
 * Tests the DIB helpers: row padding, total block size, the static 256-entry log palette and the
 * info header that CreateDIBInfo builds for a depth, orientation and size. Each block returned is
 * freed with GlobalFreeMem.
 */
#include "controls/MMDIB.h"

#include "engine/MMUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(MMDIB, RowBytesAndTotalSize)
{
    struct Case
    {
        std::int32_t bits;
        std::int32_t bytes;
    };
    // Bits per row are rounded up to whole 4-byte words: 33 bits need 8 bytes, and 5 pixels at 24
    // bits are 120 bits, that is 15 bytes, padded to 16.
    for (const Case c : {Case{0, 0}, Case{1, 4}, Case{32, 4}, Case{33, 8}, Case{5 * 8, 8},
                         Case{5 * 24, 16}, Case{12 * 8, 12}})
        EXPECT_EQ(DIBRowBytes(c.bits), c.bytes) << c.bits;

    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biSizeImage = 100;
    h.biClrUsed = 256;
    // 256 colours at four bytes each add 1024 to the header and image.
    EXPECT_EQ(DIBTotalSize(h), 40u + 100u + 1024u);
}

TEST(MMDIB, StaticLogPaletteHoldsTheTwentyStaticColours)
{
    LOGPALETTE *palette = CreateStaticLogPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->palVersion, 0x300);
    EXPECT_EQ(palette->palNumEntries, 256);
    const PALETTEENTRY *e = palette->palPalEntry;
    struct Expected
    {
        int index;
        BYTE r, g, b;
    };
    for (const Expected x :
         {Expected{0, 0, 0, 0}, Expected{1, 128, 0, 0}, Expected{7, 192, 192, 192},
          Expected{8, 192, 220, 192}, Expected{9, 166, 202, 240}, Expected{10, 0, 0, 0},
          Expected{128, 0, 0, 0}, Expected{245, 0, 0, 0}, Expected{246, 255, 251, 240},
          Expected{247, 160, 160, 164}, Expected{251, 255, 255, 0}, Expected{255, 255, 255, 255}}) {
        EXPECT_EQ(e[x.index].peRed, x.r) << x.index;
        EXPECT_EQ(e[x.index].peGreen, x.g) << x.index;
        EXPECT_EQ(e[x.index].peBlue, x.b) << x.index;
        EXPECT_EQ(e[x.index].peFlags, 0) << x.index;
    }
    GlobalFreeMem(palette);
}

TEST(MMDIB, DIBInfoHeader)
{
    struct Case
    {
        std::int32_t bits, orientation, width, height;
        bool withBits;
        WORD bitCount;
        LONG headerWidth, headerHeight;
        DWORD sizeImage, colorsUsed;
    };
    // Depths 16 and 32 fall back to 24. Orientation -1 makes the height negative. Without bits the
    // image size stays 0. A zero width and a negative height both become 1. The image size is the
    // padded row times the height: at 8 bits a 5-wide row is 8 bytes, 8 × 3 = 24. Depths up to 8
    // use 2^bits colours.
    for (const Case c :
         {Case{8, 1, 5, 3, true, 8, 5, 3, 24, 256}, Case{24, 1, 5, 3, true, 24, 5, 3, 48, 0},
          Case{16, 1, 2, 2, false, 24, 2, 2, 0, 0}, Case{32, -1, 2, 2, true, 24, 2, -2, 16, 0},
          Case{4, 1, 3, 1, true, 4, 3, 1, 4, 16}, Case{8, 1, 0, -5, true, 8, 1, 1, 4, 256}}) {
        BITMAPINFO *info = CreateDIBInfo(c.bits, c.orientation, c.width, c.height, c.withBits);
        const BITMAPINFOHEADER &h = info->bmiHeader;
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biBitCount, c.bitCount) << c.bits;
        EXPECT_EQ(h.biWidth, c.headerWidth) << c.bits;
        EXPECT_EQ(h.biHeight, c.headerHeight) << c.bits;
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biCompression, BI_RGB);
        EXPECT_EQ(h.biSizeImage, c.sizeImage) << c.bits;
        EXPECT_EQ(h.biClrUsed, c.colorsUsed) << c.bits;
        EXPECT_EQ(h.biClrImportant, 0u);
        EXPECT_EQ(info->bmiColors[255].rgbRed, 0) << "the colour table starts zeroed";
        GlobalFreeMem(info);
    }
}

} // namespace
