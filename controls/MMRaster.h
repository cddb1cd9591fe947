#pragma once

// The raster primitives of the DIB surfaces: pixels, lines, spans, rectangles, fills and block
// copies written straight into the memory of the surface that the last BeginDraw published in
// DrawGlobals. They never look at the object they are called on.

#include "platform/win/windef.h"

#include <cstdint>

// The one surface being drawn on, for the whole process: written by TMMDIBCanvas.BeginDraw,
// EndDraw, SetDrawColor and SetDrawPixel and by the pen operations here; guarded by DrawLock
// from BeginDraw to EndDraw.
struct TDrawGlobals
{
    std::uint8_t *Bits = nullptr;
    std::int32_t Pitch = 0;
    std::int32_t RowStep = 0;
    std::int32_t BitsPerPixel = 0;
    std::int32_t BytesPerPixel = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    RECT ClipRect{0, 0, 0, 0};
    POINT PenPos{0, 0};
    std::uint32_t PixelValue = 0;
};

extern TDrawGlobals DrawGlobals;

// The primitives, as static members so that a surface offers them as its own methods.
// Coordinates have (0, 0) at the top-left pixel and y downwards; spans and rectangles leave out
// their right and bottom ends. Everything is clipped to DrawGlobals.ClipRect except FillAll.
class TMMRaster
{
public:
    static void PutPixel(std::int32_t X, std::int32_t Y, std::uint32_t Pixel);
    static std::int32_t GetPixel(std::int32_t X, std::int32_t Y);

    static void DIBMoveTo(std::int32_t X, std::int32_t Y);
    static void DIBLineTo(std::int32_t X, std::int32_t Y);
    static void DIBLine(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2);
    static void DIBNotXorLine(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2);

    static void DrawHLine(std::int32_t X1, std::int32_t X2, std::int32_t Y);
    static void DrawHLineDashed(std::int32_t X1, std::int32_t X2, std::int32_t Y);
    static void DrawHLineDotted(std::int32_t X1, std::int32_t X2, std::int32_t Y,
                                std::int32_t Space);
    static void DrawVLine(std::int32_t X, std::int32_t Y1, std::int32_t Y2);
    static void DrawVLineDashed(std::int32_t X, std::int32_t Y1, std::int32_t Y2);
    static void DrawVLineDotted(std::int32_t X, std::int32_t Y1, std::int32_t Y2,
                                std::int32_t Space);
    static void DrawVLineXor(std::int32_t X, std::int32_t Y1, std::int32_t Y2);
    static void DrawVLineNotXor(std::int32_t X, std::int32_t Y1, std::int32_t Y2);
    static void CopyColumn(std::int32_t X, std::int32_t Y, const std::uint8_t *Src,
                           std::int32_t Count);

    static void DIBFrameRect(std::int32_t Left, std::int32_t Top, std::int32_t Right,
                             std::int32_t Bottom);
    static void DIBFillRect(const RECT &Rect);
    static void XorRect(const RECT &Rect);
    static void FillSpot(const RECT &Rect, bool Dotted);
    static void FillAll();
    static void CopyBits(const std::uint8_t *Src, std::int32_t DstX, std::int32_t DstY,
                         std::int32_t Width, std::int32_t Height, std::int32_t SrcX,
                         std::int32_t SrcY);
};
