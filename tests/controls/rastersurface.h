#pragma once

// A bare pixel buffer with a surface's geometry (bottom-up rows padded to 4 bytes), published
// in DrawGlobals as BeginDraw would publish it, for tests of the raster primitives.

#include "controls/MMRaster.h"

#include <cstdint>
#include <string>
#include <vector>

class RasterSurface
{
public:
    static constexpr std::uint8_t guardByte = 0xA5;
    static constexpr std::size_t guardBytes = 16;

    RasterSurface(int width, int height, int bitsPerPixel)
        : width(width), height(height), bytesPerPixel(bitsPerPixel / 8),
          pitch((width * bytesPerPixel + 3) & ~3),
          memory(guardBytes * 2 + static_cast<std::size_t>(pitch * height), 0)
    {
        std::fill(memory.begin(), memory.begin() + guardBytes, guardByte);
        std::fill(memory.end() - guardBytes, memory.end(), guardByte);
        DrawGlobals.Bits = bits();
        DrawGlobals.Pitch = pitch;
        DrawGlobals.RowStep = -pitch;
        DrawGlobals.BitsPerPixel = bitsPerPixel;
        DrawGlobals.BytesPerPixel = bytesPerPixel;
        DrawGlobals.Width = width;
        DrawGlobals.Height = height;
        DrawGlobals.ClipRect = RECT{0, 0, width, height};
        DrawGlobals.PenPos = POINT{0, 0};
        // One drawing value per depth: palette index 5, or a COLORREF with three distinct
        // bytes so that a byte-order fault shows.
        DrawGlobals.PixelValue = bitsPerPixel == 8 ? 0x05050505u : 0x00112233u;
    }

    ~RasterSurface() { DrawGlobals = TDrawGlobals{}; }

    RasterSurface(const RasterSurface &) = delete;
    RasterSurface &operator=(const RasterSurface &) = delete;

    std::uint8_t *bits() { return memory.data() + guardBytes; }

    std::uint8_t *at(int x, int y) { return bits() + (height - 1 - y) * pitch + x * bytesPerPixel; }

    // The value at a pixel as the primitives store it: 8 bits the index, 24 bits the COLORREF.
    std::uint32_t value(int x, int y)
    {
        const std::uint8_t *p = at(x, y);
        if (bytesPerPixel == 1)
            return p[0];
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }

    void setValue(int x, int y, std::uint32_t v)
    {
        std::uint8_t *p = at(x, y);
        if (bytesPerPixel == 1) {
            p[0] = static_cast<std::uint8_t>(v);
            return;
        }
        p[0] = static_cast<std::uint8_t>(v >> 16);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v);
    }

    // One string per screen row: '.' untouched (0), '#' the drawing value, '?' anything else.
    std::vector<std::string> picture()
    {
        const std::uint32_t drawn =
            bytesPerPixel == 1 ? (DrawGlobals.PixelValue & 0xFF) : DrawGlobals.PixelValue;
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = value(x, y);
                row += v == 0 ? '.' : v == drawn ? '#' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

    bool paddingUntouched()
    {
        for (int y = 0; y < height; ++y)
            for (int i = width * bytesPerPixel; i < pitch; ++i)
                if (bits()[y * pitch + i] != 0)
                    return false;
        return true;
    }

    bool guardsIntact() const
    {
        for (std::size_t i = 0; i < guardBytes; ++i)
            if (memory[i] != guardByte || memory[memory.size() - 1 - i] != guardByte)
                return false;
        return true;
    }

    int width;
    int height;
    int bytesPerPixel;
    int pitch;
    std::vector<std::uint8_t> memory;
};
