/*
 * Works out the sizes of DIB rows and packed DIBs, and builds the two global-memory blocks that a
 * DIB surface needs. The first is a 256-entry logical palette seeded with the static colours. They
 * come from the screen's system palette when the screen uses a palette, and from a fixed table
 * otherwise. The second is a BITMAPINFO with a full 256-entry colour table and, on request, room
 * for the pixels. The caller frees both blocks with GlobalFreeMem.
 */
#include "controls/MMDIB.h"

#include "engine/MMUtils.h"
#include "platform/classlib/sysutils.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/palette.h"
#include "platform/win/user32/windowdc.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int paletteEntries = 256;
constexpr int staticLow = 10;   // entries 0..9
constexpr int staticHigh = 246; // entries 246..255
// The two WORD fields of LOGPALETTE take 4 bytes, followed by one 4-byte PALETTEENTRY per entry.
constexpr std::int32_t logPaletteBytes = 4 + paletteEntries * 4;
// The colour table is reserved at full size for every depth, so any image room CreateDIBInfo adds
// starts at this fixed offset.
constexpr std::int32_t infoBytes = sizeof(BITMAPINFOHEADER) + paletteEntries * sizeof(RGBQUAD);

// The static colours of a screen without a palette.
constexpr PALETTEENTRY staticColours[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0}};

// Releases the screen DC on every way out.
class ScreenDC
{
public:
    ScreenDC() : dc_(GetDC(nullptr)) {}
    ~ScreenDC()
    {
        if (dc_)
            ReleaseDC(nullptr, dc_);
    }
    ScreenDC(const ScreenDC &) = delete;
    ScreenDC &operator=(const ScreenDC &) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

} // namespace

std::int32_t DIBRowBytes(std::int32_t n)
{
    // Rounds n bits up to a multiple of 32 and converts to bytes, in 64-bit so n near the int32
    // limit cannot overflow the sum; e.g. n = 100 gives 131 / 32 = 4 words, so 16 bytes.
    return static_cast<std::int32_t>((static_cast<std::int64_t>(n) + 31) / 32 * 4);
}

DWORD DIBTotalSize(const BITMAPINFOHEADER &Header)
{
    // Counts four bytes per colour-table entry; for a block from CreateDIBInfo without bits,
    // biSizeImage is 0, so this is header plus table.
    return Header.biSize + Header.biSizeImage + 4 * Header.biClrUsed;
}

LOGPALETTE *CreateStaticLogPalette()
{
    ScreenDC screen;
    auto *palette = static_cast<LOGPALETTE *>(GlobalAllocMem(logPaletteBytes));
    palette->palVersion = 0x300;
    palette->palNumEntries = paletteEntries;
    PALETTEENTRY *entries = palette->palPalEntry;
    const HDC dc = screen.get();
    // The system palette is read only on a palette device with at most 256 colours; a failed GetDC
    // falls back to the fixed table.
    const bool paletteScreen = dc && (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0 &&
                               GetDeviceCaps(dc, NUMCOLORS) <= paletteEntries;
    if (paletteScreen) {
        // The first ten and the last ten system entries go to the same slots.
        GetSystemPaletteEntries(dc, 0, staticLow, entries);
        GetSystemPaletteEntries(dc, staticHigh, paletteEntries - staticHigh, entries + staticHigh);
    } else {
        // The table's first ten colours fill 0..9 and its last ten fill 246..255.
        std::copy_n(staticColours, staticLow, entries);
        std::copy_n(staticColours + staticLow, paletteEntries - staticHigh, entries + staticHigh);
    }
    return palette;
}

BITMAPINFO *CreateDIBInfo(std::int32_t BitsPerPixel, std::int32_t Orientation, std::int32_t Width,
                          std::int32_t Height, bool WithBits)
{
    // Any depth above 8 other than 24 becomes 24, e.g. 32 becomes 24; depths up to 8 are kept as
    // given.
    if (BitsPerPixel > 8 && BitsPerPixel != 24)
        BitsPerPixel = 24;
    // A zero or negative size becomes 1, so the header never describes an empty bitmap.
    Width = std::max(Width, 1);
    Height = std::max(Height, 1);
    // Example: Width 100 at 24 bits gives (2400 + 31) / 32 * 4 = 300 bytes per row.
    const std::int64_t rowBytes = (std::int64_t{Width} * BitsPerPixel + 31) / 32 * 4;
    const std::int64_t imageBytes = WithBits ? rowBytes * Height : 0;
    // A block beyond the 32-bit size range cannot be had, as memory runs out.
    if (imageBytes > std::numeric_limits<std::int32_t>::max() - infoBytes)
        throw EOutOfMemory();
    auto *info = static_cast<BITMAPINFO *>(
        GlobalAllocMem(static_cast<std::int32_t>(infoBytes + imageBytes)));
    BITMAPINFOHEADER &h = info->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = Width;
    // The orientation gives the sign of the height; with DIBOrientation 1 it is positive, so the
    // DIB is bottom-up.
    h.biHeight = static_cast<LONG>(std::int64_t{Orientation} * Height);
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(BitsPerPixel);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(imageBytes);
    // Only 4- and 8-bit DIBs declare a colour table; the other depths declare none, though the
    // room is still allocated.
    h.biClrUsed = BitsPerPixel == 4 ? 16 : BitsPerPixel == 8 ? 256 : 0;
    return info;
}
