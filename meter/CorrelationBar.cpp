#include "meter/CorrelationBar.h"

#include <algorithm>

namespace {

constexpr TColor holdColour = 0x00FFFF;
constexpr TColor ground = 0x000000;
constexpr int markPenWidth = 2;
// How far beyond a rectangle's sides its outline can reach. The pen is as wide as this on each
// side: a canvas may centre a wide pen on the outline (half the width outside) or put it
// outside whole, and a column too many costs nothing that shows, where one too few leaves a
// stale mark on the screen.
constexpr int outlineReach = markPenWidth;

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

std::vector<CorrelationBarColumns> correlationBarChangedColumns(const CorrelationBarDrawing &Old,
                                                                const CorrelationBarDrawing &New,
                                                                int Width)
{
    const std::vector<CorrelationBarShape> before =
        correlationBarShapes(Old.MaxHold, Old.MinHold, Old.Position, Old.Look);
    const std::vector<CorrelationBarShape> after =
        correlationBarShapes(New.MaxHold, New.MinHold, New.Position, New.Look);
    if (before.size() != after.size())
        return {{0, Width}};

    // A pixel outside every changed shape, old and new, meets the same shapes in the same order
    // in both drawings, over the same black ground.
    std::vector<CorrelationBarColumns> changed;
    const auto add = [&](int Left, int Right) {
        Left = std::max(Left - outlineReach, 0);
        Right = std::min(Right + outlineReach, Width);
        if (Left < Right)
            changed.push_back({Left, Right});
    };
    for (std::size_t i = 0; i < before.size(); ++i) {
        const CorrelationBarShape &was = before[i];
        const CorrelationBarShape &is = after[i];
        // The rectangle operation draws the same whichever side is given first.
        const int wasLeft = std::min(was.Rect.left, was.Rect.right);
        const int wasRight = std::max(was.Rect.left, was.Rect.right);
        const int isLeft = std::min(is.Rect.left, is.Rect.right);
        const int isRight = std::max(is.Rect.left, is.Rect.right);
        const bool sameRows = was.Rect.top == is.Rect.top && was.Rect.bottom == is.Rect.bottom;
        const bool sameColours = was.Pen == is.Pen && was.Brush == is.Brush;
        if (sameRows && sameColours && wasLeft == isLeft && wasRight == isRight)
            continue;
        if (sameRows && sameColours && was.Pen == was.Brush) {
            // A block of one colour that grew or shrank changes at its ends only: the bar from
            // the centre moves one end at a time.
            if (wasLeft != isLeft)
                add(std::min(wasLeft, isLeft), std::max(wasLeft, isLeft));
            if (wasRight != isRight)
                add(std::min(wasRight, isRight), std::max(wasRight, isRight));
            continue;
        }
        add(wasLeft, wasRight);
        add(isLeft, isRight);
    }

    std::sort(changed.begin(), changed.end(),
              [](const CorrelationBarColumns &a, const CorrelationBarColumns &b) {
                  return a.Left < b.Left;
              });
    std::vector<CorrelationBarColumns> merged;
    for (const CorrelationBarColumns &columns : changed) {
        if (!merged.empty() && columns.Left <= merged.back().Right)
            merged.back().Right = std::max(merged.back().Right, columns.Right);
        else
            merged.push_back(columns);
    }
    return merged;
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
