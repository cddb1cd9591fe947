#pragma once

// Sizes of DIBs, the static logical palette and the bitmap info of the DIB surfaces.

#include "platform/win/gdi32/wingdi.h"

#include <cstdint>

// The sign of a DIB header's height: 1, so DIBs are stored bottom-up.
constexpr std::int32_t DIBOrientation = 1;

// Bytes of one DIB row of n bits, padded to 32 bits.
std::int32_t DIBRowBytes(std::int32_t n);

// Size of a packed DIB: header, image and colour table.
DWORD DIBTotalSize(const BITMAPINFOHEADER &Header);

// A new global-memory block of 1032 bytes: a 256-entry logical palette with the 20 static
// colours at 0..9 and 246..255 and black between. Free it with GlobalFreeMem.
LOGPALETTE *CreateStaticLogPalette();

// A new global-memory block: the 40-byte header and 256 colour entries, followed by room for
// the image when WithBits is true. Free it with GlobalFreeMem.
BITMAPINFO *CreateDIBInfo(std::int32_t BitsPerPixel, std::int32_t Orientation, std::int32_t Width,
                          std::int32_t Height, bool WithBits);
