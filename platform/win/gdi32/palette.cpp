/*
 * Implements logical palettes and the screen's system palette. CreatePalette copies the caller's
 * entries into a PaletteObject in the handle table; the other calls read it back under the table
 * lock, and nearest-colour queries go through a small per-palette cache in nearestIndex. The
 * system palette is a fixed 256-entry table built once. Selecting a palette only stores its handle
 * in the DC, and realising one maps nothing.
 */
#include "platform/win/gdi32/palette.h"

#include "platform/win/gdi32/gdiobject.h"

#include <algorithm>

namespace gdi {

// Built on first use and shared by every caller; the static initialisation is thread-safe under
// the language rules.
const std::array<PALETTEENTRY, 256> &systemPalette()
{
    static const std::array<PALETTEENTRY, 256> entries = [] {
        // The twenty static colours a Windows screen reserves, in the order it keeps them.
        constexpr PALETTEENTRY low[10] = {{0, 0, 0, 0},      {128, 0, 0, 0},     {0, 128, 0, 0},
                                          {128, 128, 0, 0},  {0, 0, 128, 0},     {128, 0, 128, 0},
                                          {0, 128, 128, 0},  {192, 192, 192, 0}, {192, 220, 192, 0},
                                          {166, 202, 240, 0}};
        constexpr PALETTEENTRY high[10] = {
            {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},
            {0, 255, 0, 0},     {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},
            {0, 255, 255, 0},   {255, 255, 255, 0}};
        // The twenty fixed colours take the first and last ten slots; the 236 slots between them
        // stay all zero.
        std::array<PALETTEENTRY, 256> table{};
        std::copy(std::begin(low), std::end(low), table.begin());
        std::copy(std::begin(high), std::end(high), table.end() - 10);
        return table;
    }();
    return entries;
}

} // namespace gdi

UINT gdi::PaletteObject::nearestIndex(COLORREF color) const
{
    // Only the red, green and blue bytes decide the answer.
    const std::uint32_t rgb = color & 0xFFFFFF;
    // A 32-bit multiply-and-shift keeps the top 6 bits of the product, so the slot is always one
    // of 64. Two colours that share a slot evict each other, which costs a fresh search but never
    // a wrong answer.
    const std::size_t slot = (rgb * 0x9E3779B1u) >> 26;
    // A miss searches every entry and stores the result, so repeated queries for one colour search
    // only once.
    if (cachedColors[slot] != rgb) {
        cachedIndexes[slot] = static_cast<UINT>(
            nearestPaletteIndex(entries.data(), static_cast<int>(entries.size()), rgb));
        cachedColors[slot] = rgb;
    }
    return cachedIndexes[slot];
}

// CreatePalette
HPALETTE CreatePalette(const LOGPALETTE *palette)
{
    // A null pointer, any version other than the one tested, or an empty palette fails with a null
    // handle.
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0)
        return gdi::fail(ERROR_INVALID_PARAMETER, nullptr);
    gdi::PaletteObject object;
    object.entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    auto lock = gdi::lockTable();
    return gdi::addPalette(std::move(object));
}

// GetPaletteEntries
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY *entries)
{
    auto lock = gdi::lockTable();
    const gdi::PaletteObject *object = gdi::findPalette(palette);
    if (!object)
        return gdi::fail(ERROR_INVALID_HANDLE, 0);
    const auto size = static_cast<UINT>(object->entries.size());
    // A null buffer asks only for the entry count, so start and count are not checked.
    if (!entries)
        return size;
    if (start >= size)
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    // The copy is clamped to the entries that exist: for example, with 16 entries, start 10 and
    // count 20 copy 6.
    const UINT copied = std::min(count, size - start);
    std::copy_n(object->entries.begin() + start, copied, entries);
    return copied;
}

// GetSystemPaletteEntries
// The screen is a true-colour device; it answers with the fixed palette a palette screen
// would hold after start-up.
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY *entries)
{
    auto lock = gdi::lockTable();
    if (!gdi::findDC(dc))
        return gdi::fail(ERROR_INVALID_HANDLE, 0);
    const auto &system = gdi::systemPalette();
    // As with logical palettes, a null buffer returns the size, here always 256.
    if (!entries)
        return static_cast<UINT>(system.size());
    if (start >= system.size())
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    // Clamped as in GetPaletteEntries; start 250 with count 20 copies 6.
    const UINT copied = std::min<UINT>(count, static_cast<UINT>(system.size()) - start);
    std::copy_n(system.begin() + start, copied, entries);
    return copied;
}

// GetNearestPaletteIndex
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color)
{
    auto lock = gdi::lockTable();
    const gdi::PaletteObject *object = gdi::findPalette(palette);
    if (!object)
        return gdi::fail(ERROR_INVALID_HANDLE, CLR_INVALID);
    return object->nearestIndex(color);
}

// SelectPalette
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL /*forceBackground*/)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    // Both handles must resolve; on failure the DC keeps its current palette.
    if (!context || !gdi::findPalette(palette))
        return gdi::fail(ERROR_INVALID_HANDLE, nullptr);
    // The previous handle is returned so that the caller can select it back.
    const HPALETTE previous = context->state.palette;
    context->state.palette = palette;
    return previous;
}

// RealizePalette
// The screen is not a palette device: nothing has to be mapped, so no entry is.
UINT RealizePalette(HDC dc)
{
    // Only the DC handle is checked; the selected palette is not looked at.
    auto lock = gdi::lockTable();
    if (!gdi::findDC(dc))
        return gdi::fail(ERROR_INVALID_HANDLE, static_cast<UINT>(GDI_ERROR));
    return 0;
}
