/*
 * Keeps the settings of a tick scale and paints it on a canvas that the owner supplies. Each
 * setter clamps or compares its value, stores it and calls Changed, which reaches OnChange through
 * DoChange, so the owner hears only of real changes. DrawScale works out the band's orientation,
 * the zone boundaries and the tick side, draws the base line when Connect is on, then draws each
 * tick. Every stroke goes through DrawScaleLine, which needs ScaleCanvas set beforehand.
 */
#include "controls/MMScale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// ------------------------------------------------------------------------------------------------
// Settings

TClass TMMCustomScale::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMCustomScale, TPersistent>("TMMCustomScale").Build();
    return &info;
}

TClass TMMScale::StaticClass()
{
    using S = TMMCustomScale;
    static const TClassInfo info =
        TClassBuilder<TMMScale, TMMCustomScale>("TMMScale")
            .Property("Visible", &S::Visible, &S::SetVisible)
            .Property("Color", &S::Color, &S::SetColor, "TColor")
            .Property("Style", &S::Style, &S::SetStyle)
            .Property("TickCount", &S::TickCount, &S::SetTickCount)
            .Property("EnlargeEvery", &S::EnlargeEvery, &S::SetEnlargeEvery)
            .Property("Size", &S::Size, &S::SetSize)
            .Property("Origin", &S::Origin, &S::SetOrigin)
            .Property("Connect", &S::Connect, &S::SetConnect)
            .Build();
    return &info;
}

TClass TMMLevScale::StaticClass()
{
    using S = TMMCustomScale;
    // Publishes six settings: Color and Style are left out, so a stored definition of this class
    // cannot set them.
    static const TClassInfo info =
        TClassBuilder<TMMLevScale, TMMCustomScale>("TMMLevScale")
            .Property("Visible", &S::Visible, &S::SetVisible)
            .Property("TickCount", &S::TickCount, &S::SetTickCount)
            .Property("EnlargeEvery", &S::EnlargeEvery, &S::SetEnlargeEvery)
            .Property("Size", &S::Size, &S::SetSize)
            .Property("Origin", &S::Origin, &S::SetOrigin)
            .Property("Connect", &S::Connect, &S::SetConnect)
            .Build();
    return &info;
}

// Fields are copied directly rather than through the setters, so Zone2Color and Zone3Color keep
// their own values, and Changed fires once at the end even when nothing differed.
void TMMCustomScale::Assign(TPersistent *Source)
{
    auto *source = dynamic_cast<TMMCustomScale *>(Source);
    if (!source) {
        TPersistent::Assign(Source);
        return;
    }
    visible_ = source->visible_;
    color_ = source->color_;
    style_ = source->style_;
    tickCount_ = source->tickCount_;
    enlargeEvery_ = source->enlargeEvery_;
    size_ = source->size_;
    origin_ = source->origin_;
    connect_ = source->connect_;
    Changed();
}

void TMMCustomScale::Changed()
{
    DoChange();
}

void TMMCustomScale::DoChange()
{
    if (OnChange)
        OnChange(this);
}

void TMMCustomScale::SetVisible(bool Value)
{
    if (Value == visible_)
        return;
    visible_ = Value;
    Changed();
}

void TMMCustomScale::SetColor(TColor Value)
{
    if (Value == color_)
        return;
    color_ = Value;
    // DrawScale turns zones off when both zone colours equal the main colour, so after SetColor
    // the owner must set a zone colour again to get zones back.
    Zone2Color = Value;
    Zone3Color = Value;
    Changed();
}

void TMMCustomScale::SetStyle(TMMScaleStyle Value)
{
    if (Value == style_)
        return;
    style_ = Value;
    Changed();
}

void TMMCustomScale::SetTickCount(std::int32_t Value)
{
    // DrawScale divides by TickCount - 1, which this keeps at 1 or more; a value of 0 becomes 2.
    Value = std::max<std::int32_t>(Value, 2);
    if (Value == tickCount_)
        return;
    tickCount_ = Value;
    Changed();
}

void TMMCustomScale::SetEnlargeEvery(std::int32_t Value)
{
    // At least 1, since DrawScale takes the tick index modulo this value.
    Value = std::max<std::int32_t>(Value, 1);
    if (Value == enlargeEvery_)
        return;
    enlargeEvery_ = Value;
    Changed();
}

void TMMCustomScale::SetSize(std::int32_t Value)
{
    Value = std::max<std::int32_t>(Value, 1);
    if (Value == size_)
        return;
    size_ = Value;
    Changed();
}

void TMMCustomScale::SetOrigin(TMMScaleOrigin Value)
{
    if (Value == origin_)
        return;
    origin_ = Value;
    Changed();
}

void TMMCustomScale::SetConnect(bool Value)
{
    if (Value == connect_)
        return;
    connect_ = Value;
    Changed();
}

// ------------------------------------------------------------------------------------------------
// Drawing

std::int32_t TMMCustomScale::ConnectOffset() const
{
    // One extra pixel for the second tone of a two-toned base line; a plain colour line needs
    // none.
    return connect_ && style_ != TMMScaleStyle::stColor ? 1 : 0;
}

std::int32_t TMMCustomScale::ScaleExtent() const
{
    // Worked: Size 7 with Connect on gives 9 when two-toned, 8 in stColor, and 7 with Connect off.
    return size_ + (connect_ ? 1 : 0) + ConnectOffset();
}

void TMMCustomScale::CheckCanvas() const
{
    if (!ScaleCanvas)
        throw EMMScaleError("Canvas needed for this operation");
}

namespace {

// The whole part of a position, as the scale places its pixels.
int wholePart(long double x)
{
    return static_cast<int>(std::trunc(x));
}

} // namespace

void TMMCustomScale::DrawConnectHorizontal(int Y, int Left, int Right, bool Zones, float Z1,
                                           float Z2, float Step)
{
    if (!Zones) {
        DrawScaleLine(Left, Y, Right, Y, color_);
        return;
    }
    // Each zone's piece reaches one step past its last tick.
    const int break1 = wholePart(static_cast<long double>(Left) + Z1 + Step);
    const int break2 = wholePart(static_cast<long double>(Left) + Z2 + Step);
    // Worked: Left 0, L 100, TickCount 10, Zone1Ticks 3 and Zone2Ticks 7 give Z1 30, Z2 70 and
    // Step 10, so the pieces run 0 to 40, 40 to 80 and 80 to Right.
    DrawScaleLine(Left, Y, break1, Y, color_);
    DrawScaleLine(break1, Y, break2, Y, Zone2Color);
    DrawScaleLine(break2, Y, Right, Y, Zone3Color);
}

void TMMCustomScale::DrawConnectVertical(int X, int Top, int Bottom, bool Zones, float Z1, float Z2,
                                         float Step)
{
    if (!Zones) {
        DrawScaleLine(X, Top, X, Bottom, color_);
        return;
    }
    const int break1 = wholePart(static_cast<long double>(Top) + Z1 + Step);
    const int break2 = wholePart(static_cast<long double>(Top) + Z2 + Step);
    DrawScaleLine(X, Top, X, break1, color_);
    DrawScaleLine(X, break1, X, break2, Zone2Color);
    DrawScaleLine(X, break2, X, Bottom, Zone3Color);
}

// Steps: 1 decides on zones, which need stColor, a zone colour differing from the main one and 0 ≤
// Zone1Ticks ≤ Zone2Ticks ≤ TickCount; 2 picks the orientation; 3 places the zone boundaries in
// pixels; 4 picks the tick side; 5 draws the base line; 6 draws the ticks.
void TMMCustomScale::DrawScale(const TRect &Rect, bool FirstSide)
{
    // 1.
    const bool zones = !(color_ == Zone2Color && color_ == Zone3Color) && 0 <= Zone1Ticks &&
                       Zone1Ticks <= Zone2Ticks && Zone1Ticks <= tickCount_ &&
                       Zone2Ticks <= tickCount_ && style_ == TMMScaleStyle::stColor;

    // 2.
    const bool horizontal = Rect.bottom - Rect.top < Rect.right - Rect.left;
    // A band wider than tall is horizontal; a square one counts as vertical. L is its length along
    // the ticks.
    const auto L = static_cast<float>(horizontal ? Rect.right - Rect.left : Rect.bottom - Rect.top);

    // 3.
    float Z1 = 0, Z2 = 0, Step = 0;
    if (zones) {
        Z1 = static_cast<float>(static_cast<long double>(Zone1Ticks) / tickCount_ * L);
        Z2 = static_cast<float>(static_cast<long double>(Zone2Ticks) / tickCount_ * L);
        Step = static_cast<float>(1.0L / tickCount_ * L);
    }

    // 4. B: the ticks start at the band's bottom or right edge.
    const bool B =
        FirstSide ? origin_ == TMMScaleOrigin::soInner : origin_ == TMMScaleOrigin::soOuter;
    // B is true for the first band with soInner and for the second with soOuter. In vertical bands
    // CO moves the ticks one pixel inward when the base line is two-toned.
    const std::int32_t CO = ConnectOffset();

    // 5.
    if (connect_) {
        // The base line lies on the tick side: in a horizontal band at Rect.bottom - CO or
        // Rect.top - 1, in a vertical one at Rect.right - 1 - CO or Rect.left.
        if (horizontal)
            DrawConnectHorizontal(B ? Rect.bottom - CO : Rect.top - 1, Rect.left, Rect.right + 1,
                                  zones, Z1, Z2, Step);
        else
            DrawConnectVertical(B ? Rect.right - 1 - CO : Rect.left, Rect.top + 1, Rect.bottom + 1,
                                zones, Z1, Z2, Step);
    }

    // 6.
    for (std::int32_t i = 0; i < tickCount_; ++i) {
        // Ticks span the whole length, the first at 0 and the last at L: L 100 with 11 ticks puts
        // one every 10 pixels, the last at Rect.left + 100.
        const auto p = static_cast<float>(static_cast<long double>(L) / (tickCount_ - 1) * i);
        // Every EnlargeEvery-th tick from the first has full length and the rest half, by integer
        // division: with the defaults, ticks 0, 5 and 10 are 7 pixels long and the others 3.
        const std::int32_t length = i % enlargeEvery_ == 0 ? size_ : size_ / 2;
        // A tick exactly on a boundary keeps the lower zone's colour, since the tests are strict.
        const TColor color = !zones ? color_ : p > Z2 ? Zone3Color : p > Z1 ? Zone2Color : color_;
        if (horizontal) {
            const int x = wholePart(static_cast<long double>(Rect.left) + p);
            if (B)
                DrawScaleLine(x, Rect.bottom - length, x, Rect.bottom, color);
            else
                DrawScaleLine(x, Rect.top, x, Rect.top + length, color);
        } else {
            // Vertical positions are rounded in the current rounding mode, where horizontal ones
            // are truncated.
            const auto y = static_cast<int>(std::nearbyint(static_cast<long double>(Rect.top) + p));
            if (B)
                DrawScaleLine(Rect.right - length - CO, y, Rect.right - CO, y, color);
            else
                DrawScaleLine(Rect.left + CO, y, Rect.left + length + CO, y, color);
        }
    }
}

void TMMCustomScale::DrawScaleLine(int X1, int Y1, int X2, int Y2, TColor Color)
{
    // 1.
    CheckCanvas();
    TPen *pen = ScaleCanvas->Pen();

    // 2.
    if (style_ == TMMScaleStyle::stColor) {
        pen->SetColor(Color);
        ScaleCanvas->MoveTo(X1, Y1);
        ScaleCanvas->LineTo(X2, Y2);
        return;
    }

    // 3. A lowered line is dark with a light edge beside it, a raised one the other way round.
    const bool lowered = style_ == TMMScaleStyle::stLowered;
    pen->SetColor(lowered ? clBlack : clWhite);
    ScaleCanvas->MoveTo(X1, Y1);
    ScaleCanvas->LineTo(X2, Y2);

    // dy counts upward, the reverse of screen y. A vertical line takes dy as its dx, so its ratio
    // is 1.
    const int dy = Y1 - Y2;
    int dx = X2 - X1;
    if (dx == 0)
        dx = dy;
    int shiftX = 0, shiftY = 0;
    // Worked: (0,5) to (10,5) has dy 0 and dx 10, so shiftY 1 puts the second tone one pixel
    // below; (3,0) to (3,10) has dx = dy = -10, so shiftX 1 puts it one pixel to the right.
    if (dx == 0) {
        // A line of no length has no slope: its edge goes where a vertical line's would.
        shiftX = 1;
    } else if (std::abs(dy) >= std::abs(dx)) {
        // Neither is 0 here, so dy / dx ≥ 0 exactly when their signs agree.
        shiftX = (dy < 0) == (dx < 0) ? 1 : -1;
    } else {
        shiftY = 1;
    }
    pen->SetColor(lowered ? clWhite : clBlack);
    ScaleCanvas->MoveTo(X1 + shiftX, Y1 + shiftY);
    ScaleCanvas->LineTo(X2 + shiftX, Y2 + shiftY);
}
