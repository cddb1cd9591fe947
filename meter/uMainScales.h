#pragma once

// The scale images beside the peak bars of the level window: tick lines and labels of one meter
// standard, painted over the whole picture in the scale colour on black. Positions follow from
// the picture's height by integer division.

#include "platform/classlib/extctrls.h"
#include "platform/classlib/graphics.h"

namespace scaleImages {

void DrawScaleK20(TImage *Image, TColor ScaleColor);
void DrawScaleK14(TImage *Image, TColor ScaleColor);
void DrawScaleK12(TImage *Image, TColor ScaleColor);
void DrawScaleEbu(TImage *Image, TColor ScaleColor);
void DrawScaleBbc(TImage *Image, TColor ScaleColor);
void DrawScaleNordic(TImage *Image, TColor ScaleColor);
void DrawScaleDin(TImage *Image, TColor ScaleColor);

} // namespace scaleImages
