/*
 * Device contexts and GDI objects: memory DCs are created and deleted, pens, brushes, fonts and
 * bitmaps are selected into them, object descriptions are copied out, drawing state is saved and
 * restored on a stack, and the window origin is set or moved. Every function except GdiFlush takes
 * the GDI table lock before looking up a handle, and failures go through gdi::fail with an error
 * code and the function's failure value. A memory DC draws on the pixel buffer of the bitmap
 * selected into it. selectBitmap records which DC holds each non-stock bitmap, and both
 * SelectObject and RestoreDC change bitmaps only through it, so that record stays consistent.
 */
#include "platform/win/gdi32/dc.h"

#include "platform/win/gdi32/gdiobject.h"

#include <cstring>

namespace {

// The screen of this platform: true colour at 96 dots per inch.
constexpr int screenBitsPerPixel = 32;
constexpr int screenDotsPerInch = 96;
constexpr int screenRasterCaps =
    RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;

// Takes a bitmap into a memory DC, keeping the rule that a bitmap is in one DC at a time.
bool selectBitmap(gdi::DeviceContext &context, HDC dc, HBITMAP bitmap)
{
    // An unknown bitmap handle, or a DC that is not a memory DC, fails before anything changes.
    gdi::BitmapObject *object = gdi::findBitmap(bitmap);
    if (!object || context.kind != gdi::DeviceKind::memory)
        return false;
    // Stock bitmaps may sit in any number of DCs and never record a holder. A non-stock bitmap
    // held by another DC is refused, but selecting it again into the DC that holds it passes.
    const bool stock = gdi::isStockObject(bitmap);
    if (!stock && object->selectedInto && object->selectedInto != dc)
        return false;
    // The outgoing bitmap gives up its claim before the new one takes it; when the same bitmap is
    // selected again, the claim is cleared here and set once more below.
    if (gdi::BitmapObject *previous = gdi::findBitmap(context.state.bitmap))
        previous->selectedInto = nullptr;
    if (!stock)
        object->selectedInto = dc;
    context.state.bitmap = bitmap;
    // The DC shares the bitmap's buffer rather than copying it, and its visible area becomes the
    // whole bitmap.
    context.surface = object->pixels;
    context.visible = object->pixels->bounds();
    return true;
}

// With no buffer, returns the size needed. A buffer smaller than T fails with 0; otherwise T is
// copied and its size returned.
template <typename T> int copyOut(const T &value, int size, LPVOID buffer)
{
    if (!buffer)
        return static_cast<int>(sizeof(T));
    if (size < static_cast<int>(sizeof(T)))
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    std::memcpy(buffer, &value, sizeof(T));
    return static_cast<int>(sizeof(T));
}

BITMAP describe(const gdi::BitmapObject &object)
{
    const gdi::PixelBuffer &pixels = *object.pixels;
    BITMAP bm{};
    bm.bmWidth = pixels.width();
    bm.bmHeight = pixels.height();
    // DIB sections report their buffer's own pitch. Other bitmaps report rows rounded up to whole
    // 16-bit words: width 3 at 1 bit gives (3 + 15) / 16 * 2 = 2 bytes.
    bm.bmWidthBytes = object.dibSection
                          ? pixels.pitch()
                          : (pixels.width() * object.reportedBitsPerPixel + 15) / 16 * 2;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(object.reportedBitsPerPixel);
    // Only a DIB section exposes its bits.
    bm.bmBits = object.dibSection ? const_cast<BYTE *>(pixels.bits()) : nullptr;
    return bm;
}

} // namespace

// CreateCompatibleDC
// Every memory DC is compatible with the true-colour screen, whatever DC is given.
HDC CreateCompatibleDC(HDC dc)
{
    auto lock = gdi::lockTable();
    // A null DC is accepted; a non-null handle that is not a DC fails.
    if (dc && !gdi::findDC(dc))
        return gdi::fail(ERROR_INVALID_PARAMETER, nullptr);
    gdi::DeviceContext context;
    context.kind = gdi::DeviceKind::memory;
    return gdi::addDC(std::move(context));
}

// DeleteDC
// Window DCs end with ReleaseDC only.
BOOL DeleteDC(HDC dc)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || context->kind != gdi::DeviceKind::memory)
        return gdi::fail(ERROR_INVALID_PARAMETER, FALSE);
    gdi::removeDC(dc);
    return TRUE;
}

// SelectObject
// Palettes go through SelectPalette only, as on Windows.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context)
        return gdi::fail(ERROR_INVALID_HANDLE, nullptr);
    gdi::DeviceState &state = context->state;
    // Kinds are tried in order: bitmap, pen, brush, font. A handle none of them recognise, a
    // palette included, returns nullptr without setting an error.
    if (gdi::findBitmap(object)) {
        // Read before selectBitmap overwrites state.bitmap, so the caller gets back the bitmap
        // that was replaced.
        const HBITMAP previous = state.bitmap;
        if (!selectBitmap(*context, dc, static_cast<HBITMAP>(object)))
            return gdi::fail(ERROR_INVALID_PARAMETER, nullptr);
        return previous;
    }
    if (gdi::findPen(object)) {
        const HPEN previous = state.pen;
        state.pen = static_cast<HPEN>(object);
        return previous;
    }
    if (gdi::findBrush(object)) {
        const HBRUSH previous = state.brush;
        state.brush = static_cast<HBRUSH>(object);
        return previous;
    }
    if (gdi::findFont(object)) {
        const HFONT previous = state.font;
        state.font = static_cast<HFONT>(object);
        return previous;
    }
    return nullptr;
}

// DeleteObject
// Stock objects stay and report success; an object still selected into a DC stays and the
// call fails.
BOOL DeleteObject(HGDIOBJ object)
{
    auto lock = gdi::lockTable();
    if (gdi::isStockObject(object))
        return TRUE;
    return gdi::removeObject(object) ? TRUE : FALSE;
}

// GetStockObject
HGDIOBJ GetStockObject(int index)
{
    auto lock = gdi::lockTable();
    return gdi::stockObject(index);
}

// GetObjectType
DWORD GetObjectType(HGDIOBJ object)
{
    auto lock = gdi::lockTable();
    return gdi::objectType(object);
}

// GetObjectA
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer)
{
    auto lock = gdi::lockTable();
    if (const gdi::BitmapObject *bitmap = gdi::findBitmap(object)) {
        const BITMAP bm = describe(*bitmap);
        // A DIB section yields a full DIBSECTION when the buffer is null or large enough; a
        // smaller buffer, or any other bitmap, yields only the BITMAP.
        if (!bitmap->dibSection || (buffer && size < static_cast<int>(sizeof(DIBSECTION))))
            return copyOut(bm, size, buffer);
        const gdi::PixelBuffer &pixels = *bitmap->pixels;
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = pixels.width();
        // A negative height marks a top-down DIB, as in BITMAPINFOHEADER.
        ds.dsBmih.biHeight = pixels.bottomUp() ? pixels.height() : -pixels.height();
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = static_cast<WORD>(pixels.bitsPerPixel());
        ds.dsBmih.biCompression = BI_RGB;
        ds.dsBmih.biSizeImage = static_cast<DWORD>(pixels.sizeInBytes());
        ds.dsBmih.biClrUsed = static_cast<DWORD>(pixels.colorCount);
        return copyOut(ds, size, buffer);
    }
    // A palette reports its entry count as a WORD.
    if (const gdi::PaletteObject *palette = gdi::findPalette(object))
        return copyOut(static_cast<WORD>(palette->entries.size()), size, buffer);
    if (const gdi::PenObject *pen = gdi::findPen(object))
        return copyOut(pen->pen, size, buffer);
    if (const gdi::BrushObject *brush = gdi::findBrush(object))
        return copyOut(brush->brush, size, buffer);
    if (const gdi::FontObject *font = gdi::findFont(object))
        return copyOut(font->font, size, buffer);
    return 0;
}

// GetDeviceCaps
// Every DC reports the screen: true colour, no palette, 96 dots per inch.
int GetDeviceCaps(HDC dc, int index)
{
    auto lock = gdi::lockTable();
    if (!gdi::findDC(dc))
        return gdi::fail(ERROR_INVALID_HANDLE, 0);
    switch (index) {
    case RASTERCAPS:
        return screenRasterCaps;
    case BITSPIXEL:
        return screenBitsPerPixel;
    case PLANES:
        return 1;
    case NUMCOLORS:
        return -1;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return screenDotsPerInch;
    case SIZEPALETTE:
    case NUMRESERVED:
        return 0;
    default:
        return 0;
    }
}

// SaveDC
int SaveDC(HDC dc)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context)
        return gdi::fail(ERROR_INVALID_HANDLE, 0);
    // Each call pushes a copy of the current state, and the new depth is returned as its level,
    // starting at 1.
    context->saved.push_back(context->state);
    return static_cast<int>(context->saved.size());
}

// RestoreDC
BOOL RestoreDC(HDC dc, int savedDC)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || savedDC == 0)
        return gdi::fail(ERROR_INVALID_PARAMETER, FALSE);
    const int depth = static_cast<int>(context->saved.size());
    // A negative value counts back from the newest save: at depth 3, -1 gives level 3 and -3 gives
    // level 1, while -4 gives 0 and fails.
    const int level = savedDC < 0 ? depth + 1 + savedDC : savedDC;
    if (level < 1 || level > depth)
        return gdi::fail(ERROR_INVALID_PARAMETER, FALSE);
    gdi::DeviceState state = context->saved[static_cast<std::size_t>(level - 1)];
    // The restored level and every level above it are dropped, so restoring level 2 out of 3
    // leaves one save.
    context->saved.resize(static_cast<std::size_t>(level - 1));
    // A memory DC changes bitmaps through selectBitmap so the holder record stays consistent. If
    // the saved bitmap is now held by another DC or no longer exists, the current bitmap stays and
    // the rest of the state is still restored.
    if (context->kind == gdi::DeviceKind::memory && state.bitmap != context->state.bitmap &&
        !selectBitmap(*context, dc, state.bitmap))
        state.bitmap = context->state.bitmap;
    context->state = state;
    return TRUE;
}

// SetWindowOrgEx
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT *previous)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context)
        return gdi::fail(ERROR_INVALID_HANDLE, FALSE);
    if (previous)
        *previous = context->state.origin;
    context->state.origin = POINT{x, y};
    return TRUE;
}

// GetWindowOrgEx
BOOL GetWindowOrgEx(HDC dc, POINT *origin)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || !origin)
        return gdi::fail(ERROR_INVALID_PARAMETER, FALSE);
    *origin = context->state.origin;
    return TRUE;
}

// OffsetWindowOrgEx
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT *previous)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context)
        return gdi::fail(ERROR_INVALID_HANDLE, FALSE);
    if (previous)
        *previous = context->state.origin;
    context->state.origin.x += dx;
    context->state.origin.y += dy;
    return TRUE;
}

// GdiFlush
// Drawing here is never batched, so everything is already done.
BOOL GdiFlush()
{
    return TRUE;
}
