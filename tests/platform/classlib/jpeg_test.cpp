#include "platform/classlib/jpeg.h"

#include "platform/win/gdi32/paint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

// Last: libjpeg defines TRUE and FALSE as macros.
#include "tests/platform/classlib/pictures.h"

namespace {

// A JPEG of a picture whose left half is red and right half blue, at high quality.
std::vector<std::uint8_t> RedBlueJpeg(int width, int height)
{
    return testpictures::JpegBytes(width, height, 0xFF0000, 0x0000FF);
}

bool Near(COLORREF got, COLORREF want)
{
    auto close = [](int a, int b) { return std::abs(a - b) <= 8; };
    return close(GetRValue(got), GetRValue(want)) && close(GetGValue(got), GetGValue(want)) &&
           close(GetBValue(got), GetBValue(want));
}

TEST(JPEGImage, DecodesIntoA24BitBitmap)
{
    const auto data = RedBlueJpeg(32, 16);
    TJPEGImage image;
    image.LoadFromMemory(data.data(), data.size());
    EXPECT_EQ(image.Width(), 32);
    EXPECT_EQ(image.Height(), 16);
    TBitmap bitmap;
    bitmap.Assign(&image);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    HDC dc = bitmap.Canvas()->Handle();
    EXPECT_TRUE(Near(GetPixel(dc, 2, 0), RGB(255, 0, 0)));
    EXPECT_TRUE(Near(GetPixel(dc, 29, 15), RGB(0, 0, 255)));
    EXPECT_THROW(image.SetWidth(3), EInvalidGraphicOperation);
}

// Damaged data raises EJPEG and leaves the picture as it was.
TEST(JPEGImage, DamagedDataRaises)
{
    auto data = RedBlueJpeg(16, 16);
    TJPEGImage image;
    image.LoadFromMemory(data.data(), data.size());
    const std::vector<std::uint8_t> garbage(200, 0x5A);
    EXPECT_THROW(image.LoadFromMemory(garbage.data(), garbage.size()), EJPEG);
    data.resize(40);
    EXPECT_THROW(image.LoadFromMemory(data.data(), data.size()), EJPEG);
    EXPECT_EQ(image.Width(), 16);
    EXPECT_THROW(image.LoadFromFile("/nonexistent/picture.jpg"), EJPEG);
}

TEST(JPEGImage, PictureLoadsJpegFilesByExtension)
{
    const auto data = RedBlueJpeg(8, 4);
    const auto path = std::filesystem::temp_directory_path() / "tarvolin-picture-test.JPG";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()),
               static_cast<std::streamsize>(data.size()));
    TPicture picture;
    picture.LoadFromFile(path.string());
    std::filesystem::remove(path);
    ASSERT_NE(dynamic_cast<TJPEGImage *>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 8);

    // Drawn on a canvas, the picture stretches over the rectangle.
    TBitmap target;
    target.SetSize(16, 8);
    target.Canvas()->StretchDraw(Rect(0, 0, 16, 8), picture.Graphic());
    EXPECT_TRUE(Near(GetPixel(target.Canvas()->Handle(), 1, 1), RGB(255, 0, 0)));
    EXPECT_TRUE(Near(GetPixel(target.Canvas()->Handle(), 14, 6), RGB(0, 0, 255)));
}

} // namespace
