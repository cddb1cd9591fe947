/*
 * Implements the GDI drawing calls for pens, brushes, lines, rectangles and single pixels on a
 * device context's pixel buffer. Each exported call takes the object table lock, looks up the DC
 * with findDC, and fails through gdi::fail when the handle is unknown or, for drawing calls, when
 * the DC has no surface. Pen drawing goes through Painter, which clips to the DC's DrawableParts,
 * applies the ROP2 mix kept in the DC state and marks each written rectangle dirty. Brush fills
 * and SetPixel write the buffer directly and copy, ignoring the mix. Logical coordinates are
 * turned into device space with toDevice before any pixel is touched.
 */
#include "platform/win/gdi32/paint.h"

#include "platform/win/gdi32/gdiobject.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Exactly the seven mixes that Painter::mix handles; SetROP2 refuses every other mode, so the
// default branch there only ever sees R2_COPYPEN.
bool isSupportedMix(int mode)
{
    return mode == R2_BLACK || mode == R2_NOT || mode == R2_XORPEN || mode == R2_NOP ||
           mode == R2_NOTXORPEN || mode == R2_COPYPEN || mode == R2_WHITE;
}

// Writes pixels of one colour with the DC's foreground mix, inside its drawable area.
class Painter
{
public:
    // The colour is converted once into a buffer value (a table index at 8 bits). The mask keeps
    // inverted and XORed results inside the pixel's width, 8 or 24 bits.
    Painter(gdi::DeviceContext &context, COLORREF color)
        : context_(context), pixels_(*context.surface), parts_(context),
          value_(pixels_.valueOf(color)), mask_(pixels_.bitsPerPixel() == 8 ? 0xFF : 0xFFFFFF)
    {
    }

    // Points outside the drawable parts are silently dropped, so a line may leave and re-enter the
    // clip without special handling.
    void plot(LONG x, LONG y)
    {
        if (!parts_.contains(x, y))
            return;
        pixels_.store(x, y, mix(pixels_.valueAt(x, y)));
        gdi::markDirty(context_, RECT{x, y, x + 1, y + 1});
    }

    // The rectangle is drawn once per drawable part, each time clipped to that part. Copy mode
    // takes the fast fill; every other mix reads and rewrites each pixel.
    void block(const RECT &r)
    {
        for (const RECT &part : parts_) {
            const RECT clipped = gdi::intersect(r, part);
            if (context_.state.rop2 == R2_COPYPEN) {
                pixels_.fill(clipped, value_);
            } else {
                for (LONG y = clipped.top; y < clipped.bottom; ++y)
                    for (LONG x = clipped.left; x < clipped.right; ++x)
                        pixels_.store(x, y, mix(pixels_.valueAt(x, y)));
            }
            gdi::markDirty(context_, clipped);
        }
    }

private:
    // Takes the value already under the pixel and returns the value to store. For example, with
    // XOR at 24 bits, a pen value of 0x0000FF over a pixel of 0x00FF00 gives 0x00FFFF, and drawing
    // the same line twice restores the pixels.
    DWORD mix(DWORD under) const
    {
        switch (context_.state.rop2) {
        case R2_BLACK:
            return 0;
        case R2_WHITE:
            return mask_;
        case R2_NOT:
            return ~under & mask_;
        case R2_XORPEN:
            return (under ^ value_) & mask_;
        case R2_NOTXORPEN:
            return ~(under ^ value_) & mask_;
        case R2_NOP:
            return under;
        default:
            return value_;
        }
    }

    // The DC whose state.rop2 is read on every pixel, so a mode change takes effect on the next
    // write.
    gdi::DeviceContext &context_;
    // The DC's surface, taken by reference; callers check that the surface exists before building
    // a Painter.
    gdi::PixelBuffer &pixels_;
    // The clip pieces, captured when the Painter is built.
    gdi::DrawableParts parts_;
    // The pen colour as a value of this buffer.
    DWORD value_;
    // All bits of one pixel's value, used by white, NOT and the XOR mixes.
    DWORD mask_;
};

// The current pen, or none when it draws nothing.
const LOGPEN *visiblePen(const gdi::DeviceContext &context)
{
    const gdi::PenObject *pen = gdi::findPen(context.state.pen);
    // A pen handle that no longer resolves draws nothing, the same as PS_NULL.
    if (!pen || pen->pen.lopnStyle == PS_NULL)
        return nullptr;
    return &pen->pen;
}

// A line without its last point, as GDI draws it, in pen width squares.
void drawLine(gdi::DeviceContext &context, const LOGPEN &pen, POINT from, POINT to)
{
    Painter painter(context, pen.lopnColor);
    // Width 0 (CreatePen stores negative widths as 0) draws as one pixel.
    const LONG width = std::max<LONG>(1, pen.lopnWidth.x);
    // Offset of the square from its centre point: width 3 gives 1 on each side, while width 4
    // gives 1 before and 2 after, so even widths lean right and down.
    const LONG before = (width - 1) / 2;
    long long x = from.x;
    long long y = from.y;
    // The differences are taken in long long so that endpoints at opposite ends of LONG do not
    // overflow.
    const long long dx = std::llabs(0LL + to.x - from.x);
    const long long dy = std::llabs(0LL + to.y - from.y);
    const int sx = to.x > from.x ? 1 : -1;
    const int sy = to.y > from.y ? 1 : -1;
    // Steps are counted to the longer axis, which leaves out the end point. For example, from
    // (0,0) to (3,1), three points are drawn: (0,0), (1,0) and (2,1). An empty line draws nothing.
    const long long steps = std::max(dx, dy);
    // The error term starts at half the major axis. In the example above, error starts at 1, x
    // steps each time, and y steps once, when e falls below dy = 1 on the second pass.
    long long error = (dx > dy ? dx : -dy) / 2;
    for (long long i = 0; i < steps; ++i) {
        const auto px = static_cast<LONG>(x);
        const auto py = static_cast<LONG>(y);
        if (width == 1)
            painter.plot(px, py);
        else
            painter.block(RECT{px - before, py - before, px - before + width, py - before + width});
        const long long e = error;
        // The error value from before this step is used for both tests, so a diagonal move can
        // advance x and y together.
        if (e > -dx) {
            error -= dy;
            x += sx;
        }
        if (e < dy) {
            error += dx;
            y += sy;
        }
    }
}

} // namespace

// CreatePen
// Solid, inside-frame and null pens; dashed and dotted styles are not supported and fail.
HPEN CreatePen(int style, int width, COLORREF color)
{
    // Any other style fails with a null handle and ERROR_INVALID_PARAMETER.
    if (style != PS_SOLID && style != PS_NULL && style != PS_INSIDEFRAME)
        return gdi::fail(ERROR_INVALID_PARAMETER, nullptr);
    gdi::PenObject pen;
    // Negative widths are stored as 0; only the RGB bytes of the colour are kept.
    pen.pen = LOGPEN{static_cast<UINT>(style), POINT{std::max(width, 0), 0}, color & 0xFFFFFF};
    // The lock is held only for inserting into the handle table; the pen is built before it.
    auto lock = gdi::lockTable();
    return gdi::addPen(pen);
}

// CreateSolidBrush
HBRUSH CreateSolidBrush(COLORREF color)
{
    auto lock = gdi::lockTable();
    // Only the RGB bytes of the colour are kept, as in CreatePen.
    return gdi::addBrush(gdi::BrushObject{LOGBRUSH{BS_SOLID, color & 0xFFFFFF, 0}});
}

// CreateBrushIndirect
// Solid and hollow brushes; hatched and pattern brushes are not supported and fail.
HBRUSH CreateBrushIndirect(const LOGBRUSH *brush)
{
    // A null pointer fails the same way as an unsupported style.
    if (!brush || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL))
        return gdi::fail(ERROR_INVALID_PARAMETER, nullptr);
    auto lock = gdi::lockTable();
    return gdi::addBrush(gdi::BrushObject{LOGBRUSH{brush->lbStyle, brush->lbColor & 0xFFFFFF, 0}});
}

// SetROP2
// The mixes that a pen of one colour needs: copy, XOR, NOT-XOR, invert, black, white, none.
int SetROP2(HDC dc, int mode)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    // Returns 0 on failure, a value no supported mode has; the DC's mode is left unchanged.
    if (!context || !isSupportedMix(mode))
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    const int previous = context->state.rop2;
    context->state.rop2 = mode;
    return previous;
}

// GetROP2
int GetROP2(HDC dc)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    // An unknown handle gives 0 without recording an error.
    return context ? context->state.rop2 : 0;
}

// MoveToEx
BOOL MoveToEx(HDC dc, int x, int y, POINT *previous)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    // No surface is needed, so the position can be set on any known DC.
    if (!context)
        return gdi::fail(ERROR_INVALID_HANDLE, FALSE);
    // The previous position is optional and is written only when asked for.
    if (previous)
        *previous = context->state.position;
    context->state.position = POINT{x, y};
    return TRUE;
}

// GetCurrentPositionEx
BOOL GetCurrentPositionEx(HDC dc, POINT *position)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || !position)
        return gdi::fail(ERROR_INVALID_PARAMETER, FALSE);
    *position = context->state.position;
    return TRUE;
}

// LineTo
BOOL LineTo(HDC dc, int x, int y)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    // With no surface the call fails before the position moves.
    if (!context || !context->surface)
        return gdi::fail(ERROR_INVALID_HANDLE, FALSE);
    const POINT from = context->state.position;
    // The position is kept in logical coordinates and moves even when the pen draws nothing.
    context->state.position = POINT{x, y};
    if (const LOGPEN *pen = visiblePen(*context))
        drawLine(*context, *pen, gdi::toDevice(*context, from.x, from.y),
                 gdi::toDevice(*context, x, y));
    return TRUE;
}

// Rectangle
// The pen draws the one-pixel outline (wider pens grow inwards); with a null pen the brush
// fills one pixel less to the right and bottom, as on Windows.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || !context->surface)
        return gdi::fail(ERROR_INVALID_HANDLE, FALSE);
    // Corners are sorted first, so a rectangle given right-to-left or bottom-to-top draws the
    // same.
    RECT r = gdi::toDevice(*context, RECT{std::min(left, right), std::min(top, bottom),
                                          std::max(left, right), std::max(top, bottom)});
    const LOGPEN *pen = visiblePen(*context);
    RECT inside = r;
    if (pen) {
        const LONG w = std::max<LONG>(1, pen->lopnWidth.x);
        Painter outline(*context, pen->lopnColor);
        // The top and bottom bands span the full width; the two side bands fill only the rows
        // between them. For example, {0,0,10,6} with w = 2 gives rows 0-1 and 4-5, columns 0-1 and
        // 8-9 on rows 2-3, and leaves {2,2,8,4} for the brush.
        outline.block(RECT{r.left, r.top, r.right, std::min(r.bottom, r.top + w)});
        outline.block(RECT{r.left, std::max(r.top, r.bottom - w), r.right, r.bottom});
        outline.block(RECT{r.left, r.top + w, std::min(r.right, r.left + w), r.bottom - w});
        outline.block(RECT{std::max(r.left, r.right - w), r.top + w, r.right, r.bottom - w});
        // When the pen is as wide as half the rectangle or more, this inside rectangle is empty
        // and the brush is skipped.
        inside = RECT{r.left + w, r.top + w, r.right - w, r.bottom - w};
    } else {
        inside = RECT{r.left, r.top, r.right - 1, r.bottom - 1};
    }
    const gdi::BrushObject *brush = gdi::findBrush(context->state.brush);
    // A missing brush handle, a hollow brush or an empty inside all leave only the outline.
    if (brush && brush->brush.lbStyle != BS_NULL && !gdi::isEmpty(inside)) {
        gdi::PixelBuffer &pixels = *context->surface;
        const DWORD value = pixels.valueOf(brush->brush.lbColor);
        for (const RECT &part : gdi::DrawableParts(*context)) {
            const RECT area = gdi::intersect(inside, part);
            pixels.fill(area, value);
            gdi::markDirty(*context, area);
        }
    }
    return TRUE;
}

// SetPixel
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || !context->surface)
        return gdi::fail(ERROR_INVALID_HANDLE, CLR_INVALID);
    const POINT p = gdi::toDevice(*context, x, y);
    // Points outside the clip fail with ERROR_INVALID_PARAMETER rather than being dropped, unlike
    // pen drawing.
    if (!gdi::DrawableParts(*context).contains(p.x, p.y))
        return gdi::fail(ERROR_INVALID_PARAMETER, CLR_INVALID);
    gdi::PixelBuffer &pixels = *context->surface;
    const DWORD value = pixels.valueOf(color);
    pixels.store(p.x, p.y, value);
    gdi::markDirty(*context, RECT{p.x, p.y, p.x + 1, p.y + 1});
    // The colour reported is the one actually stored, so at 8 bits it is the nearest table colour,
    // not the one asked for.
    return pixels.colorOf(value);
}

// GetPixel
COLORREF GetPixel(HDC dc, int x, int y)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || !context->surface)
        return gdi::fail(ERROR_INVALID_HANDLE, CLR_INVALID);
    const POINT p = gdi::toDevice(*context, x, y);
    // Reading outside the clip fails the same way as writing, with CLR_INVALID.
    if (!gdi::DrawableParts(*context).contains(p.x, p.y))
        return gdi::fail(ERROR_INVALID_PARAMETER, CLR_INVALID);
    return context->surface->colorAt(p.x, p.y);
}
