#pragma once

// Picture files that the window tests write at run time: a JPEG of colour bands and a bitmap
// file with an exact key colour.

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace testpictures {

// The bytes of a JPEG of the colours rgbAt(x, y) gives (0xRRGGBB), at the quality given, with
// the encoder's default chroma subsampling or with full chroma resolution; baseline unless
// progressive is asked for.
inline std::vector<std::uint8_t> JpegBytes(int width, int height,
                                           const std::function<std::uint32_t(int, int)> &rgbAt,
                                           int quality = 100, bool fullChroma = false,
                                           bool progressive = false)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (fullChroma)
        for (int c = 0; c < info.num_components; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = rgbAt(x, static_cast<int>(info.next_scanline));
            row[3 * x] = static_cast<std::uint8_t>(rgb >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(rgb);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> data(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return data;
}

// The bytes of a JPEG whose left half has one colour and right half another, at the best
// quality.
inline std::vector<std::uint8_t> JpegBytes(int width, int height, std::uint32_t leftRgb,
                                           std::uint32_t rightRgb)
{
    return JpegBytes(width, height, [&](int x, int) { return x < width / 2 ? leftRgb : rightRgb; });
}

// The same JPEG written to a file.
inline void WriteJpeg(const std::filesystem::path &file, int width, int height,
                      std::uint32_t leftRgb, std::uint32_t rightRgb)
{
    const std::vector<std::uint8_t> data = JpegBytes(width, height, leftRgb, rightRgb);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

// A 24-bit bitmap file, bottom row first, from rows of 0xRRGGBB values given top row first.
inline void WriteBmp(const std::filesystem::path &file,
                     const std::vector<std::vector<std::uint32_t>> &rows)
{
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(rows.front().size());
    const int stride = (width * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> data(54 + static_cast<std::size_t>(stride * height), 0);
    auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            data[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    data[0] = 'B';
    data[1] = 'M';
    put(2, static_cast<std::uint32_t>(data.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb =
                rows[static_cast<std::size_t>(height - 1 - y)][static_cast<std::size_t>(x)];
            const std::size_t at = 54 + static_cast<std::size_t>(y * stride + 3 * x);
            data[at] = static_cast<std::uint8_t>(rgb);
            data[at + 1] = static_cast<std::uint8_t>(rgb >> 8);
            data[at + 2] = static_cast<std::uint8_t>(rgb >> 16);
        }
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

} // namespace testpictures
