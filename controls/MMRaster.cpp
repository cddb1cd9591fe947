#include "controls/MMRaster.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

TDrawGlobals DrawGlobals;

namespace {

using Int = std::int64_t;

TDrawGlobals &G()
{
    return DrawGlobals;
}

// Nothing is drawn without a published surface: after EndDraw the clip rectangle is still set
// but the bits are gone.
bool Drawable()
{
    return G().Bits != nullptr;
}

std::uint8_t *PixelAddress(Int X, Int Y)
{
    const TDrawGlobals &g = G();
    return g.Bits + static_cast<std::ptrdiff_t>(g.Height - 1 - Y) * g.Pitch +
           static_cast<std::ptrdiff_t>(X) * g.BytesPerPixel;
}

bool Inside(Int X, Int Y)
{
    const RECT &c = G().ClipRect;
    return X >= c.left && X < c.right && Y >= c.top && Y < c.bottom;
}

// A 24-bit value is stored as the bytes blue, green, red of a COLORREF.
void Store(std::uint8_t *P, std::uint32_t Value)
{
    if (G().BitsPerPixel == 8) {
        P[0] = static_cast<std::uint8_t>(Value);
        return;
    }
    P[0] = static_cast<std::uint8_t>(Value >> 16);
    P[1] = static_cast<std::uint8_t>(Value >> 8);
    P[2] = static_cast<std::uint8_t>(Value);
}

void StoreXor(std::uint8_t *P, std::uint32_t Value)
{
    if (G().BitsPerPixel == 8) {
        P[0] ^= static_cast<std::uint8_t>(Value);
        return;
    }
    P[0] ^= static_cast<std::uint8_t>(Value >> 16);
    P[1] ^= static_cast<std::uint8_t>(Value >> 8);
    P[2] ^= static_cast<std::uint8_t>(Value);
}

enum class Mix
{
    Copy,
    Xor,
    NotXor,
};

// Writes one pixel with a mix of PixelValue.
void Plot(std::uint8_t *P, Mix How)
{
    switch (How) {
    case Mix::Copy:
        Store(P, G().PixelValue);
        break;
    case Mix::Xor:
        StoreXor(P, G().PixelValue);
        break;
    case Mix::NotXor:
        StoreXor(P, ~G().PixelValue);
        break;
    }
}

// A run of Count pixels to the right; 8-bit runs are one fill of the four-fold value.
void Run(std::uint8_t *P, Int Count)
{
    if (Count <= 0)
        return;
    if (G().BitsPerPixel == 8) {
        std::memset(P, static_cast<std::uint8_t>(G().PixelValue), static_cast<std::size_t>(Count));
        return;
    }
    for (Int i = 0; i < Count; ++i, P += 3)
        Store(P, G().PixelValue);
}

// Clipping of a horizontal span X1..X2 at Y: ends ordered, then limited to the clip edges.
bool ClipHSpan(Int &X1, Int &X2, Int Y)
{
    const RECT &c = G().ClipRect;
    if (X1 > X2)
        std::swap(X1, X2);
    if (Y < c.top || Y >= c.bottom || X2 < c.left || X1 > c.right)
        return false;
    X1 = std::max<Int>(X1, c.left);
    X2 = std::min<Int>(X2, c.right);
    return true;
}

bool ClipVSpan(Int X, Int &Y1, Int &Y2)
{
    const RECT &c = G().ClipRect;
    if (Y1 > Y2)
        std::swap(Y1, Y2);
    if (X < c.left || X >= c.right || Y2 < c.top || Y1 > c.bottom)
        return false;
    Y1 = std::max<Int>(Y1, c.top);
    Y2 = std::min<Int>(Y2, c.bottom);
    return true;
}

// Clipping of a rectangle: both pairs ordered; rejected only when it lies wholly beside the
// clip rectangle, else intersected with it.
bool ClipRectangle(const RECT &R, Int &Left, Int &Top, Int &Right, Int &Bottom)
{
    const RECT &c = G().ClipRect;
    Left = std::min(R.left, R.right);
    Right = std::max(R.left, R.right);
    Top = std::min(R.top, R.bottom);
    Bottom = std::max(R.top, R.bottom);
    if (Right < c.left || Left >= c.right || Bottom < c.top || Top >= c.bottom)
        return false;
    Left = std::max<Int>(Left, c.left);
    Top = std::max<Int>(Top, c.top);
    Right = std::min<Int>(Right, c.right);
    Bottom = std::min<Int>(Bottom, c.bottom);
    return true;
}

// Differences of end points are 16-bit values: the wrap to 16 bits, written out.
Int Wrap16(Int Value)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(Value));
}

// Cohen-Sutherland clipping of a line. A point on x = Right counts as inside, one on
// y = Bottom as outside, so the drawing below leaves column Right out itself.
bool ClipLine(Int &X1, Int &Y1, Int &X2, Int &Y2)
{
    const RECT &c = G().ClipRect;
    auto OutCode = [&c](Int X, Int Y) {
        int Code = 0;
        if (X > c.right)
            Code = 4;
        else if (X < c.left)
            Code = 8;
        if (Y >= c.bottom)
            Code |= 1;
        else if (Y < c.top)
            Code |= 2;
        return Code;
    };
    int C1 = OutCode(X1, Y1);
    int C2 = OutCode(X2, Y2);
    // Each step puts one end on an edge; with truncated quotients a few rounds always settle,
    // and a line that has not settled by then is one the 16-bit limits do not allow.
    for (int Round = 0; Round < 16; ++Round) {
        if (C1 & C2)
            return false;
        if (C1 == 0 && C2 == 0)
            return true;
        if (C1 == 0) {
            std::swap(X1, X2);
            std::swap(Y1, Y2);
            std::swap(C1, C2);
        }
        const Int dx = Wrap16(X2 - X1);
        const Int dy = Wrap16(Y2 - Y1);
        if (C1 & 1) {
            if (dy == 0)
                return false;
            X1 += (c.bottom - 1 - Y1) * dx / dy;
            Y1 = c.bottom - 1;
        } else if (C1 & 2) {
            if (dy == 0)
                return false;
            X1 += (c.top - Y1) * dx / dy;
            Y1 = c.top;
        } else if (C1 & 4) {
            if (dx == 0)
                return false;
            Y1 += (c.right - X1) * dy / dx;
            X1 = c.right;
        } else {
            if (dx == 0)
                return false;
            Y1 += (c.left - X1) * dy / dx;
            X1 = c.left;
        }
        C1 = OutCode(X1, Y1);
    }
    return false;
}

// Draws a line without the end point that has the larger x (for vertical lines the larger y).
void Line(Int X1, Int Y1, Int X2, Int Y2, Mix How)
{
    if (!Drawable() || !ClipLine(X1, Y1, X2, Y2))
        return;
    const Int Right = G().ClipRect.right;
    const std::int32_t RowStep = G().RowStep;
    if (X1 == X2) {
        if (X1 >= Right)
            return;
        if (Y1 > Y2)
            std::swap(Y1, Y2);
        std::uint8_t *P = PixelAddress(X1, Y1);
        for (Int y = Y1; y < Y2; ++y, P += RowStep)
            Plot(P, How);
        return;
    }
    if (X1 > X2) {
        std::swap(X1, X2);
        std::swap(Y1, Y2);
    }
    if (Y1 == Y2) {
        std::uint8_t *P = PixelAddress(X1, Y1);
        if (How == Mix::Copy) {
            Run(P, X2 - X1);
            return;
        }
        for (Int x = X1; x < X2; ++x, P += G().BytesPerPixel)
            Plot(P, How);
        return;
    }
    const Int dx = X2 - X1;
    const Int dy = Y2 > Y1 ? Y2 - Y1 : Y1 - Y2;
    const std::ptrdiff_t StepY = Y2 > Y1 ? RowStep : -RowStep;
    const std::ptrdiff_t StepX = G().BytesPerPixel;
    const bool AlongX = dx >= dy;
    const Int Major = AlongX ? dx : dy;
    const Int Minor = AlongX ? dy : dx;
    Int d = 2 * Minor - Major;
    Int x = X1;
    std::uint8_t *P = PixelAddress(X1, Y1);
    for (Int i = 0; i < Major; ++i) {
        if (x < Right)
            Plot(P, How);
        if (AlongX) {
            ++x;
            P += StepX;
            if (d >= 0) {
                P += StepY;
                d += 2 * (Minor - Major);
            } else {
                d += 2 * Minor;
            }
        } else {
            P += StepY;
            if (d >= 0) {
                ++x;
                P += StepX;
                d += 2 * (Minor - Major);
            } else {
                d += 2 * Minor;
            }
        }
    }
}

// A vertical span with a pixel rule: pixel i of the clipped span is drawn when Pick(i) holds.
template <typename Rule> void VSpan(Int X, Int Y1, Int Y2, Mix How, Rule Pick)
{
    if (!Drawable() || !ClipVSpan(X, Y1, Y2))
        return;
    std::uint8_t *P = PixelAddress(X, Y1);
    for (Int i = 0; i < Y2 - Y1; ++i, P += G().RowStep)
        if (Pick(i))
            Plot(P, How);
}

template <typename Rule> void HSpan(Int X1, Int X2, Int Y, Rule Pick)
{
    std::uint8_t *P = PixelAddress(X1, Y);
    for (Int i = 0; i < X2 - X1; ++i, P += G().BytesPerPixel)
        if (Pick(i))
            Plot(P, Mix::Copy);
}

bool Always(Int)
{
    return true;
}

// Space below 1 counts as 1: one pixel, then Space pixels gap.
Int DotPeriod(std::int32_t Space)
{
    return static_cast<Int>(std::max(Space, 1)) + 1;
}

void Block(const RECT &Rect, Mix How)
{
    Int Left, Top, Right, Bottom;
    if (!Drawable() || !ClipRectangle(Rect, Left, Top, Right, Bottom) || Right <= Left)
        return;
    std::uint8_t *P = PixelAddress(Left, Top);
    for (Int y = Top; y < Bottom; ++y, P += G().RowStep) {
        if (How == Mix::Copy) {
            Run(P, Right - Left);
            continue;
        }
        std::uint8_t *Q = P;
        for (Int x = Left; x < Right; ++x, Q += G().BytesPerPixel)
            Plot(Q, How);
    }
}

// Clips a block's start and far corner to the clip rectangle; false when nothing is left.
bool ClipBlock(Int &X, Int &Y, Int &Width, Int &Height)
{
    const RECT &c = G().ClipRect;
    Int FarX = X + Width;
    Int FarY = Y + Height;
    X = std::max<Int>(X, c.left);
    Y = std::max<Int>(Y, c.top);
    FarX = std::min<Int>(FarX, c.right);
    FarY = std::min<Int>(FarY, c.bottom);
    if (X >= c.right || Y >= c.bottom)
        return false;
    Width = FarX - X;
    Height = FarY - Y;
    return true;
}

} // namespace

void TMMRaster::PutPixel(std::int32_t X, std::int32_t Y, std::uint32_t Pixel)
{
    if (Drawable() && Inside(X, Y))
        Store(PixelAddress(X, Y), Pixel);
}

std::int32_t TMMRaster::GetPixel(std::int32_t X, std::int32_t Y)
{
    if (!Drawable() || !Inside(X, Y))
        return -1;
    const std::uint8_t *P = PixelAddress(X, Y);
    if (G().BitsPerPixel == 8)
        return P[0];
    return (static_cast<std::int32_t>(P[0]) << 16) | (static_cast<std::int32_t>(P[1]) << 8) | P[2];
}

void TMMRaster::DIBMoveTo(std::int32_t X, std::int32_t Y)
{
    G().PenPos = POINT{X, Y};
}

void TMMRaster::DIBLineTo(std::int32_t X, std::int32_t Y)
{
    Line(G().PenPos.x, G().PenPos.y, X, Y, Mix::Copy);
    G().PenPos = POINT{X, Y};
}

void TMMRaster::DIBLine(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2)
{
    Line(X1, Y1, X2, Y2, Mix::Copy);
}

void TMMRaster::DIBNotXorLine(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2)
{
    Line(X1, Y1, X2, Y2, Mix::NotXor);
}

void TMMRaster::DrawHLine(std::int32_t X1, std::int32_t X2, std::int32_t Y)
{
    Int A = X1, B = X2;
    if (Drawable() && ClipHSpan(A, B, Y))
        Run(PixelAddress(A, Y), B - A);
}

void TMMRaster::DrawHLineDashed(std::int32_t X1, std::int32_t X2, std::int32_t Y)
{
    Int A = X1, B = X2;
    if (!Drawable() || !ClipHSpan(A, B, Y) || B - A < 4)
        return;
    HSpan(A, B, Y, [](Int i) { return i % 8 < 4; });
}

void TMMRaster::DrawHLineDotted(std::int32_t X1, std::int32_t X2, std::int32_t Y,
                                std::int32_t Space)
{
    Int A = X1, B = X2;
    if (!Drawable() || !ClipHSpan(A, B, Y))
        return;
    const Int Period = DotPeriod(Space);
    HSpan(A, B, Y, [Period](Int i) { return i % Period == 0; });
}

void TMMRaster::DrawVLine(std::int32_t X, std::int32_t Y1, std::int32_t Y2)
{
    VSpan(X, Y1, Y2, Mix::Copy, Always);
}

void TMMRaster::DrawVLineDashed(std::int32_t X, std::int32_t Y1, std::int32_t Y2)
{
    VSpan(X, Y1, Y2, Mix::Copy, [](Int i) { return i % 8 < 4; });
}

void TMMRaster::DrawVLineDotted(std::int32_t X, std::int32_t Y1, std::int32_t Y2,
                                std::int32_t Space)
{
    const Int Period = DotPeriod(Space);
    VSpan(X, Y1, Y2, Mix::Copy, [Period](Int i) { return i % Period == 0; });
}

void TMMRaster::DrawVLineXor(std::int32_t X, std::int32_t Y1, std::int32_t Y2)
{
    VSpan(X, Y1, Y2, Mix::Xor, Always);
}

void TMMRaster::DrawVLineNotXor(std::int32_t X, std::int32_t Y1, std::int32_t Y2)
{
    VSpan(X, Y1, Y2, Mix::NotXor, Always);
}

// The bytes of Src stay lined up with their rows: when the top clip edge moves the start
// down, the rows above it take their bytes with them.
void TMMRaster::CopyColumn(std::int32_t X, std::int32_t Y, const std::uint8_t *Src,
                           std::int32_t Count)
{
    if (!Drawable() || !Src || G().BitsPerPixel != 8)
        return;
    Int Y1 = Y, Y2 = static_cast<Int>(Y) + Count;
    const Int First = std::min(Y1, Y2);
    if (!ClipVSpan(X, Y1, Y2))
        return;
    const std::uint8_t *From = Src + (Y1 - First);
    std::uint8_t *P = PixelAddress(X, Y1);
    for (Int y = Y1; y < Y2; ++y, P += G().RowStep)
        *P = *From++;
}

void TMMRaster::DIBFrameRect(std::int32_t Left, std::int32_t Top, std::int32_t Right,
                             std::int32_t Bottom)
{
    DrawHLine(Left, Right, Top);
    DrawHLine(Left, Right, static_cast<std::int32_t>(static_cast<Int>(Bottom) - 1));
    DrawVLine(Left, Top, Bottom);
    DrawVLine(static_cast<std::int32_t>(static_cast<Int>(Right) - 1), Top, Bottom);
}

void TMMRaster::DIBFillRect(const RECT &Rect)
{
    Block(Rect, Mix::Copy);
}

void TMMRaster::XorRect(const RECT &Rect)
{
    Block(Rect, Mix::Xor);
}

void TMMRaster::FillSpot(const RECT &Rect, bool Dotted)
{
    if (!Dotted) {
        DIBFillRect(Rect);
        return;
    }
    Int Left, Top, Right, Bottom;
    if (!Drawable() || !ClipRectangle(Rect, Left, Top, Right, Bottom))
        return;
    const Int w = Right - Left;
    const Int h = Bottom - Top;
    if (w <= 0)
        return;
    for (Int Row = 0; Row < h; Row += 2) {
        std::uint8_t *P = PixelAddress(Left, Top + Row);
        for (Int Column = 0; Column < w; Column += 2, P += 2 * G().BytesPerPixel)
            Store(P, G().PixelValue);
    }
}

void TMMRaster::FillAll()
{
    if (!Drawable())
        return;
    const TDrawGlobals &g = G();
    if (g.BitsPerPixel == 8) {
        // Padding included: one fill over every byte of every row.
        std::memset(g.Bits, static_cast<std::uint8_t>(g.PixelValue),
                    static_cast<std::size_t>(g.Pitch) * static_cast<std::size_t>(g.Height));
        return;
    }
    for (Int y = 0; y < g.Height; ++y)
        Run(PixelAddress(0, y), g.Width);
}

// The source block is clipped first and its start moves alone; when the destination's start
// moves at the left or top edge, the source start moves with it, so that the pixels copied
// stay those that lie under the destination.
void TMMRaster::CopyBits(const std::uint8_t *Src, std::int32_t DstX, std::int32_t DstY,
                         std::int32_t Width, std::int32_t Height, std::int32_t SrcX,
                         std::int32_t SrcY)
{
    if (!Drawable() || !Src || Width <= 0 || Height <= 0)
        return;
    Int sx = SrcX, sy = SrcY, w = Width, h = Height;
    if (!ClipBlock(sx, sy, w, h))
        return;
    Int dx = DstX, dy = DstY;
    const Int StartX = dx, StartY = dy;
    if (!ClipBlock(dx, dy, w, h))
        return;
    sx += dx - StartX;
    sy += dy - StartY;
    if (w <= 0 || h <= 0)
        return;

    const TDrawGlobals &g = G();
    const std::size_t RowBytes = static_cast<std::size_t>(w) * g.BytesPerPixel;
    auto Address = [&g](auto *Base, Int X, Int Y) {
        return Base + static_cast<std::ptrdiff_t>(g.Height - 1 - Y) * g.Pitch +
               static_cast<std::ptrdiff_t>(X) * g.BytesPerPixel;
    };
    // Rows run from the bottom when the block moves down, so an overlapping copy within one
    // surface reads every row before it is overwritten; memmove orders each row itself.
    const bool Upwards = dy > sy;
    for (Int i = 0; i < h; ++i) {
        const Int Row = Upwards ? h - 1 - i : i;
        std::memmove(Address(g.Bits, dx, dy + Row), Address(Src, sx, sy + Row), RowBytes);
    }
}
