#pragma once

// A memory DC holding a fresh DIB section, for tests of the GDI calls that draw on it.

#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/dib.h"
#include "platform/win/gdi32/paint.h"

#include <algorithm>
#include <string>
#include <vector>

class GdiSurface
{
public:
    // An 8-bit surface takes the given colour table, or black and white when none is given.
    GdiSurface(int width, int height, int bitsPerPixel, std::vector<RGBQUAD> colors = {},
               bool bottomUp = true)
        : width(width), height(height)
    {
        if (colors.empty() && bitsPerPixel == 8)
            colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
        info.resize(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto *bmi = reinterpret_cast<BITMAPINFO *>(info.data());
        bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi->bmiHeader.biWidth = width;
        bmi->bmiHeader.biHeight = bottomUp ? height : -height;
        bmi->bmiHeader.biPlanes = 1;
        bmi->bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
        bmi->bmiHeader.biCompression = BI_RGB;
        bmi->bmiHeader.biClrUsed = static_cast<DWORD>(colors.size());
        for (std::size_t i = 0; i < colors.size(); ++i)
            bmi->bmiColors[i] = colors[i];
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        previous = static_cast<HBITMAP>(SelectObject(dc, bitmap));
    }

    ~GdiSurface()
    {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }

    GdiSurface(const GdiSurface &) = delete;
    GdiSurface &operator=(const GdiSurface &) = delete;

    int pitch() const
    {
        DIBSECTION ds{};
        GetObjectA(bitmap, sizeof(ds), &ds);
        return ds.dsBm.bmWidthBytes;
    }

    // Byte address of screen pixel (x, y) of a bottom-up DIB.
    BYTE *at(int x, int y, int bytesPerPixel) const
    {
        return static_cast<BYTE *>(bits) + (height - 1 - y) * pitch() + x * bytesPerPixel;
    }

    // The picture as colours, one string per row: '.' for the given background, '#' otherwise.
    std::vector<std::string> picture(COLORREF background) const
    {
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x)
                row += GetPixel(dc, x, y) == background ? '.' : '#';
            rows.push_back(row);
        }
        return rows;
    }

    const BITMAPINFO *bitmapInfo() const
    {
        return reinterpret_cast<const BITMAPINFO *>(info.data());
    }

    int width;
    int height;
    std::vector<BYTE> info;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HBITMAP previous = nullptr;
    void *bits = nullptr;
};
