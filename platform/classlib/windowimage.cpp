/*
 * Copies RGB32 backing pixels into a window image by direct row writes, one region rectangle at a
 * time, after checking the formats and a pixel ratio of 1. opaqueRow serves the premultiplied
 * target.
 */
#include "platform/classlib/windowimage.h"

#include <cstdint>
#include <cstring>

namespace {

void opaqueRow(std::uint32_t *to, const std::uint32_t *from, int count)
{
    // Setting the top byte makes alpha 255; at full alpha, premultiplied and straight colour
    // agree, so the colour bytes pass through unchanged.
    for (int i = 0; i < count; ++i)
        to[i] = from[i] | 0xFF000000u;
}

} // namespace

bool copyToWindowImage(const QImage &Source, QImage &Target, const QRegion &Region,
                       const QPoint &Offset)
{
    if (Source.format() != QImage::Format_RGB32 || Source.devicePixelRatio() != 1.0 ||
        Target.devicePixelRatio() != 1.0)
        return false;
    const bool same = Target.format() == QImage::Format_RGB32;
    if (!same && Target.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // The target's rectangle in widget coordinates. With Offset (10, 20) and a 100x50 target it
    // covers x 10..109 and y 20..69, and clipping against it keeps both scanline pointers inside
    // their images.
    const QRect targetArea = Target.rect().translated(Offset);
    for (const QRect &rect : Region) {
        const QRect from = rect & Source.rect() & targetArea;
        if (from.isEmpty())
            continue;
        const int targetLeft = from.left() - Offset.x();
        for (int y = from.top(); y <= from.bottom(); ++y) {
            auto *to =
                reinterpret_cast<std::uint32_t *>(Target.scanLine(y - Offset.y())) + targetLeft;
            const auto *row =
                reinterpret_cast<const std::uint32_t *>(Source.constScanLine(y)) + from.left();
            // Four bytes per RGB32 pixel.
            if (same)
                std::memcpy(to, row, static_cast<std::size_t>(from.width()) * 4);
            else
                opaqueRow(to, row, from.width());
        }
    }
    return true;
}
