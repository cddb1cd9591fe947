/*
 * Turns packed device-independent bitmaps into pixels and back. readLayout checks a BITMAPINFO and
 * derives the sizes, row direction, row pitch and 8-bit colour table. CreateDIBSection uses that
 * layout to make a bitmap in the shared object table, and StretchDIBits uses it to scale a
 * caller's rows onto a device context's surface. GetDIBits goes the other way, filling a header or
 * copying a bitmap out as rows at 8, 24 or 32 bits. Each exported function takes the table lock
 * before looking up any handle, and most failures go through gdi::fail, which sets the thread's
 * last error.
 */
#include "platform/win/gdi32/dib.h"

#include "platform/win/gdi32/gdiobject.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The four bytes storeValue writes for a value at 32 bits, as one little-endian word.
std::uint32_t wordOf(DWORD value)
{
    // Alpha is always 0xFF, red lands in bits 16 to 23 and blue in the low byte: RGB(10, 20, 30)
    // gives 0xFF0A141E, laid out in memory as 1E 14 0A FF.
    return 0xFF000000u | (std::uint32_t{GetRValue(value)} << 16) |
           (std::uint32_t{GetGValue(value)} << 8) | GetBValue(value);
}

// What a BITMAPINFO says of a DIB that we can draw: BI_RGB at 8, 24 or 32 bits.
struct DIBLayout
{
    LONG width = 0;
    LONG height = 0;
    // True when biHeight is positive, meaning the first stored row is the bottom of the picture.
    bool bottomUp = true;
    int bitsPerPixel = 0;
    // Bytes per stored row, padded up to a multiple of four.
    LONG pitch = 0;
    // Points into the caller's BITMAPINFO just past its header, not a copy; null unless the DIB is
    // 8-bit.
    const RGBQUAD *colors = nullptr;
    int colorCount = 0;
};

bool readLayout(const BITMAPINFO *info, DIBLayout &layout)
{
    // Nothing is written to layout until every check passes, so a false result leaves it as the
    // caller made it.
    if (!info)
        return false;
    const BITMAPINFOHEADER &h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB)
        return false;
    if (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32)
        return false;
    // Height must be nonzero and not the most negative LONG, whose std::abs would overflow; width
    // must be positive.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == LONG{-2147483647 - 1})
        return false;
    layout.width = h.biWidth;
    layout.height = std::abs(h.biHeight);
    layout.bottomUp = h.biHeight > 0;
    layout.bitsPerPixel = h.biBitCount;
    // Computed in long long so width times depth cannot overflow: a width of 3 at 24 bits gives
    // (72 + 31) / 32 * 4 = 12 bytes, nine of pixels and three of padding.
    layout.pitch =
        static_cast<LONG>((static_cast<long long>(h.biWidth) * h.biBitCount + 31) / 32 * 4);
    if (h.biBitCount == 8) {
        // The table starts biSize bytes past the structure, so a header larger than
        // BITMAPINFOHEADER is stepped over.
        layout.colors =
            reinterpret_cast<const RGBQUAD *>(reinterpret_cast<const BYTE *>(info) + h.biSize);
        // A biClrUsed of 0 means a full table of 256; larger counts are clamped to 256, since
        // pixel indexes are one byte.
        layout.colorCount =
            h.biClrUsed == 0 ? 256 : static_cast<int>(std::min<DWORD>(h.biClrUsed, 256));
    }
    return true;
}

} // namespace

// CreateDIBSection
// Only DIB_RGB_COLORS with BI_RGB at 8, 24 or 32 bits, in memory of our own (no file section).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage, void **bits, HANDLE section,
                         DWORD /*offset*/)
{
    // Cleared first so every failing return leaves the caller's pointer null.
    if (bits)
        *bits = nullptr;
    DIBLayout layout;
    // File-mapped sections are refused, so the ignored offset never matters.
    if (usage != DIB_RGB_COLORS || section || !readLayout(info, layout))
        return gdi::fail(ERROR_INVALID_PARAMETER, nullptr);
    auto lock = gdi::lockTable();
    // A null dc is accepted; a non-null one must be a live device context, though nothing else
    // here uses it.
    if (dc && !gdi::findDC(dc))
        return gdi::fail(ERROR_INVALID_HANDLE, nullptr);
    auto pixels =
        gdi::PixelBuffer::create(layout.width, layout.height, layout.bitsPerPixel, layout.bottomUp);
    // A null buffer from PixelBuffer::create is reported as lack of memory.
    if (!pixels)
        return gdi::fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    if (layout.colors) {
        // Only 8-bit layouts have colors; the table is copied, so the caller's BITMAPINFO need not
        // outlive the call.
        std::copy_n(layout.colors, layout.colorCount, pixels->colors.begin());
        pixels->colorCount = layout.colorCount;
    }
    gdi::BitmapObject object;
    object.pixels = pixels;
    object.reportedBitsPerPixel = layout.bitsPerPixel;
    object.dibSection = true;
    // The caller then writes pixels straight into the new bitmap's own buffer.
    if (bits)
        *bits = pixels->bits();
    return gdi::addBitmap(std::move(object));
}

// StretchDIBits
// Every stretch mode takes the nearest source pixel, as COLORONCOLOR does; only SRCCOPY and
// positive extents (no mirroring) are supported.
int StretchDIBits(HDC dc, int destX, int destY, int destWidth, int destHeight, int sourceX,
                  int sourceY, int sourceWidth, int sourceHeight, const void *bits,
                  const BITMAPINFO *info, UINT usage, DWORD rop)
{
    DIBLayout layout;
    if (!bits || usage != DIB_RGB_COLORS || rop != SRCCOPY || !readLayout(info, layout))
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    // Zero or negative extents fail before the lock is taken, which also keeps the divisions in
    // sample away from zero.
    if (destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || !context->surface)
        return gdi::fail(ERROR_INVALID_HANDLE, 0);
    gdi::PixelBuffer &target = *context->surface;

    // Only the destination moves with the window origin; the source rectangle is in the DIB's own
    // pixels.
    const POINT at = gdi::toDevice(*context, destX, destY);
    const RECT whole{at.x, at.y, at.x + destWidth, at.y + destHeight};
    const gdi::DrawableParts parts(*context);
    // When the destination misses every drawable part, nothing is written or marked dirty, yet the
    // call still reports sourceHeight lines.
    if (std::none_of(parts.begin(), parts.end(),
                     [&](const RECT &part) { return !gdi::isEmpty(gdi::intersect(whole, part)); }))
        return sourceHeight;

    // A bottom-up DIB counts source rows from its bottom edge.
    const long long sourceTop = layout.bottomUp ? 0LL + layout.height - sourceY - sourceHeight
                                                : static_cast<long long>(sourceY);
    const auto *data = static_cast<const BYTE *>(bits);
    // Built from the target and the source depth and table; each call reads one source pixel and
    // gives the value that storeValue writes.
    const gdi::ValueMap map(target, layout.bitsPerPixel, layout.colors, layout.colorCount);
    const int sourceBytes = layout.bitsPerPixel / 8;

    // Centre sampling picks the same pixels at 1:1 and spreads the rest evenly.
    auto sample = [](LONG offset, LONG sourceExtent, LONG destExtent) {
        // With 4 source and 8 destination columns, offsets 0 to 7 give 0,0,1,1,2,2,3,3; at equal
        // extents the result is the offset itself.
        return (2LL * offset + 1) * sourceExtent / (2LL * destExtent);
    };

    // Pictures shown on a window go from 8 or 24 bits to its 32-bit backing: whole words, from a
    // table for 8 bits, the same bytes storeValue would write.
    const bool toWords = target.bitsPerPixel() == 32;
    // Filled once per call, so each 8-bit pixel costs one table read in the inner loop instead of
    // a map call and packing.
    std::array<std::uint32_t, 256> words{};
    if (toWords && layout.bitsPerPixel == 8) {
        for (int i = 0; i < 256; ++i) {
            const std::array<BYTE, 3> index{static_cast<BYTE>(i), 0, 0};
            words[static_cast<std::size_t>(i)] = wordOf(map(index.data()));
        }
    }
    // The source column for each destination column of the current part, worked out once and
    // reused on every row.
    std::vector<long long> columns;
    for (const RECT &part : parts) {
        const RECT area = gdi::intersect(whole, part);
        if (gdi::isEmpty(area))
            continue;
        columns.resize(static_cast<std::size_t>(area.right - area.left));
        for (LONG x = area.left; x < area.right; ++x)
            columns[static_cast<std::size_t>(x - area.left)] =
                sourceX + sample(x - whole.left, sourceWidth, destWidth);
        for (LONG y = area.top; y < area.bottom; ++y) {
            const long long sy = sourceTop + sample(y - whole.top, sourceHeight, destHeight);
            // A source row outside the DIB leaves that destination row as it was.
            if (sy < 0 || sy >= layout.height)
                continue;
            // sourceTop counts rows from the top of the picture: a bottom-up DIB of height 100
            // with sourceY 10 and sourceHeight 20 gives sourceTop 70, and picture row 70 is stored
            // row 100 - 1 - 70 = 29.
            const long long storedRow = layout.bottomUp ? layout.height - 1 - sy : sy;
            const BYTE *sourceRow =
                data + static_cast<std::size_t>(storedRow) * static_cast<std::size_t>(layout.pitch);
            // area is in device coordinates on the surface, so the row and byte offsets index the
            // surface directly.
            BYTE *to = target.row(y) + static_cast<std::size_t>(area.left) * target.bytesPerPixel();
            for (LONG x = area.left; x < area.right; ++x, to += target.bytesPerPixel()) {
                const long long sx = columns[static_cast<std::size_t>(x - area.left)];
                // Source columns outside the DIB leave their destination pixel unchanged.
                if (sx < 0 || sx >= layout.width)
                    continue;
                const BYTE *from = sourceRow + static_cast<std::size_t>(sx) * sourceBytes;
                if (toWords) {
                    const std::uint32_t word =
                        layout.bitsPerPixel == 8 ? words[from[0]] : wordOf(map(from));
                    // memcpy writes the word whatever the alignment of the destination address.
                    std::memcpy(to, &word, 4);
                } else {
                    gdi::storeValue(to, target.bitsPerPixel(), map(from));
                }
            }
        }
        // Marked once per part, so a window's dirty box grows to cover every part drawn.
        gdi::markDirty(*context, area);
    }
    // The count is sourceHeight even when clipping skipped some rows.
    return sourceHeight;
}

// GetDIBits
// A depth of 0 asks for the bitmap's own header. Rows are given at 24 or 32 bits from any bitmap
// and at 8 bits only from an 8-bit one (with its colour table); other requests fail.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void *bits, BITMAPINFO *info,
              UINT usage)
{
    // The header size is checked before any of its fields are read or written.
    if (!info || usage != DIB_RGB_COLORS || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER))
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    auto lock = gdi::lockTable();
    const gdi::BitmapObject *object = gdi::findBitmap(bitmap);
    // dc must be a live device context, though rows come only from the bitmap.
    if (!gdi::findDC(dc) || !object)
        return gdi::fail(ERROR_INVALID_HANDLE, 0);
    const gdi::PixelBuffer &pixels = *object->pixels;
    BITMAPINFOHEADER &h = info->bmiHeader;
    if (h.biBitCount == 0) {
        // Header query: the bitmap's width, positive height, reported depth, image size and colour
        // count; bits is not touched.
        h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER),
                             pixels.width(),
                             pixels.height(),
                             1,
                             static_cast<WORD>(object->reportedBitsPerPixel),
                             BI_RGB,
                             static_cast<DWORD>(pixels.sizeInBytes()),
                             0,
                             0,
                             static_cast<DWORD>(pixels.colorCount),
                             0};
        return 1;
    }
    const int depth = h.biBitCount;
    // 8-bit output copies stored index bytes, so it needs an 8-bit source whose table goes out
    // with it.
    if ((depth != 8 && depth != 24 && depth != 32) || (depth == 8 && pixels.bitsPerPixel() != 8))
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    // Pitch for the requested depth, not the bitmap's: a width of 5 at 24 bits gives (120 + 31) /
    // 32 * 4 = 16 bytes.
    const LONG pitch = (pixels.width() * depth + 31) / 32 * 4;
    h.biWidth = pixels.width();
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(pitch) * static_cast<DWORD>(pixels.height());
    if (depth == 8) {
        std::copy_n(pixels.colors.begin(), pixels.colorCount, info->bmiColors);
        h.biClrUsed = static_cast<DWORD>(pixels.colorCount);
    }
    if (!bits) {
        // With no buffer only the header is filled, and the caller's sign on biHeight picks the
        // direction reported.
        h.biHeight = h.biHeight < 0 ? -pixels.height() : pixels.height();
        return 1;
    }
    // A biHeight of zero counts as bottom-up.
    const bool bottomUp = h.biHeight >= 0;
    h.biHeight = bottomUp ? pixels.height() : -pixels.height();
    const auto height = static_cast<UINT>(pixels.height());
    // Asking from past the last line copies nothing and returns 0 without setting an error.
    if (start >= height)
        return 0;
    const UINT count = std::min(lines, height - start);
    auto *out = static_cast<BYTE *>(bits);
    for (UINT line = 0; line < count; ++line) {
        // Scan lines count from the bottom of a bottom-up DIB, from the top of a top-down one.
        const UINT stored = start + line;
        const auto row = static_cast<LONG>(bottomUp ? height - 1 - stored : stored);
        const BYTE *from = pixels.row(row);
        BYTE *to = out + static_cast<std::size_t>(line) * static_cast<std::size_t>(pitch);
        for (LONG x = 0; x < pixels.width(); ++x) {
            const BYTE *p = from + static_cast<std::size_t>(x) * pixels.bytesPerPixel();
            BYTE *q = to + static_cast<std::size_t>(x) * static_cast<std::size_t>(depth / 8);
            if (depth == 8) {
                // The raw colour index is copied, matching the table written above.
                q[0] = p[0];
                continue;
            }
            // Other depths go through colorAt and are written blue, green, red, with a zero fourth
            // byte at 32 bits; row padding bytes are not written.
            const COLORREF color = pixels.colorAt(x, row);
            q[0] = GetBValue(color);
            q[1] = GetGValue(color);
            q[2] = GetRValue(color);
            if (depth == 32)
                q[3] = 0;
        }
    }
    return static_cast<int>(count);
}

// SetStretchBltMode
int SetStretchBltMode(HDC dc, int mode)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    // Only modes from BLACKONWHITE to HALFTONE are kept, in the DC state that SaveDC and RestoreDC
    // carry.
    if (!context || mode < BLACKONWHITE || mode > HALFTONE)
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    const int previous = context->state.stretchMode;
    context->state.stretchMode = mode;
    return previous;
}

// GetStretchBltMode
int GetStretchBltMode(HDC dc)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    // An unknown DC gives 0 without setting the last error.
    return context ? context->state.stretchMode : 0;
}

// GetDIBColorTable
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD *colors)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    // Only a memory DC is asked, and its selected bitmap must be an 8-bit DIB section.
    if (!context || !colors || context->kind != gdi::DeviceKind::memory)
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    const gdi::BitmapObject *bitmap = gdi::findBitmap(context->state.bitmap);
    if (!bitmap || !bitmap->dibSection || bitmap->pixels->bitsPerPixel() != 8)
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    const auto size = static_cast<UINT>(bitmap->pixels->colorCount);
    if (start >= size)
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    // Copies the entries from start to the end at most: with 16 colours, start 10 and count 20,
    // six are copied and 6 is returned.
    const UINT copied = std::min(count, size - start);
    std::copy_n(bitmap->pixels->colors.begin() + start, copied, colors);
    return copied;
}
