#pragma once

// Block transfers between device contexts and pattern fills.

#include "platform/win/gdi32/wingdi.h"

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
