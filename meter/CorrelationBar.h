#pragma once

// One correlation bar: a 300 x 8 picture with the value's mark (a narrow marker, or a bar from
// the centre) in the colour of its sign, and optional hold markers of the lowest and highest
// positions since the last reset.

#include "platform/classlib/graphics.h"

#include <cstdint>
#include <vector>

// The bar's centre position: a correlation of 0.
inline constexpr std::int32_t CorrelationBarCentre = 150;

// The position of a correlation in thousandths (clamped to -1000..+1000) on the bar.
std::int32_t correlationBarPosition(std::int32_t Value);

// The look of the bars, from the correlation settings and the main window's colours.
struct CorrelationBarLook
{
    bool PeakHold = false;
    // The bar-style item: 0 a marker at the value, 1 a bar from the centre, any other nothing.
    int Style = 0;
    TColor Positive = 0x00FF00;
    TColor Zero = 0x00FFFF;
    TColor Negative = 0x0000FF;

    bool operator==(const CorrelationBarLook &) const = default;
};

// One rectangle of the bar, drawn with the canvas's rectangle operation: outline in Pen, inside
// in Brush.
struct CorrelationBarShape
{
    TRect Rect;
    TColor Pen;
    TColor Brush;
};

// The shapes of a bar with the given holds and position, in drawing order, over a black ground.
std::vector<CorrelationBarShape> correlationBarShapes(std::int32_t MaxHold, std::int32_t MinHold,
                                                      std::int32_t Position,
                                                      const CorrelationBarLook &Look);

// What a bar's picture shows: a bar asked to show the same again is left as it is, which leaves
// the same pixels at a fraction of the cost (the bars are asked at every step of the loop).
struct CorrelationBarDrawing
{
    const TGraphic *Picture = nullptr;
    int Width = 0;
    int Height = 0;
    std::int32_t MaxHold = 0;
    std::int32_t MinHold = 0;
    std::int32_t Position = 0;
    CorrelationBarLook Look;

    bool operator==(const CorrelationBarDrawing &) const = default;
};

// Columns Left .. Right - 1 of a bar's picture.
struct CorrelationBarColumns
{
    int Left;
    int Right;

    bool operator==(const CorrelationBarColumns &) const = default;
};

// Where a picture that shows Old can change when New is painted over it with the same look:
// the old and the new place of each shape that moved or changed its colour (of a block of one
// colour, the columns between its old and its new ends), widened by the pen, within the Width
// columns of the picture, left to right and apart from one another. Every column outside them
// keeps its pixels, so only these need to be shown again.
std::vector<CorrelationBarColumns> correlationBarChangedColumns(const CorrelationBarDrawing &Old,
                                                                const CorrelationBarDrawing &New,
                                                                int Width);

// Clears the canvas (Width x Height and a margin) to black and draws the shapes.
void paintCorrelationBar(TCanvas *Canvas, int Width, int Height, std::int32_t MaxHold,
                         std::int32_t MinHold, std::int32_t Position,
                         const CorrelationBarLook &Look);
