#include "platform/win/gdi32/clip.h"

#include "platform/win/gdi32/gdiobject.h"

#include <algorithm>

namespace {

RECT ordered(int left, int top, int right, int bottom)
{
    return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom)};
}

} // namespace

// IntersectClipRect
// Regions are single rectangles here, so the result is SIMPLEREGION or NULLREGION.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context)
        return gdi::fail(ERROR_INVALID_HANDLE, ERROR);
    const RECT area = gdi::toDevice(*context, ordered(left, top, right, bottom));
    const RECT current = context->state.clip ? *context->state.clip : context->visible;
    context->state.clip = gdi::intersect(current, area);
    return gdi::isEmpty(*context->state.clip) ? NULLREGION : SIMPLEREGION;
}

// RectVisible
// A window DC's visible area is the window's client rectangle while the window is shown.
BOOL RectVisible(HDC dc, const RECT *rect)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || !rect)
        return gdi::fail(ERROR_INVALID_PARAMETER, FALSE);
    RECT visible = context->visible;
    if (context->state.clip)
        visible = gdi::intersect(visible, *context->state.clip);
    const RECT area =
        gdi::toDevice(*context, ordered(rect->left, rect->top, rect->right, rect->bottom));
    return gdi::isEmpty(gdi::intersect(visible, area)) ? FALSE : TRUE;
}

// GetClipBox
int GetClipBox(HDC dc, RECT *rect)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || !rect)
        return gdi::fail(ERROR_INVALID_PARAMETER, ERROR);
    RECT visible = context->visible;
    if (context->state.clip)
        visible = gdi::intersect(visible, *context->state.clip);
    if (gdi::isEmpty(visible)) {
        *rect = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    *rect = RECT{visible.left + context->state.origin.x, visible.top + context->state.origin.y,
                 visible.right + context->state.origin.x, visible.bottom + context->state.origin.y};
    return SIMPLEREGION;
}
