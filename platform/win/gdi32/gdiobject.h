#pragma once

// The objects behind GDI handles and the table that owns them. Internal to gdi32 and to the
// window backing of user32, which hands its backing images to device contexts made here.

#include "platform/win/gdi32/pixelbuffer.h"
#include "platform/win/gdi32/region.h"
#include "platform/win/gdi32/wingdi.h"
#include "platform/win/kernel32/lasterror.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace gdi {

struct BitmapObject
{
    std::shared_ptr<PixelBuffer> pixels;
    int reportedBitsPerPixel = 0; // what GetObject tells: 1 for the stock bitmap
    bool dibSection = false;
    HDC selectedInto = nullptr;
};

struct PaletteObject
{
    std::vector<PALETTEENTRY> entries;

    // The entry closest to the colour; a display asks for the same few colours over and over,
    // and a palette's entries never change, so the answers are kept.
    UINT nearestIndex(COLORREF color) const;

private:
    static constexpr std::size_t cacheSize = 64;
    static constexpr std::uint32_t noColor = 0xFFFFFFFF;
    mutable std::array<std::uint32_t, cacheSize> cachedColors = filledWithNoColor();
    mutable std::array<UINT, cacheSize> cachedIndexes{};

    static constexpr std::array<std::uint32_t, cacheSize> filledWithNoColor()
    {
        std::array<std::uint32_t, cacheSize> colors{};
        colors.fill(noColor);
        return colors;
    }
};

struct PenObject
{
    LOGPEN pen{};
};

struct BrushObject
{
    LOGBRUSH brush{};
};

struct FontObject
{
    LOGFONTA font{};
};

enum class DeviceKind
{
    memory,  // a bitmap selected into it is its surface
    window,  // a window's backing image
    display, // the screen: answers questions, draws nothing
};

// What SaveDC keeps and RestoreDC brings back.
struct DeviceState
{
    HBITMAP bitmap = nullptr;
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    HPALETTE palette = nullptr;
    POINT origin{0, 0};
    POINT position{0, 0};
    std::optional<RECT> clip; // device coordinates; none means the whole visible area
    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    int rop2 = R2_COPYPEN;
};

struct DeviceContext
{
    DeviceKind kind = DeviceKind::memory;
    std::shared_ptr<PixelBuffer> surface; // none on the display, or a memory DC's stock bitmap
    RECT visible{0, 0, 0, 0};             // device coordinates
    // A window's paint DC whose visible area is several rectangles: they lie within `visible`,
    // their box, and apart from each other; drawing lands in them only. None for one rectangle.
    std::vector<RECT> parts;
    DeviceState state;
    std::vector<DeviceState> saved;
    RECT dirty{0, 0, 0, 0}; // device area written since the window backing last asked
    // A window's paint DC: the screen shows the whole area it paints, whatever it changed.
    bool painting = false;
};

// Leaves the thread's last error and gives the call's failure value.
template <typename T> T fail(LONG error, T result)
{
    SetLastError(static_cast<DWORD>(error));
    return result;
}

// Every GDI entry point holds this lock for its whole call: GDI state is shared by all threads.
std::unique_lock<std::mutex> lockTable();

// Handle lookups; the table lock must be held. A handle of another kind gives nullptr.
DeviceContext *findDC(HDC dc);
BitmapObject *findBitmap(HGDIOBJ handle);
PaletteObject *findPalette(HGDIOBJ handle);
PenObject *findPen(HGDIOBJ handle);
BrushObject *findBrush(HGDIOBJ handle);
FontObject *findFont(HGDIOBJ handle);

HBITMAP addBitmap(BitmapObject object);
HPALETTE addPalette(PaletteObject object);
HPEN addPen(PenObject object);
HBRUSH addBrush(BrushObject object);
HFONT addFont(FontObject object);
HDC addDC(DeviceContext dc);

bool isStockObject(HGDIOBJ handle);
DWORD objectType(HGDIOBJ handle);
bool removeObject(HGDIOBJ handle); // false for stock objects and unknown handles
void removeDC(HDC dc);

HGDIOBJ stockObject(int index);

// The screen's fixed palette: the twenty static colours at 0..9 and 246..255, black between.
const std::array<PALETTEENTRY, 256> &systemPalette();

// Rectangle helpers, inline: every drawing call and every region step asks them.
inline bool isEmpty(const RECT &r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

inline RECT intersect(const RECT &a, const RECT &b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (isEmpty(r))
        return RECT{0, 0, 0, 0};
    return r;
}

inline RECT unite(const RECT &a, const RECT &b)
{
    if (isEmpty(a))
        return b;
    if (isEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// The area a device context may draw in, in device coordinates: visible area and clip.
RECT drawableArea(const DeviceContext &dc);

// The rectangles a device context may draw in, in device coordinates: its drawable area, in
// the parts of its visible area when that has several. Apart from each other; none are empty.
class DrawableParts
{
public:
    explicit DrawableParts(const DeviceContext &dc);
    const RECT *begin() const { return rects_.data(); }
    const RECT *end() const { return rects_.data() + count_; }
    bool contains(LONG x, LONG y) const;

private:
    std::array<RECT, Region::maximumRects> rects_; // the first count_ are set
    std::size_t count_ = 0;
};

// Logical to device coordinates.
inline POINT toDevice(const DeviceContext &dc, LONG x, LONG y)
{
    return POINT{x - dc.state.origin.x, y - dc.state.origin.y};
}
inline RECT toDevice(const DeviceContext &dc, const RECT &logical)
{
    return RECT{logical.left - dc.state.origin.x, logical.top - dc.state.origin.y,
                logical.right - dc.state.origin.x, logical.bottom - dc.state.origin.y};
}

// Records pixels written, for the window backing's repaint.
void markDirty(DeviceContext &dc, const RECT &deviceArea);

// Window device contexts, for the window backing (user32/windowdc). A paint DC's visible area
// may be a region of several rectangles.
HDC createWindowDC(std::shared_ptr<PixelBuffer> backing, const RECT &visible);
HDC createWindowDC(std::shared_ptr<PixelBuffer> backing, const Region &visible);
HDC createDisplayDC();
// Gives the area drawn since the last call and clears it.
RECT takeDirtyArea(HDC dc);
// Ends a window or display DC; false for a memory DC or an unknown handle.
bool releaseDeviceDC(HDC dc);

} // namespace gdi
