#pragma once

// Clipping of device contexts. The clip region of this platform is one rectangle; the visible
// area of a window's paint DC may be a few (its update area).

#include "platform/win/gdi32/wingdi.h"

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
BOOL RectVisible(HDC dc, const RECT *rect);
int GetClipBox(HDC dc, RECT *rect);
