#pragma once

// Fonts and text output.

#include "platform/win/gdi32/wingdi.h"

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
HFONT CreateFontIndirectA(const LOGFONTA *font);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int length, SIZE *size);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE *size);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);

class QFont;

namespace gdi {

// The installed font that stands in for a logical font, for text that Qt's own widgets draw.
QFont qtFontOf(const LOGFONTA &font);

} // namespace gdi
