/*
 * Tests TMMDIBCanvas, a drawing surface backed by a DIB. BeginDraw takes the global DrawLock,
 * builds any pending DIB and publishes its geometry, clip and bits in DrawGlobals, where the pixel
 * primitives read them. EndDraw clears the geometry and gives the lock back. Size and depth
 * changes only mark a rebuild, and a rebuild is refused while drawing. Colours turn into pixel
 * values through the surface's palette at 8 bits and pass straight through at 24 bits. The tests
 * also cover CopyToDC placement, failed DIB creation and stretched or tiled background pictures.
 */
#include "controls/MMDIBCv.h"

#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/gdi32/palette.h"
#include "platform/win/user32/windowdc.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

// Whether another thread could take the drawing lock now.
bool DrawLockFree()
{
    // The probe runs on its own thread because a critical section can be entered again by the
    // thread that owns it, so a try from the test thread would always succeed; get() waits for the
    // answer.
    return std::async(std::launch::async,
                      [] {
                          if (!TryEnterCriticalSection(&DrawLock))
                              return false;
                          // Leaves the lock as it found it, so the probe itself never holds it.
                          LeaveCriticalSection(&DrawLock);
                          return true;
                      })
        .get();
}

std::uint8_t *Pixel8(TMMDIBCanvas &s, int x, int y)
{
    // Each row of an 8-bit DIB is padded to a multiple of four bytes: a width of 5 gives (5 + 3) &
    // ~3 = 8.
    const int pitch = (s.Width() + 3) & ~3;
    // The DIB is stored bottom-up, so line y sits Height - 1 - y rows from the start: in a 4-high
    // surface y = 3 is the first stored row.
    return s.Bits() + (s.Height() - 1 - y) * pitch + x;
}

TEST(MMDIBCanvas, NewSurfaceIsOneBlackPixelWithAnEmptyClip)
{
    TMMDIBCanvas s(nullptr);
    EXPECT_EQ(s.Width(), 1);
    EXPECT_EQ(s.Height(), 1);
    EXPECT_EQ(s.BitsPerPixel(), 8);
    EXPECT_FALSE(s.Drawing());
    // The size stays 1 x 1, as in a new surface, so no rebuild is pending and BeginDraw keeps the
    // empty clip.
    s.SetBounds(5, 5, 1, 1);
    s.BeginDraw();
    EXPECT_EQ(DrawGlobals.ClipRect.right, 0) << "1 x 1 counts as no change";
    s.SetDrawColor(clWhite);
    s.PutPixel(0, 0, 255);
    EXPECT_EQ(*s.Bits(), 0) << "the empty clip rectangle stops the primitives";
    s.FillAll();
    EXPECT_EQ(*s.Bits(), 255) << "FillAll ignores it";
    s.EndDraw();
}

// BeginDraw publishes the surface under the drawing lock; EndDraw clears the geometry and keeps
// the depth, clip and drawing value.
TEST(MMDIBCanvas, BeginAndEndDrawPublishTheSurface)
{
    TMMDIBCanvas s(nullptr);
    s.SetBounds(0, 0, 5, 3);
    EXPECT_TRUE(s.NeedsRebuild());
    s.BeginDraw();
    EXPECT_FALSE(DrawLockFree());
    EXPECT_TRUE(s.Drawing());
    EXPECT_EQ(DrawGlobals.Bits, s.Bits());
    // Pitch 8 is the 5-pixel row padded to four bytes; RowStep is negative because the next line
    // down lies one pitch lower in a bottom-up buffer.
    EXPECT_EQ(DrawGlobals.Pitch, 8);
    EXPECT_EQ(DrawGlobals.RowStep, -8);
    EXPECT_EQ(DrawGlobals.BytesPerPixel, 1);
    EXPECT_EQ(DrawGlobals.ClipRect.right, 5);
    EXPECT_EQ(DrawGlobals.ClipRect.bottom, 3);
    s.SetDrawColor(clYellow);
    s.EndDraw();
    EXPECT_TRUE(DrawLockFree());
    EXPECT_EQ(DrawGlobals.Bits, nullptr);
    EXPECT_EQ(DrawGlobals.Width, 0);
    EXPECT_EQ(DrawGlobals.Height, 0);
    EXPECT_EQ(DrawGlobals.Pitch, 0);
    EXPECT_EQ(DrawGlobals.BitsPerPixel, 8);
    EXPECT_EQ(DrawGlobals.BytesPerPixel, 1);
    EXPECT_EQ(DrawGlobals.RowStep, -8);
    EXPECT_EQ(DrawGlobals.ClipRect.right, 5);
    // Yellow is palette index 251, repeated in each of the four bytes.
    EXPECT_EQ(DrawGlobals.PixelValue, 251u * 0x01010101u);
    // This EndDraw has no BeginDraw to match.
    s.EndDraw();
    EXPECT_TRUE(DrawLockFree()) << "an unmatched EndDraw gives back nothing";
}

// Only a new size rebuilds, and a rebuilt surface starts black.
TEST(MMDIBCanvas, SizeChangesRebuildLazily)
{
    TMMDIBCanvas s(nullptr);
    s.SetBounds(0, 0, 4, 4);
    s.BeginDraw();
    s.SetDrawColor(clWhite);
    s.FillAll();
    s.EndDraw();
    // Only the position changes, so NeedsRebuild stays false.
    s.SetBounds(9, 9, 4, 4);
    EXPECT_FALSE(s.NeedsRebuild());
    s.BeginDraw();
    EXPECT_EQ(*Pixel8(s, 3, 3), 255) << "same size: content kept";
    s.EndDraw();
    // Two changes before the next BeginDraw lead to a single rebuild, at the last size (4 x 5).
    s.SetBounds(0, 0, 6, 4);
    s.SetBounds(0, 0, 4, 5);
    EXPECT_TRUE(s.NeedsRebuild());
    s.BeginDraw();
    EXPECT_EQ(*Pixel8(s, 3, 3), 0);
    EXPECT_EQ(DrawGlobals.Height, 5);
    s.EndDraw();
}

TEST(MMDIBCanvas, BitDepths)
{
    TMMDIBCanvas s(nullptr);
    s.SetBounds(0, 0, 2, 2);
    s.BeginDraw();
    s.SetDrawColor(clWhite);
    s.FillAll();
    s.EndDraw();
    s.SetBitsPerPixel(8);
    EXPECT_EQ(*s.Bits(), 255) << "the same depth does not rebuild";
    try {
        s.SetBitsPerPixel(16);
        FAIL();
    } catch (const EMMDIBError &e) {
        EXPECT_STREQ(e.what(), "Bitlength not supported yet");
    }
    EXPECT_EQ(s.BitsPerPixel(), 8);
    // Outside drawing a new depth rebuilds at once, so Bits() already points to a new, zeroed
    // buffer.
    s.SetBitsPerPixel(24);
    EXPECT_EQ(s.BitsPerPixel(), 24);
    EXPECT_EQ(s.Bits()[0], 0) << "a new depth rebuilds, black";
    s.BeginDraw();
    // Two pixels at three bytes each are 6 bytes, padded to 8.
    EXPECT_EQ(DrawGlobals.Pitch, 8);
    EXPECT_EQ(DrawGlobals.BytesPerPixel, 3);
    s.EndDraw();
}

// On an 8-bit surface without a picture only the twenty static colours can be had.
TEST(MMDIBCanvas, ColoursToPixelValues)
{
    TMMDIBCanvas s(nullptr);
    struct Case
    {
        TColor color;
        std::uint32_t index;
    };
    // The last case, a colour close to black, snaps to index 0.
    for (const Case c :
         {Case{clSkyBlue, 9}, Case{clYellow, 251}, Case{clWhite, 255}, Case{clBlack, 0},
          Case{clRed, 249}, Case{clMaroon, 1}, Case{clMoneyGreen, 8}, Case{0x101010, 0}}) {
        EXPECT_EQ(s.ColorToPixel(c.color), c.index) << std::hex << c.color;
        s.SetDrawColor(c.color);
        EXPECT_EQ(DrawGlobals.PixelValue, c.index * 0x01010101u) << std::hex << c.color;
    }
    // At 8 bits only the low byte of the value counts: 0x34 fills each byte.
    s.SetDrawPixel(0x1234);
    EXPECT_EQ(DrawGlobals.PixelValue, 0x34343434u);

    s.SetBitsPerPixel(24);
    // At 24 bits a plain colour is its own pixel value.
    EXPECT_EQ(s.ColorToPixel(clSkyBlue), static_cast<std::uint32_t>(clSkyBlue));
    s.SetDrawColor(clBtnFace);
    // The system colour clBtnFace is resolved to an RGB value before use.
    EXPECT_EQ(DrawGlobals.PixelValue, RGB(240, 240, 240));
    s.SetDrawPixel(0x00112233);
    EXPECT_EQ(DrawGlobals.PixelValue, 0x00112233u);
}

// The canvas's own drawing and the primitives write the same pixels.
TEST(MMDIBCanvas, CanvasDrawingLandsInTheSameBits)
{
    TMMDIBCanvas s(nullptr);
    s.SetBounds(0, 0, 6, 4);
    s.Brush()->SetColor(clYellow);
    // The canvas draws outside BeginDraw. The rectangle's right edge is exclusive, so (3, 1) stays
    // black.
    s.FillRect(Rect(1, 1, 3, 2));
    s.BeginDraw();
    EXPECT_EQ(s.GetPixel(1, 1), 251);
    EXPECT_EQ(s.GetPixel(3, 1), 0);
    s.SetDrawColor(clRed);
    // The line at y 3 covers x 5, which the DC read below checks.
    s.DrawHLine(0, 6, 3);
    s.EndDraw();
    EXPECT_EQ(::GetPixel(s.Handle(), 5, 3), RGB(255, 0, 0));
}

// CopyToDC takes Dest.right and Dest.bottom as the block's width and height.
TEST(MMDIBCanvas, CopyToDCPlacesABlock)
{
    TMMDIBCanvas s(nullptr);
    s.SetBitsPerPixel(24);
    s.SetBounds(0, 0, 300, 300);
    s.BeginDraw();
    s.SetDrawColor(clAqua);
    s.FillAll();
    s.PutPixel(0, 0, 0x0000FF);
    s.EndDraw();

    TBitmap target;
    target.SetSize(310, 310);
    HDC dc = target.Canvas()->Handle();
    // The block is 299 x 299 and starts at (1, 1), so it ends at 299 and leaves (300, 300)
    // untouched.
    s.CopyToDC(dc, Rect(1, 1, 299, 299), 0, 0);
    EXPECT_EQ(::GetPixel(dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(::GetPixel(dc, 1, 1), RGB(255, 0, 0)) << "red (0, 0) lands at the block's corner";
    EXPECT_EQ(::GetPixel(dc, 299, 299), RGB(0, 255, 255));
    EXPECT_EQ(::GetPixel(dc, 300, 300), RGB(0, 0, 0));
    // A null DC must not raise.
    s.CopyToDC(nullptr, Rect(0, 0, 10, 10), 0, 0);

    // Palette realisation is switched on outside drawing. Lime still arrives as lime.
    s.SetPaletteRealize(true);
    s.BeginDraw();
    s.SetDrawColor(clLime);
    s.FillAll();
    s.EndDraw();
    s.CopyToDC(dc, Rect(0, 0, 2, 2), 0, 0);
    EXPECT_EQ(::GetPixel(dc, 1, 1), RGB(0, 255, 0));
}

// Owner reports the class name TMMLevel, which the canvas puts in front of its error message.
class Owner : public TObject
{
public:
    static TClass StaticClass()
    {
        static const TClassInfo info = TClassBuilder<Owner, void>("TMMLevel").Build();
        return &info;
    }
    TClass ClassType() const override { return StaticClass(); }
};

// A rebuild while drawing is refused with the owner's class name, and leaves the DIB and its
// depth as they were.
TEST(MMDIBCanvas, RebuildWhileDrawingIsRefused)
{
    Owner owner;
    TMMDIBCanvas s(&owner);
    s.SetBounds(0, 0, 4, 4);
    s.BeginDraw();
    // While drawing, a new size only marks a rebuild. The CopyToDC below attempts that rebuild and
    // is refused.
    s.SetBounds(0, 0, 8, 8);
    HDC screen = GetDC(nullptr);
    try {
        s.CopyToDC(screen, Rect(0, 0, 4, 4), 0, 0);
        ADD_FAILURE() << "CopyToDC rebuilt while drawing";
    } catch (const EMMDIBError &e) {
        EXPECT_STREQ(e.what(), "TMMLevel: Attempt to create new DIB while initialized for drawing");
    }
    ReleaseDC(nullptr, screen);
    EXPECT_THROW(s.SetBitsPerPixel(24), EMMDIBError);
    EXPECT_EQ(s.BitsPerPixel(), 8) << "the depth stays that of the DIB";
    EXPECT_THROW(s.SetPaletteRealize(true), EMMDIBError);
    EXPECT_FALSE(s.PaletteRealize());
    s.EndDraw();
    // After EndDraw the pending 8 x 8 rebuild is done by the next BeginDraw.
    s.BeginDraw();
    EXPECT_EQ(DrawGlobals.Width, 8);
    s.EndDraw();
}

// A DIB that cannot be made is reported, the lock is given back, and the surface keeps the
// depth of the DIB it last had; a size that fits again brings it back.
TEST(MMDIBCanvas, ADIBThatCannotBeMadeIsReported)
{
    TMMDIBCanvas s(nullptr);
    // At 8 bits this is 1,600,000,000 bytes, which the test expects DIB creation to refuse.
    s.SetBounds(0, 0, 40000, 40000);
    EXPECT_THROW(s.BeginDraw(), EMMDIBError);
    EXPECT_TRUE(DrawLockFree());
    EXPECT_FALSE(s.Drawing());
    // A new depth would rebuild at once, fails the same way and leaves the depth at 8.
    EXPECT_THROW(s.SetBitsPerPixel(24), EMMDIBError);
    EXPECT_EQ(s.BitsPerPixel(), 8);
    s.SetBounds(0, 0, 3, 3);
    s.BeginDraw();
    EXPECT_NE(DrawGlobals.Bits, nullptr);
    EXPECT_EQ(DrawGlobals.BitsPerPixel, 8);
    s.EndDraw();
}

// A surface shrunk below nothing draws nothing, FillAll included.
TEST(MMDIBCanvas, NegativeSizeDrawsNothing)
{
    TMMDIBCanvas s(nullptr);
    // A negative width is published as width 0, so every primitive below must draw nothing and not
    // fault.
    s.SetBounds(0, 0, -5, 10);
    s.BeginDraw();
    s.SetDrawColor(clWhite);
    s.FillAll();
    s.DIBFillRect(Rect(-10, 0, 10, 10));
    s.DIBLine(-3, 0, 3, 9);
    EXPECT_EQ(DrawGlobals.Width, 0);
    s.EndDraw();
}

TEST(MMDIBCanvas, BackgroundPictureStretchedOrTiled)
{
    TBitmap picture;
    picture.SetSize(2, 1);
    picture.Canvas()->Brush()->SetColor(clRed);
    picture.Canvas()->FillRect(Rect(0, 0, 1, 1));
    picture.Canvas()->Brush()->SetColor(clLime);
    picture.Canvas()->FillRect(Rect(1, 0, 2, 1));

    TMMDIBCanvas s(nullptr);
    s.SetBitsPerPixel(24);
    s.SetBounds(0, 0, 5, 2);
    s.SetBackGroundBitmap(&picture);
    ASSERT_NE(s.BackGroundBits(), nullptr);
    s.BeginDraw();
    // The 2 x 1 picture is stretched over 5 x 2. Pixel values read back in RGB() order, so red is
    // 0x0000FF and lime 0x00FF00.
    s.CopyBits(s.BackGroundBits(), 0, 0, 5, 2, 0, 0);
    EXPECT_EQ(s.GetPixel(0, 1), 0x0000FF);
    EXPECT_EQ(s.GetPixel(1, 0), 0x0000FF);
    EXPECT_EQ(s.GetPixel(3, 0), 0x00FF00);
    EXPECT_EQ(s.GetPixel(4, 1), 0x00FF00);
    s.EndDraw();

    s.SetStretchBackGround(false);
    s.BeginDraw();
    s.CopyBits(s.BackGroundBits(), 0, 0, 5, 2, 0, 0);
    // Tiling repeats the two-pixel picture along each row: red, lime, red, lime, red.
    const std::int32_t tiled[5] = {0x0000FF, 0x00FF00, 0x0000FF, 0x00FF00, 0x0000FF};
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(s.GetPixel(x, y), tiled[x]) << x << ", " << y;
    s.EndDraw();

    s.SetBackGroundBitmap(nullptr);
    EXPECT_EQ(s.BackGroundBits(), nullptr);
}

// A picture with a palette lends its entries 10..244 to the surface's palette.
TEST(MMDIBCanvas, PicturePaletteFillsTheMiddleEntries)
{
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf8bit);
    picture.SetSize(1, 1);
    // LOGPALETTE already holds one entry, so 255 more make room for 256.
    std::vector<BYTE> block(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
    log->palVersion = 0x300;
    log->palNumEntries = 256;
    for (int i = 0; i < 256; ++i)
        log->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i), 17, 99, 0};
    picture.SetPalette(CreatePalette(log));

    TMMDIBCanvas s(nullptr);
    s.SetBackGroundBitmap(&picture);
    PALETTEENTRY entries[256]{};
    GetPaletteEntries(s.Palette(), 0, 256, entries);
    EXPECT_EQ(entries[9].peRed, 166) << "static";
    EXPECT_EQ(entries[10].peRed, 10);
    EXPECT_EQ(entries[244].peRed, 244);
    EXPECT_EQ(entries[244].peBlue, 99);
    EXPECT_EQ(entries[245].peBlue, 0) << "245 stays black";
    // This colour matches entry 100 of the picture exactly.
    EXPECT_EQ(s.ColorToPixel(RGB(100, 17, 99)), 100u);
}

} // namespace
