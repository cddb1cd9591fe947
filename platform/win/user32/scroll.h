#pragma once

// Scrolling the picture of a window's client area.

#include "platform/win/gdi32/wingdi.h"
#include "platform/win/windef.h"

constexpr UINT SW_SCROLLCHILDREN = 0x0001;
constexpr UINT SW_INVALIDATE = 0x0002;
constexpr UINT SW_ERASE = 0x0004;

// ScrollWindowEx
// Differs from Windows: only the picture moves, without update region or flags; an update
// region or any flag fails with ERROR_INVALID_PARAMETER. prcUpdate receives the bounding
// rectangle of the area uncovered inside the clip rectangle.
int ScrollWindowEx(HWND hWnd, int dx, int dy, const RECT *prcScroll, const RECT *prcClip,
                   HRGN hrgnUpdate, LPRECT prcUpdate, UINT flags);
