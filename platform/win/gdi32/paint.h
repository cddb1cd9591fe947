/*
 * Declares the pen, brush, ROP2, current-position, line, rectangle and pixel calls with their
 * Windows signatures; each takes the gdi object table lock itself, so callers do not hold it.
 */
#pragma once

// Pens, brushes, lines, rectangles and single pixels.

#include "platform/win/gdi32/wingdi.h"

HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH *brush);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
BOOL MoveToEx(HDC dc, int x, int y, POINT *previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, POINT *position);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
