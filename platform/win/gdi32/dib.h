/*
 * Declares the device-independent bitmap calls: making a DIB section, scaling a packed DIB onto a
 * device context, reading a bitmap back as DIB rows or as its header, the stretch mode a DC keeps,
 * and reading a DIB section's colour table.
 */
#pragma once

// Device-independent bitmaps: DIB sections and drawing packed DIBs.

#include "platform/win/gdi32/wingdi.h"

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage, void **bits, HANDLE section,
                         DWORD offset);
int StretchDIBits(HDC dc, int destX, int destY, int destWidth, int destHeight, int sourceX,
                  int sourceY, int sourceWidth, int sourceHeight, const void *bits,
                  const BITMAPINFO *info, UINT usage, DWORD rop);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void *bits, BITMAPINFO *info,
              UINT usage);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD *colors);
