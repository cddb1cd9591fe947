/*
 * Declares the device-context calls: making and deleting memory DCs, selecting, querying and
 * deleting objects, stock objects, device capabilities, saving and restoring DC state, the window
 * origin, and flushing.
 */
#pragma once

// Device contexts and the objects selected into them.

#include "platform/win/gdi32/wingdi.h"

HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
DWORD GetObjectType(HGDIOBJ object);
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
int GetDeviceCaps(HDC dc, int index);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int savedDC);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT *previous);
BOOL GetWindowOrgEx(HDC dc, POINT *origin);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT *previous);
BOOL GdiFlush();
