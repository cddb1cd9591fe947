/*
 * Implements PixelBuffer, a zero-filled pixel store of 8, 24 or 32 bits with rows padded to four
 * bytes, and the nearest-colour search that 8-bit buffers and palettes share. A value is a table
 * index at 8 bits and RGB in COLORREF order otherwise; valueOf and colorOf convert between colours
 * and values. valueAt, store, fill, invert and blend address screen rows through row(), so
 * bottom-up storage is hidden from them, and none of them clips. ValueMap computes the destination
 * value of every index of an 8-bit source once.
 */
#include "platform/win/gdi32/pixelbuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gdi {

namespace {

// Larger images than this are refused as Windows refuses them: the allocation fails.
constexpr std::size_t maximumImageBytes = std::size_t{1} << 30;

// The largest result, 3 × 255² = 195075, fits easily in int.
int squaredDistance(int r1, int g1, int b1, int r2, int g2, int b2)
{
    const int dr = r1 - r2;
    const int dg = g1 - g2;
    const int db = b1 - b2;
    return dr * dr + dg * dg + db * db;
}

} // namespace

std::shared_ptr<PixelBuffer> PixelBuffer::create(LONG width, LONG height, int bitsPerPixel,
                                                 bool bottomUp)
{
    // Empty or negative sizes give nullptr, as does any depth other than 8, 24 or 32.
    if (width <= 0 || height <= 0)
        return nullptr;
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return nullptr;
    // Each row is rounded up to a whole number of 32-bit words. For example, 3 pixels at 24 bits
    // are 72 bits, so (72 + 31) / 32 × 4 = 12 bytes, 9 of them used.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
    // Comparing against the limit divided by the height keeps rowBytes × height from overflowing
    // before it is tested.
    if (rowBytes > maximumImageBytes / static_cast<std::size_t>(height))
        return nullptr;
    const std::size_t total = rowBytes * static_cast<std::size_t>(height);

    // The constructor is private, so the buffer is made with new and handed straight to the
    // shared_ptr.
    std::shared_ptr<PixelBuffer> buffer(new PixelBuffer());
    // If calloc fails, the half-built buffer is released by the shared_ptr and nullptr is
    // returned.
    buffer->storage_.reset(static_cast<BYTE *>(std::calloc(total, 1)));
    if (!buffer->storage_)
        return nullptr;
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->pitch_ = static_cast<LONG>(rowBytes);
    buffer->bitsPerPixel_ = bitsPerPixel;
    buffer->bottomUp_ = bottomUp;
    return buffer;
}

std::size_t PixelBuffer::sizeInBytes() const
{
    return static_cast<std::size_t>(pitch_) * static_cast<std::size_t>(height_);
}

DWORD PixelBuffer::valueOf(COLORREF color) const
{
    // With no colour table entries (colorCount 0), the search returns index 0.
    if (bitsPerPixel_ == 8)
        return static_cast<DWORD>(nearestColorIndex(colors.data(), colorCount, color));
    return color & 0xFFFFFF;
}

COLORREF PixelBuffer::colorOf(DWORD value) const
{
    if (bitsPerPixel_ == 8) {
        // Only the low byte indexes the table, so a value from a wider depth cannot read past its
        // 256 entries.
        const RGBQUAD &q = colors[value & 0xFF];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    return value & 0xFFFFFF;
}

DWORD PixelBuffer::valueAt(LONG x, LONG y) const
{
    // Pixels are stored blue, green, red; a 32-bit pixel's fourth byte is ignored here.
    const BYTE *p = row(y) + static_cast<std::size_t>(x) * bytesPerPixel();
    if (bitsPerPixel_ == 8)
        return p[0];
    return RGB(p[2], p[1], p[0]);
}

void PixelBuffer::store(LONG x, LONG y, DWORD value)
{
    // At 32 bits, storeValue also writes 0xFF into the fourth byte.
    storeValue(row(y) + static_cast<std::size_t>(x) * bytesPerPixel(), bitsPerPixel_, value);
}

// The first row is written pixel by pixel, doubling what is written at each copy; the rows
// below are copies of it. A value whose bytes are all equal (black, white) is a plain memset.
void PixelBuffer::fill(const RECT &area, DWORD value)
{
    // An empty or inverted area writes nothing; the caller is trusted to have clipped it to the
    // buffer.
    if (area.right <= area.left || area.bottom <= area.top)
        return;
    const std::size_t pixelBytes = static_cast<std::size_t>(bytesPerPixel());
    const std::size_t bytes = static_cast<std::size_t>(area.right - area.left) * pixelBytes;
    const std::size_t offset = static_cast<std::size_t>(area.left) * pixelBytes;
    BYTE pixel[4];
    storeValue(pixel, bitsPerPixel_, value);
    // At 8 bits every value takes this path, since one byte is always equal to itself. At 32 bits
    // the fourth byte is 0xFF, so only all-0xFF pixels qualify.
    if (std::all_of(pixel, pixel + pixelBytes, [&](BYTE b) { return b == pixel[0]; })) {
        for (LONG y = area.top; y < area.bottom; ++y)
            std::memset(row(y) + offset, pixel[0], bytes);
        return;
    }
    BYTE *first = row(area.top) + offset;
    std::memcpy(first, pixel, pixelBytes);
    // Each copy reads only bytes already written, and step never exceeds done, so source and
    // destination never overlap. For example, 5 pixels at 24 bits make 15 bytes, filled in steps
    // of 3, 3, 6 and 3.
    for (std::size_t done = pixelBytes; done < bytes;) {
        const std::size_t step = std::min(done, bytes - done);
        std::memcpy(first + done, first, step);
        done += step;
    }
    // The rows below the first copy it whole, because each has the same offset and length.
    for (LONG y = area.top + 1; y < area.bottom; ++y)
        std::memcpy(row(y) + offset, first, bytes);
}

void PixelBuffer::invert(const RECT &area)
{
    // No clipping is done here; at 32 bits store sets the fourth byte to 0xFF.
    for (LONG y = area.top; y < area.bottom; ++y) {
        for (LONG x = area.left; x < area.right; ++x) {
            if (bitsPerPixel_ == 8) {
                // An 8-bit pixel inverts its index, as GDI does on indexed bitmaps.
                store(x, y, ~valueAt(x, y) & 0xFF);
            } else {
                store(x, y, ~valueAt(x, y) & 0xFFFFFF);
            }
        }
    }
}

// Coverage 0 or less leaves the pixel unchanged.
void PixelBuffer::blend(LONG x, LONG y, COLORREF color, int coverage)
{
    if (coverage <= 0)
        return;
    // An 8-bit buffer cannot mix, so it stores the nearest table colour from coverage 128 on and
    // nothing below that.
    if (bitsPerPixel_ == 8) {
        if (coverage >= 128)
            store(x, y, valueOf(color));
        return;
    }
    // Full coverage stores the colour directly; at 24 or 32 bits the value of a colour is the
    // colour itself.
    if (coverage >= 255) {
        store(x, y, color);
        return;
    }
    const COLORREF under = colorAt(x, y);
    auto mix = [coverage](int top, int bottom) {
        // A weighted average rounded to nearest: for example, coverage 128 of 255 over 0 gives
        // (32640 + 127) / 255 = 128.
        return static_cast<BYTE>((top * coverage + bottom * (255 - coverage) + 127) / 255);
    };
    store(x, y,
          RGB(mix(GetRValue(color), GetRValue(under)), mix(GetGValue(color), GetGValue(under)),
              mix(GetBValue(color), GetBValue(under))));
}

ValueMap::ValueMap(const PixelBuffer &destination, int sourceBitsPerPixel,
                   const RGBQUAD *sourceColors, int sourceColorCount)
    : destination_(destination), sourceBitsPerPixel_(sourceBitsPerPixel)
{
    // Only 8-bit sources use the table; other depths convert each pixel in operator().
    if (sourceBitsPerPixel != 8)
        return;
    // All 256 slots are filled, so any source byte indexes a valid entry.
    for (int i = 0; i < 256; ++i) {
        // Indexes beyond the colour table read as black, as GDI takes them.
        const RGBQUAD q = i < sourceColorCount ? sourceColors[i] : RGBQUAD{0, 0, 0, 0};
        table_[static_cast<std::size_t>(i)] =
            destination.valueOf(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }
}

int nearestColorIndex(const RGBQUAD *table, int count, COLORREF color)
{
    // With count 0, index 0 is returned without reading the table.
    int best = 0;
    int bestDistance = -1;
    for (int i = 0; i < count; ++i) {
        const int d = squaredDistance(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue,
                                      GetRValue(color), GetGValue(color), GetBValue(color));
        // The strict comparison keeps the lowest index among equally near entries.
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
            // An exact match cannot be beaten, so the search stops there.
            if (d == 0)
                break;
        }
    }
    return best;
}

int nearestPaletteIndex(const PALETTEENTRY *entries, int count, COLORREF color)
{
    int best = 0;
    int bestDistance = -1;
    for (int i = 0; i < count; ++i) {
        const int d = squaredDistance(entries[i].peRed, entries[i].peGreen, entries[i].peBlue,
                                      GetRValue(color), GetGValue(color), GetBValue(color));
        // The same search as nearestColorIndex, over palette entries: the lowest index wins a tie,
        // and the search stops on an exact match.
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
            if (d == 0)
                break;
        }
    }
    return best;
}

} // namespace gdi
