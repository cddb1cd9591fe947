#include "meter/CorrelationBar.h"

#include <algorithm>

namespace {

constexpr TColor holdColour = 0x00FFFF;
constexpr TColor ground = 0x000000;
constexpr int markPenWidth = 2;

} // namespace

std::int32_t correlationBarPosition(std::int32_t Value)
{
    return std::clamp(Value, -1000, 1000) / 7 + CorrelationBarCentre;
}

std::vector<CorrelationBarShape> correlationBarShapes(std::int32_t MaxHold, std::int32_t MinHold,
                                                      std::int32_t Position,
                                                      const CorrelationBarLook &Look)
{
    // The ends are pulled in for drawing only; the stored holds keep their values.
    if (Position >= 290)
        Position = 295;
    else if (Position <= 10)
        Position = 5;
    if (MinHold >= 290)
        MinHold = 296;
    if (MaxHold <= 10)
        MaxHold = 4;

    std::vector<CorrelationBarShape> shapes;
    if (Look.PeakHold) {
        shapes.push_back({TRect{MaxHold + 5, 0, MaxHold + 4, 10}, holdColour, ground});
        shapes.push_back({TRect{MinHold + 2, 0, MinHold + 3, 10}, holdColour, ground});
    }
    const TColor mark = Position == CorrelationBarCentre  ? Look.Zero
                        : Position < CorrelationBarCentre ? Look.Negative
                                                          : Look.Positive;
    if (Look.Style == 0)
        shapes.push_back({TRect{Position, 0, Position + 3, 8}, mark, mark});
    else if (Look.Style == 1)
        shapes.push_back({TRect{CorrelationBarCentre, 0, Position + 3, 8}, mark, mark});
    return shapes;
}

void paintCorrelationBar(TCanvas *Canvas, int Width, int Height, std::int32_t MaxHold,
                         std::int32_t MinHold, std::int32_t Position,
                         const CorrelationBarLook &Look)
{
    Canvas->Pen()->SetStyle(TPenStyle::psSolid);
    Canvas->Brush()->SetColor(ground);
    Canvas->FillRect(TRect{0, 0, Width + 10, Height + 10});
    Canvas->Pen()->SetWidth(markPenWidth);
    for (const CorrelationBarShape &shape :
         correlationBarShapes(MaxHold, MinHold, Position, Look)) {
        Canvas->Pen()->SetColor(shape.Pen);
        Canvas->Brush()->SetColor(shape.Brush);
        Canvas->Rectangle(shape.Rect);
    }
}
