/*
 * Tests copyToWindowImage, which copies the rectangles of a region from a 32-bit source into a
 * window image shifted by an offset, against what a QPainter draws for the same region. Source and
 * target are both filled with seeded noise, so any misplaced, altered or stray byte shows. The
 * first test checks every target pixel, inside and outside the region, for two formats and several
 * offsets. The second checks that the other formats and an image with a device pixel ratio of 2
 * make the call return false and leave the target untouched.
 */
#include "platform/classlib/windowimage.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace windowimage_test {

// Writes one generator word into every 32-bit pixel, alpha byte included, so this only fits 32-bit
// formats, which is all its callers pass. The fixed seed gives the same pixels on every run.
QImage noise(int width, int height, QImage::Format format, std::uint32_t seed)
{
    QImage image(width, height, format);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<std::uint32_t *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<std::uint32_t>(random());
    }
    return image;
}

// Reads the raw stored word, so comparisons see the alpha byte exactly as stored rather than as
// QImage::pixel converts it.
std::uint32_t pixel(const QImage &image, int x, int y)
{
    return reinterpret_cast<const std::uint32_t *>(image.constScanLine(y))[x];
}

// The backing's pixels, alpha bytes of every value among them (GDI writes colours, not alpha),
// reach the window image where a painter would put them: the same colour, opaque in a
// premultiplied image; nothing outside the area changes.
TEST(WindowImage, RowsLandWhereAPainterPutsThemWithTheSameColours)
{
    const QImage source = noise(40, 30, QImage::Format_RGB32, 1);
    // Some rectangles run past the 40 x 30 source: the second reaches x 50 and the third y 35. The
    // last rectangle is a single pixel.
    const QRegion region = QRegion(2, 3, 10, 4) + QRegion(20, 0, 30, 2) + QRegion(0, 25, 5, 10) +
                           QRegion(15, 10, 1, 1);
    struct Case
    {
        QImage::Format Format;
        QPoint Offset;
    };
    // Target pixel (x, y) shows source pixel (x, y) + offset, so offsets such as (3, -2) or (-4,
    // 6) push parts of the region off one image or the other.
    for (const Case &c :
         {Case{QImage::Format_ARGB32_Premultiplied, {0, 0}},
          Case{QImage::Format_ARGB32_Premultiplied, {3, -2}}, Case{QImage::Format_RGB32, {0, 0}},
          Case{QImage::Format_RGB32, {-4, 6}}}) {
        const QImage before = noise(36, 28, c.Format, 2);
        QImage copied = before;
        ASSERT_TRUE(copyToWindowImage(source, copied, region, c.Offset));
        QImage painted = before;
        {
            QPainter painter(&painted);
            // With the translation the painter draws source point p at target point p - offset,
            // the same mapping the copy uses.
            painter.translate(-c.Offset);
            for (const QRect &rect : region) {
                painter.setClipRect(rect);
                painter.drawImage(rect, source, rect);
            }
        }
        const bool opaque = c.Format == QImage::Format_ARGB32_Premultiplied;
        for (int y = 0; y < copied.height(); ++y)
            for (int x = 0; x < copied.width(); ++x) {
                const QPoint at = QPoint(x, y) + c.Offset;
                // A pixel is only copied when its source point lies both in the region and inside
                // the source image.
                const bool inside = region.contains(at) && source.rect().contains(at);
                const std::uint32_t got = pixel(copied, x, y);
                SCOPED_TRACE(testing::Message()
                             << "format " << c.Format << " offset " << c.Offset.x() << ","
                             << c.Offset.y() << " at " << x << "," << y);
                if (!inside) {
                    ASSERT_EQ(got, pixel(before, x, y));
                    continue;
                }
                // Only the colour bytes are compared with the painter, because the alpha rule is
                // checked against the source on the next lines.
                ASSERT_EQ(got & 0xFFFFFFu, pixel(painted, x, y) & 0xFFFFFFu);
                const std::uint32_t from = pixel(source, at.x(), at.y());
                // A premultiplied target gets alpha forced to 0xFF, because the source's random
                // alpha byte is no real alpha. An RGB32 target keeps the source word as it is,
                // including that byte.
                ASSERT_EQ(got, opaque ? from | 0xFF000000u : from);
            }
    }
}

TEST(WindowImage, OtherFormatsAndScaledImagesAreLeftToThePainter)
{
    const QImage source = noise(8, 8, QImage::Format_RGB32, 3);
    for (const QImage::Format format :
         {QImage::Format_ARGB32, QImage::Format_RGB16, QImage::Format_RGB888}) {
        QImage target(8, 8, format);
        target.fill(Qt::red);
        const QImage before = target;
        EXPECT_FALSE(copyToWindowImage(source, target, QRegion(0, 0, 8, 8), {})) << format;
        EXPECT_EQ(target, before);
    }
    QImage scaled(16, 16, QImage::Format_ARGB32_Premultiplied);
    // At a ratio of 2 the target's pixels no longer match the source's one to one, so the copy
    // declines and leaves the work to the painter.
    scaled.setDevicePixelRatio(2.0);
    EXPECT_FALSE(copyToWindowImage(source, scaled, QRegion(0, 0, 8, 8), {}));
}

} // namespace windowimage_test
