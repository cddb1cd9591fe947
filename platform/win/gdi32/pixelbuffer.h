#pragma once

// The pixels of a bitmap or of a window's backing image, and the few ways GDI writes them.
// Internal to gdi32 and to the window backing of user32.

#include "platform/win/gdi32/wingdi.h"

#include <array>
#include <cstdlib>
#include <memory>

namespace gdi {

class PixelBuffer
{
public:
    // Zero-filled pixels of 8, 24 or 32 bits; nullptr when the size cannot be had.
    static std::shared_ptr<PixelBuffer> create(LONG width, LONG height, int bitsPerPixel,
                                               bool bottomUp);

    LONG width() const { return width_; }
    LONG height() const { return height_; }
    LONG pitch() const { return pitch_; }
    int bitsPerPixel() const { return bitsPerPixel_; }
    int bytesPerPixel() const { return bitsPerPixel_ / 8; }
    bool bottomUp() const { return bottomUp_; }
    BYTE *bits() { return storage_.get(); }
    const BYTE *bits() const { return storage_.get(); }
    std::size_t sizeInBytes() const;
    RECT bounds() const { return RECT{0, 0, width_, height_}; }

    // First byte of screen row y (0 is the top row), whatever the storage order.
    BYTE *row(LONG y) { return storage_.get() + rowOffset(y); }
    const BYTE *row(LONG y) const { return storage_.get() + rowOffset(y); }

    // The colour table of an 8-bit buffer.
    std::array<RGBQUAD, 256> colors{};
    int colorCount = 0;

    // The value that stands for a colour here: the nearest table entry at 8 bits, else the
    // COLORREF itself.
    DWORD valueOf(COLORREF color) const;
    COLORREF colorOf(DWORD value) const;

    // Pixel access by screen coordinates; the caller clips.
    DWORD valueAt(LONG x, LONG y) const;
    COLORREF colorAt(LONG x, LONG y) const { return colorOf(valueAt(x, y)); }
    void store(LONG x, LONG y, DWORD value);
    void fill(const RECT &area, DWORD value);
    void invert(const RECT &area);
    // Mixes a colour into one pixel by a coverage of 0..255; 8-bit buffers take the colour
    // from half coverage on, as they cannot mix.
    void blend(LONG x, LONG y, COLORREF color, int coverage);

private:
    PixelBuffer() = default;
    std::size_t rowOffset(LONG y) const
    {
        const LONG storedRow = bottomUp_ ? height_ - 1 - y : y;
        return static_cast<std::size_t>(storedRow) * static_cast<std::size_t>(pitch_);
    }

    LONG width_ = 0;
    LONG height_ = 0;
    LONG pitch_ = 0;
    int bitsPerPixel_ = 0;
    bool bottomUp_ = true;
    struct FreeStorage
    {
        void operator()(BYTE *bits) const { std::free(bits); }
    };
    // From calloc, so that the pages of a large image cost nothing until they are drawn on.
    std::unique_ptr<BYTE[], FreeStorage> storage_;
};

// Turns pixels of a source layout into values of a destination buffer; an 8-bit source goes
// through a table made once.
class ValueMap
{
public:
    ValueMap(const PixelBuffer &destination, int sourceBitsPerPixel, const RGBQUAD *sourceColors,
             int sourceColorCount);

    DWORD operator()(const BYTE *sourcePixel) const
    {
        if (sourceBitsPerPixel_ == 8)
            return table_[sourcePixel[0]];
        const COLORREF color = RGB(sourcePixel[2], sourcePixel[1], sourcePixel[0]);
        return destination_.bitsPerPixel() == 8 ? destination_.valueOf(color) : color;
    }

private:
    const PixelBuffer &destination_;
    int sourceBitsPerPixel_;
    std::array<DWORD, 256> table_{};
};

// Stores a value at a pixel address of a buffer of the given depth.
inline void storeValue(BYTE *p, int bitsPerPixel, DWORD value)
{
    if (bitsPerPixel == 8) {
        p[0] = static_cast<BYTE>(value);
        return;
    }
    p[0] = GetBValue(value);
    p[1] = GetGValue(value);
    p[2] = GetRValue(value);
    if (bitsPerPixel == 32)
        p[3] = 0xFF;
}

// Index of the table entry nearest to a colour (squared distance in RGB, the lowest index among
// equals).
int nearestColorIndex(const RGBQUAD *table, int count, COLORREF color);
int nearestPaletteIndex(const PALETTEENTRY *entries, int count, COLORREF color);

} // namespace gdi
