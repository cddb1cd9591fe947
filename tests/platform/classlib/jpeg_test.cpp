#include "platform/classlib/jpeg.h"

#include "platform/win/gdi32/paint.h"
#include "tests/support/contained_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

// The offset of the first marker of the given kind, or the size when there is none.
std::size_t MarkerAt(const std::vector<std::uint8_t> &data, std::uint8_t kind)
{
    for (std::size_t at = 2; at + 1 < data.size(); ++at)
        if (data[at] == 0xFF && data[at + 1] == kind)
            return at;
    return data.size();
}

// The file with its frame header claiming another size.
std::vector<std::uint8_t> Claiming(std::vector<std::uint8_t> data, int width, int height)
{
    std::size_t frame = std::min(MarkerAt(data, 0xC0), MarkerAt(data, 0xC2));
    data.at(frame + 5) = static_cast<std::uint8_t>(height >> 8);
    data.at(frame + 6) = static_cast<std::uint8_t>(height);
    data.at(frame + 7) = static_cast<std::uint8_t>(width >> 8);
    data.at(frame + 8) = static_cast<std::uint8_t>(width);
    return data;
}

// The file cut after the first scan header plus some of its data.
std::vector<std::uint8_t> CutInScan(std::vector<std::uint8_t> data, double dataKept)
{
    const std::size_t scan = MarkerAt(data, 0xDA);
    const std::size_t dataStart = scan + 2 + (data.at(scan + 2) << 8 | data.at(scan + 3));
    data.resize(dataStart + static_cast<std::size_t>((data.size() - dataStart) * dataKept));
    return data;
}

// What loading the bytes answered: "ok WxH" or the exception's class and text.
std::string LoadAnswer(const std::vector<std::uint8_t> &data)
{
    TJPEGImage image;
    try {
        image.LoadFromMemory(data.data(), data.size());
    } catch (const EJPEG &error) {
        return std::string("EJPEG: ") + error.what();
    } catch (const std::exception &error) {
        return std::string("other: ") + error.what();
    }
    return "ok " + std::to_string(image.Width()) + "x" + std::to_string(image.Height());
}

// Damaged and hostile pictures: each is refused with EJPEG and the decoder's reason, quickly and
// without taking the memory its header claims; each runs in a child so that a crash, a hang or
// a runaway allocation fails its case.
TEST(JPEGImage, HostilePicturesAreRefusedWithinLimits)
{
    const auto baseline = RedBlueJpeg(256, 64);
    const auto progressive = testpictures::JpegBytes(
        16, 16, [](int x, int) { return x < 8 ? 0x808080u : 0x404040u; }, 100, false, true);
    struct Case
    {
        const char *name;
        std::vector<std::uint8_t> data;
        const char *answer; // the start of the answer
        const char *reason; // a part of the message
    };
    const Case cases[] = {
        {"an intact picture", baseline, "ok 256x64", ""},
        {"random bytes", std::vector<std::uint8_t>(200, 0x5A), "EJPEG", "Not a JPEG file"},
        {"cut inside the headers", {baseline.begin(), baseline.begin() + 40}, "EJPEG", ""},
        {"cut right after the headers", CutInScan(baseline, 0), "EJPEG", "Premature end"},
        {"cut halfway through the data", CutInScan(baseline, 0.5), "EJPEG", "Premature end"},
        {"a baseline file claiming 18900 x 18900", Claiming(baseline, 18900, 18900), "EJPEG",
         "Corrupt JPEG data"},
        {"a progressive file claiming 65500 x 65500", Claiming(progressive, 65500, 65500), "EJPEG",
         "65500 x 65500 pixels is larger than 1 GiB"},
        {"a progressive file whose coefficients outgrow the decoder's memory",
         Claiming(progressive, 15000, 15000), "EJPEG", "more than 256 MiB to decode"},
        {"a progressive file cut in its first scan", CutInScan(progressive, 0.5), "EJPEG",
         "Premature end"},
    };
    for (const Case &c : cases) {
        const ContainedOutcome outcome = RunContained([&] { return LoadAnswer(c.data); });
        if (!outcome.returned()) {
            ADD_FAILURE() << c.name << ": " << outcome.describe();
            continue;
        }
        EXPECT_EQ(outcome.result.rfind(c.answer, 0), 0u)
            << c.name << ": got \"" << outcome.result << "\", want \"" << c.answer << "...\"";
        EXPECT_NE(outcome.result.find(c.reason), std::string::npos)
            << c.name << ": got \"" << outcome.result << "\", want it to say \"" << c.reason
            << "\"";
    }
}

// A pipe or a folder in a picture file's place is refused without waiting for a writer.
TEST(JPEGImage, NonRegularPictureFilesAreRefused)
{
    TempFolder folder;
    const std::string fifo = (folder.path() / "pipe.jpg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {fifo, folder.path().string(), std::string("/dev/zero")}) {
        const ContainedOutcome outcome = RunContained(
            [&] {
                TJPEGImage image;
                try {
                    image.LoadFromFile(path);
                } catch (const EJPEG &error) {
                    return std::string("EJPEG: ") + error.what();
                }
                return std::string("ok");
            },
            ContainedLimits{std::chrono::seconds(10)});
        ASSERT_TRUE(outcome.returned()) << path << ": " << outcome.describe();
        EXPECT_EQ(outcome.result.rfind("EJPEG", 0), 0u) << path << ": " << outcome.result;
    }
}

} // namespace
