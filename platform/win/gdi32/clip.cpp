#include "platform/win/gdi32/clip.h"

#include "platform/win/gdi32/gdiobject.h"

#include <algorithm>

namespace {

RECT ordered(int left, int top, int right, int bottom)
{
    return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom)};
}

// How many rectangles make up what a DC may draw in, as a region kind.
int regionKind(const gdi::DeviceContext &context)
{
    if (context.state.clip && gdi::isEmpty(*context.state.clip))
        return NULLREGION;
    if (context.parts.empty())
        return SIMPLEREGION;
    std::size_t count = 0;
    for (const RECT &part : context.parts)
        if (!context.state.clip || !gdi::isEmpty(gdi::intersect(part, *context.state.clip)))
            ++count;
    return count == 0 ? NULLREGION : count == 1 ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

// IntersectClipRect
// The clip is one rectangle; a paint DC's visible area may be several, which the result tells.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context)
        return gdi::fail(ERROR_INVALID_HANDLE, ERROR);
    const RECT area = gdi::toDevice(*context, ordered(left, top, right, bottom));
    const RECT current = context->state.clip ? *context->state.clip : context->visible;
    context->state.clip = gdi::intersect(current, area);
    return regionKind(*context);
}

// RectVisible
// A window DC's visible area is the window's client rectangle while the window is shown.
BOOL RectVisible(HDC dc, const RECT *rect)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || !rect)
        return gdi::fail(ERROR_INVALID_PARAMETER, FALSE);
    const RECT area =
        gdi::toDevice(*context, ordered(rect->left, rect->top, rect->right, rect->bottom));
    for (const RECT &part : gdi::DrawableParts(*context))
        if (!gdi::isEmpty(gdi::intersect(part, area)))
            return TRUE;
    return FALSE;
}

// GetClipBox
// The box around what the DC may draw in.
int GetClipBox(HDC dc, RECT *rect)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || !rect)
        return gdi::fail(ERROR_INVALID_PARAMETER, ERROR);
    RECT visible{0, 0, 0, 0};
    int parts = 0;
    for (const RECT &part : gdi::DrawableParts(*context)) {
        visible = gdi::unite(visible, part);
        ++parts;
    }
    if (parts == 0) {
        *rect = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    *rect = RECT{visible.left + context->state.origin.x, visible.top + context->state.origin.y,
                 visible.right + context->state.origin.x, visible.bottom + context->state.origin.y};
    return parts == 1 ? SIMPLEREGION : COMPLEXREGION;
}
