/*
 * Moves the pixels of a window's client area by dx, dy with a self-copy on the window's DC, then
 * reports the strip the move leaves behind. The rectangle helpers treat a RECT as half-open, so
 * one whose right is not past its left, or whose bottom is not past its top, is empty.
 */
#include "platform/win/user32/scroll.h"

#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/clip.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/user32/windowdc.h"

#include <algorithm>

namespace {

RECT intersection(const RECT &a, const RECT &b)
{
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

bool empty(const RECT &r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

RECT offset(const RECT &r, int dx, int dy)
{
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The bounding rectangle of Area less Covered, when Covered spans Area in one direction.
RECT uncovered(const RECT &area, const RECT &covered)
{
    if (empty(covered))
        return area;
    RECT rest = area;
    // Example: area {0,0,100,100} scrolled up by 10 is covered by {0,0,100,90}. This test fails,
    // the next one holds, and rest becomes {0,90,100,100}. A diagonal move spans neither way, so
    // the whole area is returned.
    if (covered.top <= area.top && covered.bottom >= area.bottom) {
        if (covered.left <= area.left)
            rest.left = covered.right;
        else
            rest.right = covered.left;
    } else if (covered.left <= area.left && covered.right >= area.right) {
        if (covered.top <= area.top)
            rest.top = covered.bottom;
        else
            rest.bottom = covered.top;
    }
    return empty(rest) ? RECT{0, 0, 0, 0} : rest;
}

} // namespace

// ScrollWindowEx
int ScrollWindowEx(HWND hWnd, int dx, int dy, const RECT *prcScroll, const RECT *prcClip,
                   HRGN hrgnUpdate, LPRECT prcUpdate, UINT flags)
{
    if (hrgnUpdate != nullptr || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    const HDC dc = GetDC(hWnd);
    if (dc == nullptr)
        return ERROR;
    RECT client{};
    // The DC's clip box serves as the client rectangle, and both the scroll and clip rectangles
    // are cut down to it.
    GetClipBox(dc, &client);
    const RECT scroll = prcScroll != nullptr ? intersection(*prcScroll, client) : client;
    const RECT clip = prcClip != nullptr ? intersection(*prcClip, client) : client;
    // Only the bits of the scroll rectangle move, and only those landing in the clip rectangle
    // are written.
    const RECT target = intersection(offset(scroll, dx, dy), clip);
    if (!empty(target))
        BitBlt(dc, target.left, target.top, target.right - target.left, target.bottom - target.top,
               dc, target.left - dx, target.top - dy, SRCCOPY);
    ReleaseDC(hWnd, dc);

    const RECT rest = uncovered(intersection(scroll, clip), target);
    if (prcUpdate != nullptr)
        *prcUpdate = rest;
    // With dx and dy both zero the target covers the whole area, uncovered returns the all-zero
    // rectangle, and the result is NULLREGION.
    return empty(rest) ? NULLREGION : SIMPLEREGION;
}
