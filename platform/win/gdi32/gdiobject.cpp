/*
 * Holds every GDI object in one process-wide table keyed by handle value, as a variant of device
 * context, bitmap, palette, pen, brush or font. add hands out handles from a rising counter, the
 * stock objects are made when the table is first used, and each find function returns the object
 * only when the handle names a live object of that kind. Device contexts are also listed in
 * contexts, so removeObject can refuse anything a DC still selects. Window and screen DCs given
 * back are parked and handed out again by the next addDC that makes one. None of these functions
 * locks; callers hold lockTable's lock.
 */
#include "platform/win/gdi32/gdiobject.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace gdi {

namespace {

using Object =
    std::variant<DeviceContext, BitmapObject, PaletteObject, PenObject, BrushObject, FontObject>;

// Stock entries are never removed; released ones look absent to find, isStockObject and objectType
// but keep their handle.
struct Entry
{
    Object object;
    bool stock = false;
    // A window or screen DC given back, kept for the next GetDC: its handle is unknown until then.
    bool released = false;
};

// Stock slots run from index 0 up to DEFAULT_GUI_FONT; slots no stock object is made for stay
// null.
constexpr int stockCount = DEFAULT_GUI_FONT + 1;

class Table
{
public:
    // Stock objects are made inside the constructor, so they exist from the first call to table()
    // and take the first handles.
    Table() { createStockObjects(); }

    std::mutex mutex;
    std::unordered_map<std::uintptr_t, Entry> entries;
    // The device contexts among the entries: deleting an object asks each whether it selects
    // it, and a program holds a few DCs beside thousands of other objects.
    // Kept by address (an entry stays where it is while it lives), so that asking them costs
    // no lookups.
    std::vector<std::pair<std::uintptr_t, const DeviceContext *>> contexts;
    std::array<HGDIOBJ, stockCount> stock{};
    // Kept out of stock, so stockObject cannot give it; addDC selects it into each new memory DC.
    HBITMAP defaultBitmap = nullptr;
    // Window and screen DCs given back, as Windows keeps a cache of common DCs: a display that
    // takes its window's DC at every step reuses one instead of adding it to the table anew.
    std::vector<std::pair<std::uintptr_t, Entry *>> releasedDCs;
    // Past this many parked DCs, removeDC erases a given-back DC instead.
    static constexpr std::size_t releasedDCsKept = 8;

    std::uintptr_t add(Object object, bool isStock = false)
    {
        // Handles step by 4 so that they never look like small integers or odd pointers.
        next_ += 4;
        // The counter only rises, so add never gives the same handle twice: the first is 0x10004,
        // then 0x10008 and 0x1000C.
        entries.emplace(next_, Entry{std::move(object), isStock});
        return next_;
    }

    template <typename T> T *find(const void *handle)
    {
        Entry *entry = lookup(reinterpret_cast<std::uintptr_t>(handle));
        // A parked DC's entry is still in the map, so released must be checked here; get_if gives
        // null when the handle names another kind.
        if (!entry || entry->released)
            return nullptr;
        return std::get_if<T>(&entry->object);
    }

    // The entry of a handle, or nullptr. A drawing sequence asks for the same one or two DCs
    // call after call, so the last two answers are kept (an entry stays where it is while it
    // lives).
    Entry *lookup(std::uintptr_t handle)
    {
        // A hit skips the hash lookup; two DCs used in turn both stay cached.
        for (const Recent &r : recent_)
            if (r.entry && r.handle == handle)
                return r.entry;
        const auto it = entries.find(handle);
        if (it == entries.end())
            return nullptr;
        // Misses overwrite the two slots in turn.
        recent_[nextRecent_] = Recent{handle, &it->second};
        nextRecent_ = (nextRecent_ + 1) % recent_.size();
        return &it->second;
    }

    void erase(std::unordered_map<std::uintptr_t, Entry>::iterator it)
    {
        // Clearing the cached pointers before erasing keeps lookup from handing back a freed
        // entry.
        for (Recent &r : recent_)
            if (r.handle == it->first)
                r = Recent{};
        entries.erase(it);
    }

private:
    void createStockObjects();

    struct Recent
    {
        std::uintptr_t handle = 0;
        Entry *entry = nullptr;
    };
    std::array<Recent, 2> recent_{};
    std::size_t nextRecent_ = 0;

    std::uintptr_t next_ = 0x10000;
};

Table &table()
{
    // Built on first use; C++ runs this initialisation once even when threads reach it together.
    static Table instance;
    return instance;
}

template <typename Handle> Handle toHandle(std::uintptr_t value)
{
    return reinterpret_cast<Handle>(value);
}

LOGFONTA stockFont(LONG height, const char *face)
{
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    // Copies at most LF_FACESIZE - 1 bytes into the zeroed structure, so the name always ends in a
    // zero byte.
    std::strncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return font;
}

void Table::createStockObjects()
{
    auto brush = [this](int index, COLORREF color, UINT style) {
        // Each stock brush is flagged stock, so removeObject keeps it.
        stock[index] =
            toHandle<HGDIOBJ>(add(BrushObject{LOGBRUSH{style, color, 0}}, /*isStock=*/true));
    };
    brush(WHITE_BRUSH, RGB(255, 255, 255), BS_SOLID);
    brush(LTGRAY_BRUSH, RGB(192, 192, 192), BS_SOLID);
    brush(GRAY_BRUSH, RGB(128, 128, 128), BS_SOLID);
    brush(DKGRAY_BRUSH, RGB(64, 64, 64), BS_SOLID);
    brush(BLACK_BRUSH, RGB(0, 0, 0), BS_SOLID);
    brush(NULL_BRUSH, RGB(0, 0, 0), BS_NULL);

    auto pen = [this](int index, COLORREF color, UINT style) {
        // Stock pens are one pixel wide.
        stock[index] =
            toHandle<HGDIOBJ>(add(PenObject{LOGPEN{style, POINT{1, 0}, color}}, /*isStock=*/true));
    };
    pen(WHITE_PEN, RGB(255, 255, 255), PS_SOLID);
    pen(BLACK_PEN, RGB(0, 0, 0), PS_SOLID);
    pen(NULL_PEN, RGB(0, 0, 0), PS_NULL);

    stock[SYSTEM_FONT] =
        toHandle<HGDIOBJ>(add(FontObject{stockFont(-13, "System")}, /*isStock=*/true));
    stock[DEFAULT_GUI_FONT] =
        toHandle<HGDIOBJ>(add(FontObject{stockFont(-11, "MS Shell Dlg")}, /*isStock=*/true));

    // The default palette holds the twenty static colours of the system palette.
    PaletteObject palette;
    const auto &system = systemPalette();
    // Ten colours from each end: palette index 10 is system entry 246, and the palette holds 20
    // entries.
    palette.entries.assign(system.begin(), system.begin() + 10);
    palette.entries.insert(palette.entries.end(), system.end() - 10, system.end());
    stock[DEFAULT_PALETTE] = toHandle<HGDIOBJ>(add(std::move(palette), /*isStock=*/true));

    // Every new memory DC holds this one-pixel monochrome bitmap.
    BitmapObject bitmap;
    bitmap.pixels = PixelBuffer::create(1, 1, 8, true);
    // Stored at 8 bits with a two-entry table whose index 1 is white, while GetObject is told 1
    // bit.
    bitmap.pixels->colorCount = 2;
    bitmap.pixels->colors[1] = RGBQUAD{255, 255, 255, 0};
    bitmap.reportedBitsPerPixel = 1;
    defaultBitmap = toHandle<HBITMAP>(add(std::move(bitmap), /*isStock=*/true));
}

bool selectsNow(const DeviceContext &dc, HGDIOBJ handle)
{
    // Looks at the current selection only, not at states kept in saved.
    auto holds = [handle](const DeviceState &s) {
        return s.bitmap == handle || s.pen == handle || s.brush == handle || s.font == handle ||
               s.palette == handle;
    };
    return holds(dc.state);
}

} // namespace

std::unique_lock<std::mutex> lockTable()
{
    // The lock is held until the returned object goes out of scope in the caller.
    return std::unique_lock<std::mutex>(table().mutex);
}

DeviceContext *findDC(HDC dc)
{
    // Released DCs give null as well.
    return table().find<DeviceContext>(dc);
}
BitmapObject *findBitmap(HGDIOBJ handle)
{
    return table().find<BitmapObject>(handle);
}
PaletteObject *findPalette(HGDIOBJ handle)
{
    return table().find<PaletteObject>(handle);
}
PenObject *findPen(HGDIOBJ handle)
{
    return table().find<PenObject>(handle);
}
BrushObject *findBrush(HGDIOBJ handle)
{
    return table().find<BrushObject>(handle);
}
FontObject *findFont(HGDIOBJ handle)
{
    return table().find<FontObject>(handle);
}

HBITMAP addBitmap(BitmapObject object)
{
    return toHandle<HBITMAP>(table().add(std::move(object)));
}
HPALETTE addPalette(PaletteObject object)
{
    return toHandle<HPALETTE>(table().add(std::move(object)));
}
HPEN addPen(PenObject object)
{
    return toHandle<HPEN>(table().add(std::move(object)));
}
HBRUSH addBrush(BrushObject object)
{
    return toHandle<HBRUSH>(table().add(std::move(object)));
}
HFONT addFont(FontObject object)
{
    return toHandle<HFONT>(table().add(std::move(object)));
}

HDC addDC(DeviceContext dc)
{
    auto &t = table();
    // Every new DC starts with the stock black pen, white brush, system font and default palette,
    // whatever the caller set.
    dc.state.pen = static_cast<HPEN>(t.stock[BLACK_PEN]);
    dc.state.brush = static_cast<HBRUSH>(t.stock[WHITE_BRUSH]);
    dc.state.font = static_cast<HFONT>(t.stock[SYSTEM_FONT]);
    dc.state.palette = static_cast<HPALETTE>(t.stock[DEFAULT_PALETTE]);
    if (dc.kind == DeviceKind::memory) {
        // A memory DC draws on the default bitmap's own buffer, and its visible area starts as
        // that bitmap's one-pixel bounds.
        dc.state.bitmap = t.defaultBitmap;
        dc.surface = t.find<BitmapObject>(t.defaultBitmap)->pixels;
        dc.visible = dc.surface->bounds();
    }
    std::uintptr_t handle;
    // A window or display DC takes the most recently parked entry and its handle, so that handle
    // value comes back.
    if (dc.kind != DeviceKind::memory && !t.releasedDCs.empty()) {
        Entry *entry;
        std::tie(handle, entry) = t.releasedDCs.back();
        t.releasedDCs.pop_back();
        entry->object = std::move(dc);
        entry->released = false;
    } else {
        handle = t.add(std::move(dc));
    }
    // The pointer is taken once the entry holds the DC; it stays valid until the entry is erased.
    t.contexts.emplace_back(handle, t.find<DeviceContext>(toHandle<HDC>(handle)));
    return toHandle<HDC>(handle);
}

bool isStockObject(HGDIOBJ handle)
{
    auto &t = table();
    // Goes through lookup, so it may fill the recent cache.
    const Entry *entry = t.lookup(reinterpret_cast<std::uintptr_t>(handle));
    return entry && !entry->released && entry->stock;
}

DWORD objectType(HGDIOBJ handle)
{
    auto &t = table();
    // Finds the entry directly, leaving the recent cache as it was.
    const auto it = t.entries.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.entries.end() || it->second.released)
        return 0;
    return std::visit(
        [](const auto &object) -> DWORD {
            using T = std::decay_t<decltype(object)>;
            if constexpr (std::is_same_v<T, DeviceContext>)
                return object.kind == DeviceKind::memory ? OBJ_MEMDC : OBJ_DC;
            else if constexpr (std::is_same_v<T, BitmapObject>)
                return OBJ_BITMAP;
            else if constexpr (std::is_same_v<T, PaletteObject>)
                return OBJ_PAL;
            else if constexpr (std::is_same_v<T, PenObject>)
                return OBJ_PEN;
            else if constexpr (std::is_same_v<T, BrushObject>)
                return OBJ_BRUSH;
            else
                return OBJ_FONT;
        },
        it->second.object);
}

bool removeObject(HGDIOBJ handle)
{
    auto &t = table();
    const auto it = t.entries.find(reinterpret_cast<std::uintptr_t>(handle));
    // DCs are refused here and end through removeDC; stock, parked and unknown handles fail too.
    if (it == t.entries.end() || it->second.stock || it->second.released ||
        std::holds_alternative<DeviceContext>(it->second.object))
        return false;
    // An object still selected into a device context stays, as on Windows for bitmaps.
    for (const auto &context : t.contexts) {
        // Every listed DC is asked, so the cost grows with the number of live DCs, not of objects.
        if (selectsNow(*context.second, handle))
            return false;
    }
    t.erase(it);
    return true;
}

void removeDC(HDC dc)
{
    auto &t = table();
    const auto value = reinterpret_cast<std::uintptr_t>(dc);
    const auto it = t.entries.find(value);
    if (it == t.entries.end() || it->second.released)
        return;
    auto *context = std::get_if<DeviceContext>(&it->second.object);
    if (!context)
        return;
    // The bitmap's selectedInto is cleared so it no longer names a DC that is gone.
    if (context->state.bitmap)
        if (auto *bitmap = t.find<BitmapObject>(context->state.bitmap))
            bitmap->selectedInto = nullptr;
    // A window's DC is taken and given back within one paint: it is found from the end.
    const auto found = std::find_if(t.contexts.rbegin(), t.contexts.rend(),
                                    [value](const auto &c) { return c.first == value; });
    if (found != t.contexts.rend())
        t.contexts.erase(std::next(found).base());
    // Memory DCs are always erased; window and display DCs are parked while fewer than
    // releasedDCsKept are kept.
    if (context->kind != DeviceKind::memory && t.releasedDCs.size() < Table::releasedDCsKept) {
        // What it drew on and what it selects are let go now, as for a DC that is gone.
        *context = DeviceContext{};
        it->second.released = true;
        t.releasedDCs.emplace_back(value, &it->second);
        return;
    }
    t.erase(it);
}

HGDIOBJ stockObject(int index)
{
    // Out-of-range indexes give null, as do in-range slots no stock object was made for.
    if (index < 0 || index >= stockCount)
        return nullptr;
    return table().stock[static_cast<std::size_t>(index)];
}

RECT drawableArea(const DeviceContext &dc)
{
    // A DC with no surface, such as the display, has nothing to draw in.
    if (!dc.surface)
        return RECT{0, 0, 0, 0};
    // The surface bounds cut the visible area, then any clip narrows it further.
    RECT area = intersect(dc.surface->bounds(), dc.visible);
    if (dc.state.clip)
        area = intersect(area, *dc.state.clip);
    return area;
}

DrawableParts::DrawableParts(const DeviceContext &dc)
{
    const RECT area = drawableArea(dc);
    if (isEmpty(area))
        return;
    // Without parts, the drawable area is the single rectangle.
    if (dc.parts.empty()) {
        rects_[count_++] = area;
        return;
    }
    for (const RECT &part : dc.parts) {
        const RECT r = intersect(part, area);
        // Parts beyond the array's capacity are dropped.
        if (!isEmpty(r) && count_ < rects_.size())
            rects_[count_++] = r;
    }
}

bool DrawableParts::contains(LONG x, LONG y) const
{
    return std::any_of(begin(), end(), [&](const RECT &r) {
        // Half-open: the right and bottom edges are outside.
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    });
}

void markDirty(DeviceContext &dc, const RECT &deviceArea)
{
    // dirty is a bounding box: {0,0,10,10} then {20,20,30,30} leave {0,0,30,30}.
    if (!isEmpty(deviceArea))
        dc.dirty = unite(dc.dirty, deviceArea);
}

HDC createWindowDC(std::shared_ptr<PixelBuffer> backing, const RECT &visible)
{
    DeviceContext dc;
    dc.kind = DeviceKind::window;
    // Without a backing the visible area is empty.
    dc.visible = backing ? intersect(backing->bounds(), visible) : RECT{0, 0, 0, 0};
    dc.surface = std::move(backing);
    return addDC(std::move(dc));
}

HDC createWindowDC(std::shared_ptr<PixelBuffer> backing, const Region &visible)
{
    DeviceContext dc;
    dc.kind = DeviceKind::window;
    // Marked painting, unlike the RECT overload.
    dc.painting = true;
    if (backing) {
        const RECT bounds = backing->bounds();
        // Region rectangles are cut to the backing and empty ones dropped; visible becomes the box
        // around what remains.
        for (const RECT &r : visible.rects())
            if (!isEmpty(intersect(r, bounds)))
                dc.parts.push_back(intersect(r, bounds));
        for (const RECT &r : dc.parts)
            dc.visible = unite(dc.visible, r);
        // One rectangle is the same as visible alone, so parts is kept only for two or more.
        if (dc.parts.size() < 2)
            dc.parts.clear();
    }
    dc.surface = std::move(backing);
    return addDC(std::move(dc));
}

HDC createDisplayDC()
{
    DeviceContext dc;
    dc.kind = DeviceKind::display;
    return addDC(std::move(dc));
}

RECT takeDirtyArea(HDC dc)
{
    DeviceContext *context = findDC(dc);
    if (!context)
        return RECT{0, 0, 0, 0};
    const RECT area = context->dirty;
    // Cleared on read, so each dirty area is reported once.
    context->dirty = RECT{0, 0, 0, 0};
    return area;
}

bool releaseDeviceDC(HDC dc)
{
    DeviceContext *context = findDC(dc);
    // Memory DCs are refused; others go through removeDC and may be parked for reuse.
    if (!context || context->kind == DeviceKind::memory)
        return false;
    removeDC(dc);
    return true;
}

} // namespace gdi
