/*
 * Paints a light control and lists its colours as properties. Paint fills the body with Color,
 * then draws an inset square whose colour LightColor picks by Enabled. The colour setters repaint
 * only when the value changes.
 */
#include "platform/widgets/mmled.h"

#include <algorithm>

TMMLED::TMMLED(TComponent *AOwner) : TGraphicControl(AOwner)
{
    SetColor(clBlack);
    // At this default size of 22 by 22, Paint's inset is 3.
    SetBounds(0, 0, 22, 22);
}

TClass TMMLED::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMLED, TGraphicControl>("TMMLED")
            .Property("ActiveColor", &TMMLED::ActiveColor, &TMMLED::SetActiveColor, "TColor")
            .Property("InactiveColor", &TMMLED::InactiveColor, &TMMLED::SetInactiveColor, "TColor")
            .Build();
    return &info;
}

void TMMLED::SetActiveColor(TColor Value)
{
    if (activeColor_ != Value) {
        activeColor_ = Value;
        Invalidate();
    }
}

void TMMLED::SetInactiveColor(TColor Value)
{
    if (inactiveColor_ != Value) {
        inactiveColor_ = Value;
        Invalidate();
    }
}

void TMMLED::Paint()
{
    TCanvas *canvas = Canvas();
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(ClientRect());
    // The light is a square inset by a sixth of the smaller side, so it reads at any size.
    const int side = std::min(Width(), Height());
    // The floor of 1 keeps a rim on tiny controls: at 5 by 5, side/6 is 0, so the inset becomes 1.
    const int inset = std::max(1, side / 6);
    canvas->Brush()->SetColor(LightColor());
    canvas->FillRect(Rect(inset, inset, Width() - inset, Height() - inset));
}
