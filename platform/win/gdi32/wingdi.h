/*
 * Declares the GDI handle kinds, colour packing helpers, the Windows-layout records and the
 * constants that the gdi32 units share. Each handle kind is a distinct pointer to a struct that is
 * never defined. Passing one kind where another is expected therefore fails to compile, while
 * HGDIOBJ, a plain void pointer, accepts any of them. The static_asserts pin the record sizes to
 * their Windows sizes, so raw bytes laid out for Windows can be read through these structs.
 */
#pragma once

// Types, handles and constants of the graphics device interface that the units of gdi32 share.
// Records keep the Windows layout, so a block of 40 header bytes and 256 colour entries reads
// as a BITMAPINFO exactly as on Windows.

#include "platform/win/windef.h"

// GDI objects have handles of their own kinds; HGDIOBJ takes any of them, as with STRICT.
using HGDIOBJ = void *;
// Declares an incomplete struct and a pointer alias to it; since the struct is never defined, such
// handles can only be compared, stored or converted, never dereferenced.
#define TARVOLIN_DECLARE_GDI_HANDLE(name)                                                          \
    struct name##__;                                                                               \
    using name = name##__ *
TARVOLIN_DECLARE_GDI_HANDLE(HBITMAP);
TARVOLIN_DECLARE_GDI_HANDLE(HPALETTE);
TARVOLIN_DECLARE_GDI_HANDLE(HPEN);
TARVOLIN_DECLARE_GDI_HANDLE(HBRUSH);
TARVOLIN_DECLARE_GDI_HANDLE(HFONT);
TARVOLIN_DECLARE_GDI_HANDLE(HRGN);
#undef TARVOLIN_DECLARE_GDI_HANDLE

// Red goes in the low byte, then green, then blue, and the top byte is always 0. Example:
// RGB(0x12, 0x34, 0x56) is 0x00563412.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
// These three take back the bytes that RGB packed, so GetRValue(RGB(r, g, b)) == r.
constexpr BYTE GetRValue(COLORREF c)
{
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c)
{
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c)
{
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

// No RGB value has its top byte set, so this can never be confused with a real colour.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr int GDI_ERROR = static_cast<int>(0xFFFFFFFF);
// A pointer with all bits set; being an inline variable, it is one object shared by every unit
// that includes this header.
inline const HGDIOBJ HGDI_ERROR = reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(-1));

// Bitmaps and DIBs.
#pragma pack(push, 2)
struct BITMAPFILEHEADER
{
    // With pack(2), bfSize follows bfType at offset 2 instead of being padded to 4, which keeps
    // the record at 14 bytes.
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)

// Naturally 40 bytes with no padding, so no packing directive is needed.
struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
using PBITMAPINFOHEADER = BITMAPINFOHEADER *;

// Stored blue first, the reverse of COLORREF, where red is the low byte.
struct RGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// The colour table follows the header; callers allocate as many entries as they use.
struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    // One entry is declared, so sizeof counts it. A table of n entries needs 40 + 4n bytes; with
    // 256 entries that is 1064.
    RGBQUAD bmiColors[1];
};
using PBITMAPINFO = BITMAPINFO *;

struct BITMAP
{
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct DIBSECTION
{
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

// The build fails here if packing or member types ever change these sizes.
static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(BITMAPINFO) == 44);

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;

// Palettes.
struct PALETTEENTRY
{
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// The entries follow the header; callers allocate palNumEntries of them.
struct LOGPALETTE
{
    WORD palVersion;
    WORD palNumEntries;
    // As with BITMAPINFO, only one entry is declared: n entries take 4 + 4n bytes.
    PALETTEENTRY palPalEntry[1];
};

static_assert(sizeof(PALETTEENTRY) == 4);
static_assert(sizeof(LOGPALETTE) == 8);

constexpr BYTE PC_RESERVED = 0x01;
constexpr BYTE PC_EXPLICIT = 0x02;
constexpr BYTE PC_NOCOLLAPSE = 0x04;

// Raster operations.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Stretch modes.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// Foreground mixes of pens (SetROP2).
constexpr int R2_BLACK = 1;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOP = 11;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_COPYPEN = 13;
constexpr int R2_WHITE = 16;

// Device capabilities.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int NUMRESERVED = 106;
constexpr int RASTERCAPS = 38;
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_STRETCHDIB = 0x2000;

// Pens and brushes.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;

constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
// The same value under a second name, so either name matches the same style.
constexpr UINT BS_HOLLOW = BS_NULL;

struct LOGPEN
{
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};

struct LOGBRUSH
{
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
// Alias of NULL_BRUSH, as BS_HOLLOW is of BS_NULL.
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
// The stock font that text output falls back to when a DC has no valid font selected.
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_PALETTE = 15;
constexpr int DEFAULT_GUI_FONT = 17;

// Object kinds (GetObjectType).
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_PAL = 5;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_MEMDC = 10;

// Clipping results.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// Fonts and text.
constexpr int LF_FACESIZE = 32;

struct LOGFONTA
{
    // The text code reads a negative value as the em height, 0 as the default and a positive one
    // as the cell height.
    LONG lfHeight;
    LONG lfWidth;
    // In tenths of a degree; TextOutA divides it by 10 to turn the text.
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    // TextOutA checks this for NONANTIALIASED_QUALITY.
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // May fill all 32 bytes without a terminator; readers here stop at LF_FACESIZE.
    CHAR lfFaceName[LF_FACESIZE];
};

// Weights on the 0..1000 scale that the text code passes on to QFont; 0 leaves the weight to the
// font.
constexpr int FW_DONTCARE = 0;
constexpr int FW_THIN = 100;
constexpr int FW_LIGHT = 300;
constexpr int FW_NORMAL = 400;
constexpr int FW_MEDIUM = 500;
constexpr int FW_SEMIBOLD = 600;
constexpr int FW_BOLD = 700;
constexpr int FW_HEAVY = 900;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_LH_ANGLES = 0x10;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE DRAFT_QUALITY = 1;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE VARIABLE_PITCH = 2;

// The only two modes SetBkMode accepts.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
