#include "platform/win/gdi32/bitblt.h"

#include "platform/win/gdi32/gdiobject.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

bool needsSource(DWORD rop)
{
    return rop != BLACKNESS && rop != WHITENESS && rop != PATCOPY && rop != PATINVERT &&
           rop != DSTINVERT;
}

// Fills a device rectangle after a raster operation that reads no source.
bool fillPart(gdi::DeviceContext &context, RECT area, DWORD rop)
{
    gdi::PixelBuffer &pixels = *context.surface;
    switch (rop) {
    case BLACKNESS:
        // The colour of value 0, whatever it stands for, as on a DIB.
        pixels.fill(area, 0);
        break;
    case WHITENESS:
        pixels.fill(area, pixels.bitsPerPixel() == 8 ? 0xFF : 0xFFFFFF);
        break;
    case DSTINVERT:
        pixels.invert(area);
        break;
    case PATCOPY:
    case PATINVERT: {
        const gdi::BrushObject *brush = gdi::findBrush(context.state.brush);
        if (!brush || brush->brush.lbStyle == BS_NULL)
            return true;
        const DWORD value = pixels.valueOf(brush->brush.lbColor);
        if (rop == PATCOPY) {
            pixels.fill(area, value);
        } else {
            for (LONG y = area.top; y < area.bottom; ++y)
                for (LONG x = area.left; x < area.right; ++x)
                    pixels.store(x, y, pixels.valueAt(x, y) ^ value);
        }
        break;
    }
    default:
        return false;
    }
    gdi::markDirty(context, area);
    return true;
}

bool patternFill(gdi::DeviceContext &context, const RECT &area, DWORD rop)
{
    if (!context.surface || needsSource(rop))
        return false;
    for (const RECT &part : gdi::DrawableParts(context))
        if (!fillPart(context, gdi::intersect(area, part), rop))
            return false;
    return true;
}

RECT spanOf(int x, int y, int width, int height)
{
    RECT r{x, y, x + width, y + height};
    if (width < 0)
        std::swap(r.left, r.right);
    if (height < 0)
        std::swap(r.top, r.bottom);
    return r;
}

bool sameColors(const gdi::PixelBuffer &a, const gdi::PixelBuffer &b)
{
    return a.colorCount == b.colorCount &&
           std::memcmp(a.colors.data(), b.colors.data(),
                       sizeof(RGBQUAD) * static_cast<std::size_t>(a.colorCount)) == 0;
}

// Rows of an 8- or 24-bit source onto the 32-bit backing of a window: the screen's own path,
// taken for every picture shown, so it writes whole pixels from a table made once.
void toScreenRow(BYTE *to, const BYTE *from, LONG columns, int sourceBits,
                 const std::array<std::uint32_t, 256> &words)
{
    if (sourceBits == 8) {
        for (LONG c = 0; c < columns; ++c)
            std::memcpy(to + 4 * c, &words[from[c]], 4);
        return;
    }
    for (LONG c = 0; c < columns; ++c, to += 4, from += 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = 0xFF;
    }
}

// The screen's pixel for each index of an 8-bit source. A display copies pictures of the same
// colour table over and over, so the last table made is kept, with the colours it was made of.
const std::array<std::uint32_t, 256> &screenWords(const gdi::PixelBuffer &source)
{
    struct Kept
    {
        bool made = false;
        int colorCount = 0;
        std::array<RGBQUAD, 256> colors{};
        std::array<std::uint32_t, 256> words{};
    };
    thread_local Kept kept;
    const int count = std::clamp(source.colorCount, 0, 256);
    const std::size_t bytes = sizeof(RGBQUAD) * static_cast<std::size_t>(count);
    if (kept.made && kept.colorCount == count &&
        std::memcmp(kept.colors.data(), source.colors.data(), bytes) == 0)
        return kept.words;
    for (int i = 0; i < 256; ++i) {
        // Indexes beyond the colour table read as black.
        const RGBQUAD q =
            i < count ? source.colors[static_cast<std::size_t>(i)] : RGBQUAD{0, 0, 0, 0};
        kept.words[static_cast<std::size_t>(i)] = 0xFF000000u | (std::uint32_t{q.rgbRed} << 16) |
                                                  (std::uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
    }
    std::memcpy(kept.colors.data(), source.colors.data(), bytes);
    kept.colorCount = count;
    kept.made = true;
    return kept.words;
}

// One converted row onto the 32-bit backing, writing only the pixels that differ; whether any
// did. Comparing as it converts spares a row converted aside and a second pass over it.
bool toScreenRowChanged(BYTE *to, const BYTE *from, LONG columns, int sourceBits,
                        const std::array<std::uint32_t, 256> &words)
{
    bool differs = false;
    if (sourceBits == 8) {
        // Four pixels at a time: one comparison of sixteen bytes in place of four branches.
        LONG c = 0;
        for (; c + 4 <= columns; c += 4, to += 16) {
            const std::uint32_t four[4] = {words[from[c]], words[from[c + 1]], words[from[c + 2]],
                                           words[from[c + 3]]};
            if (std::memcmp(to, four, sizeof four) != 0) {
                std::memcpy(to, four, sizeof four);
                differs = true;
            }
        }
        for (; c < columns; ++c, to += 4) {
            std::uint32_t held;
            std::memcpy(&held, to, 4);
            const std::uint32_t word = words[from[c]];
            if (held != word) {
                std::memcpy(to, &word, 4);
                differs = true;
            }
        }
        return differs;
    }
    for (LONG c = 0; c < columns; ++c, to += 4, from += 3) {
        if (to[0] != from[0] || to[1] != from[1] || to[2] != from[2] || to[3] != 0xFF) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 0xFF;
            differs = true;
        }
    }
    return differs;
}

// Copies the source's rows onto the area. With `changed`, the source is another buffer and only
// rows that differ are written; `changed` becomes the box of the rows written (empty when the
// area already held the same pixels), so that a window's screen is sent only what changed.
void copyRows(gdi::PixelBuffer &destination, const RECT &area, const gdi::PixelBuffer &source,
              LONG sourceLeft, LONG sourceTop, RECT *changed = nullptr)
{
    const LONG rows = area.bottom - area.top;
    const LONG columns = area.right - area.left;
    const bool direct = destination.bitsPerPixel() == source.bitsPerPixel() &&
                        (source.bitsPerPixel() != 8 || sameColors(destination, source));
    const bool toScreen =
        !direct && destination.bitsPerPixel() == 32 && source.bitsPerPixel() != 32;
    // Rows go bottom-up when a buffer copies onto itself lower down, so nothing is read after
    // it was overwritten.
    const bool upwards = &destination == &source && area.top > sourceTop;
    std::optional<gdi::ValueMap> map;
    if (!direct && !toScreen)
        map.emplace(destination, source.bitsPerPixel(), source.colors.data(), source.colorCount);
    static const std::array<std::uint32_t, 256> noWords{};
    const std::array<std::uint32_t, 256> &words =
        toScreen && source.bitsPerPixel() == 8 ? screenWords(source) : noWords;
    const std::size_t rowBytes =
        static_cast<std::size_t>(columns) * static_cast<std::size_t>(destination.bytesPerPixel());
    // Other conversions compare a row converted aside; the row is the thread's own and kept,
    // as copies come at every step of a display.
    const bool aside = changed && !direct && !toScreen;
    thread_local std::vector<BYTE> scratch;
    if (aside && scratch.size() < rowBytes)
        scratch.resize(rowBytes);
    LONG firstChanged = rows;
    LONG lastChanged = -1;
    for (LONG i = 0; i < rows; ++i) {
        const LONG r = upwards ? rows - 1 - i : i;
        BYTE *destinationRow = destination.row(area.top + r) +
                               static_cast<std::size_t>(area.left) * destination.bytesPerPixel();
        BYTE *to = aside ? scratch.data() : destinationRow;
        const BYTE *from = source.row(sourceTop + r) +
                           static_cast<std::size_t>(sourceLeft) * source.bytesPerPixel();
        if (direct) {
            if (changed && std::memcmp(to, from, rowBytes) == 0)
                continue;
            std::memmove(to, from, rowBytes);
        } else if (toScreen) {
            if (changed) {
                if (!toScreenRowChanged(to, from, columns, source.bitsPerPixel(), words))
                    continue;
            } else {
                toScreenRow(to, from, columns, source.bitsPerPixel(), words);
            }
        } else {
            for (LONG c = 0; c < columns; ++c) {
                gdi::storeValue(to, destination.bitsPerPixel(), (*map)(from));
                to += destination.bytesPerPixel();
                from += source.bytesPerPixel();
            }
        }
        if (aside) {
            if (std::memcmp(destinationRow, scratch.data(), rowBytes) == 0)
                continue;
            std::memcpy(destinationRow, scratch.data(), rowBytes);
        }
        firstChanged = std::min(firstChanged, r);
        lastChanged = std::max(lastChanged, r);
    }
    if (changed) {
        *changed = lastChanged < firstChanged ? RECT{0, 0, 0, 0}
                                              : RECT{area.left, area.top + firstChanged, area.right,
                                                     area.top + lastChanged + 1};
    }
}

} // namespace

// BitBlt
// SRCCOPY and the operations that read no source are supported; other raster operations fail.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD rop)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *to = gdi::findDC(destination);
    if (!to)
        return gdi::fail(ERROR_INVALID_HANDLE, FALSE);
    if (!needsSource(rop))
        return patternFill(*to, gdi::toDevice(*to, spanOf(x, y, width, height)), rop) ? TRUE
                                                                                      : FALSE;
    if (rop != SRCCOPY)
        return gdi::fail(ERROR_INVALID_PARAMETER, FALSE);
    gdi::DeviceContext *from = gdi::findDC(source);
    if (!from || !from->surface || !to->surface)
        return gdi::fail(ERROR_INVALID_PARAMETER, FALSE);
    if (width <= 0 || height <= 0)
        return TRUE;

    const POINT target = gdi::toDevice(*to, x, y);
    const POINT origin = gdi::toDevice(*from, sourceX, sourceY);
    const LONG dx = origin.x - target.x;
    const LONG dy = origin.y - target.y;
    const RECT sourceBounds = from->surface->bounds();
    const RECT whole = gdi::intersect(RECT{target.x, target.y, target.x + width, target.y + height},
                                      RECT{sourceBounds.left - dx, sourceBounds.top - dy,
                                           sourceBounds.right - dx, sourceBounds.bottom - dy});
    const gdi::DrawableParts parts(*to);
    // A copy within one buffer into several parts reads what it reads before any part is
    // written, as one copy would.
    std::shared_ptr<gdi::PixelBuffer> pixels = from->surface;
    LONG copiedLeft = 0;
    LONG copiedTop = 0;
    if (pixels == to->surface && parts.end() - parts.begin() > 1 && !gdi::isEmpty(whole)) {
        auto copy = gdi::PixelBuffer::create(whole.right - whole.left, whole.bottom - whole.top,
                                             pixels->bitsPerPixel(), false);
        if (!copy)
            return gdi::fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
        copy->colors = pixels->colors;
        copy->colorCount = pixels->colorCount;
        copyRows(*copy, copy->bounds(), *pixels, whole.left + dx, whole.top + dy);
        pixels = std::move(copy);
        copiedLeft = whole.left + dx;
        copiedTop = whole.top + dy;
    }
    // A window's screen is sent what the copy changed: a display that copies the same picture
    // onto a part of a window at every step (a control almost wholly off its window) leaves the
    // screen alone.
    const bool onlyChanges =
        to->kind == gdi::DeviceKind::window && !to->painting && pixels != to->surface;
    for (const RECT &part : parts) {
        const RECT area = gdi::intersect(whole, part);
        if (gdi::isEmpty(area))
            continue;
        RECT changed = area;
        copyRows(*to->surface, area, *pixels, area.left + dx - copiedLeft,
                 area.top + dy - copiedTop, onlyChanges ? &changed : nullptr);
        gdi::markDirty(*to, changed);
    }
    return TRUE;
}

// PatBlt
// BLACKNESS, WHITENESS, PATCOPY, PATINVERT and DSTINVERT; other raster operations fail.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || needsSource(rop))
        return gdi::fail(ERROR_INVALID_PARAMETER, FALSE);
    return patternFill(*context, gdi::toDevice(*context, spanOf(x, y, width, height)), rop) ? TRUE
                                                                                            : FALSE;
}
