// The tick-scale painter: its settings and change notification, and the ticks, zones, base line
// and two-tone lines it puts on a canvas.

#include "controls/MMScale.h"
#include "platform/win/gdi32/paint.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// A black 24-bit bitmap to draw the scale on, read back pixel by pixel.
struct Sheet
{
    TBitmap bitmap;

    Sheet(int width, int height)
    {
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        bitmap.SetSize(width, height);
        bitmap.Canvas()->Brush()->SetColor(clBlack);
        bitmap.Canvas()->FillRect(Rect(0, 0, width, height));
    }

    TColor at(int x, int y)
    {
        return static_cast<TColor>(GetPixel(bitmap.Canvas()->Handle(), x, y));
    }

    // Every pixel that is not black, with its colour.
    std::map<std::pair<int, int>, TColor> drawn()
    {
        std::map<std::pair<int, int>, TColor> pixels;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                if (at(x, y) != clBlack)
                    pixels[{x, y}] = at(x, y);
        return pixels;
    }
};

using Pixels = std::map<std::pair<int, int>, TColor>;

void addColumn(Pixels &pixels, int x, int fromY, int toY, TColor color)
{
    for (int y = fromY; y < toY; ++y)
        pixels[{x, y}] = color;
}

void addRow(Pixels &pixels, int y, int fromX, int toX, TColor color)
{
    for (int x = fromX; x < toX; ++x)
        pixels[{x, y}] = color;
}

TEST(Scale, SettersClampAndNotifyOnlyChanges)
{
    TMMScale scale;
    int changes = 0;
    scale.OnChange = [&](TObject *sender) {
        EXPECT_EQ(sender, &scale);
        ++changes;
    };
    EXPECT_TRUE(scale.Visible());
    EXPECT_EQ(scale.TickCount(), 11);
    EXPECT_EQ(scale.EnlargeEvery(), 5);
    EXPECT_EQ(scale.Size(), 7);

    scale.SetTickCount(1);
    EXPECT_EQ(scale.TickCount(), 2);
    scale.SetSize(0);
    EXPECT_EQ(scale.Size(), 1);
    scale.SetEnlargeEvery(-3);
    EXPECT_EQ(scale.EnlargeEvery(), 1);
    EXPECT_EQ(changes, 3);
    scale.SetTickCount(0); // clamped to the value it has
    scale.SetVisible(true);
    scale.SetOrigin(TMMScaleOrigin::soInner);
    EXPECT_EQ(changes, 3);

    // The colour is the colour of every zone until the owner sets the zones again.
    scale.Zone2Color = clLime;
    scale.Zone3Color = clBlue;
    scale.SetColor(clRed);
    EXPECT_EQ(scale.Zone2Color, clRed);
    EXPECT_EQ(scale.Zone3Color, clRed);
    EXPECT_EQ(changes, 4);
}

TEST(Scale, ExtentCountsTheBaseLineAndItsSecondTone)
{
    TMMScale scale;
    EXPECT_EQ(scale.ScaleExtent(), 7);
    scale.SetConnect(true);
    EXPECT_EQ(scale.ScaleExtent(), 8);
    scale.SetStyle(TMMScaleStyle::stRaised);
    EXPECT_EQ(scale.ScaleExtent(), 9);
    scale.SetConnect(false);
    EXPECT_EQ(scale.ScaleExtent(), 7);
}

TEST(Scale, AssignCopiesTheSettingsButNotTheZonesOrTheCanvas)
{
    TMMScale source;
    source.SetVisible(false);
    source.SetColor(clRed);
    source.SetStyle(TMMScaleStyle::stLowered);
    source.SetTickCount(22);
    source.SetEnlargeEvery(3);
    source.SetSize(4);
    source.SetOrigin(TMMScaleOrigin::soOuter);
    source.SetConnect(true);
    source.Zone2Color = clLime;
    source.Zone1Ticks = 5;
    Sheet sheet(4, 4);
    source.ScaleCanvas = sheet.bitmap.Canvas();

    TMMLevScale target;
    int changes = 0;
    target.OnChange = [&](TObject *) { ++changes; };
    target.Assign(&source);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(target.Visible());
    EXPECT_EQ(target.Color(), clRed);
    EXPECT_EQ(target.Style(), TMMScaleStyle::stLowered);
    EXPECT_EQ(target.TickCount(), 22);
    EXPECT_EQ(target.EnlargeEvery(), 3);
    EXPECT_EQ(target.Size(), 4);
    EXPECT_EQ(target.Origin(), TMMScaleOrigin::soOuter);
    EXPECT_TRUE(target.Connect());
    EXPECT_EQ(target.Zone2Color, clBlack);
    EXPECT_EQ(target.Zone1Ticks, 0);
    EXPECT_EQ(target.ScaleCanvas, nullptr);

    TFont font;
    EXPECT_THROW(target.Assign(&font), EConvertError);
    EXPECT_THROW(target.Assign(nullptr), EConvertError);
}

TEST(Scale, DrawingWithoutACanvasFails)
{
    TMMScale scale;
    try {
        scale.DrawScale(Rect(0, 0, 100, 7), true);
        FAIL() << "no error";
    } catch (const EMMScaleError &error) {
        EXPECT_STREQ(error.what(), "Canvas needed for this operation");
    }
}

// Eleven ticks over 100 pixels: every 10 pixels, the 0th, 5th and 10th 7 pixels long, the others
// 3, standing on the band's bottom edge for the inner origin of the first side and hanging from
// its top edge otherwise.
TEST(Scale, TicksStandAtEqualStepsLongAndShort)
{
    for (bool fromBottom : {true, false}) {
        Sheet sheet(110, 10);
        TMMScale scale;
        scale.ScaleCanvas = sheet.bitmap.Canvas();
        scale.SetColor(clYellow);
        // The first side with the inner origin, or the second side with it.
        scale.DrawScale(Rect(0, 1, 100, 8), fromBottom);

        Pixels expected;
        for (int i = 0; i <= 10; ++i) {
            const int length = i % 5 == 0 ? 7 : 3;
            if (fromBottom)
                addColumn(expected, 10 * i, 8 - length, 8, clYellow);
            else
                addColumn(expected, 10 * i, 1, 1 + length, clYellow);
        }
        EXPECT_EQ(sheet.drawn(), expected) << (fromBottom ? "from the bottom" : "from the top");
    }
}

// Ten ticks of zones 5 and 8 over 90 pixels: the ticks at p ≤ 45 in the colour, up to 72 in
// zone 2's, beyond in zone 3's; the base line below them changes colour one step later, at 54
// and 81.
TEST(Scale, ZonesColourTheTicksAndTheBaseLine)
{
    Sheet sheet(100, 10);
    TMMScale scale;
    scale.ScaleCanvas = sheet.bitmap.Canvas();
    scale.SetTickCount(10);
    scale.SetEnlargeEvery(1);
    scale.SetSize(4);
    scale.SetConnect(true);
    scale.SetColor(clRed);
    scale.Zone2Color = clLime;
    scale.Zone3Color = clBlue;
    scale.Zone1Ticks = 5;
    scale.Zone2Ticks = 8;
    scale.DrawScale(Rect(0, 0, 90, 5), true);

    Pixels expected;
    for (int i = 0; i < 10; ++i) {
        const int x = 10 * i;
        addColumn(expected, x, 1, 5, x <= 45 ? clRed : x <= 72 ? clLime : clBlue);
    }
    addRow(expected, 5, 0, 54, clRed);
    addRow(expected, 5, 54, 81, clLime);
    addRow(expected, 5, 81, 91, clBlue);
    EXPECT_EQ(sheet.drawn(), expected);
}

// Zones that are not ordered, or any colour that all three share, or a three-dimensional style:
// every tick in the one colour.
TEST(Scale, ZonesNeedDistinctColoursOrderedEndsAndTheColourStyle)
{
    struct Case
    {
        const char *name;
        std::int32_t zone1, zone2;
        TColor zone2Color;
    };
    const Case cases[] = {
        {"zone ends reversed", 8, 5, clLime},
        {"zone end beyond the ticks", 5, 11, clLime},
        {"negative zone end", -1, 5, clLime},
        {"one colour", 5, 8, clRed},
    };
    for (const Case &c : cases) {
        Sheet sheet(100, 10);
        TMMScale scale;
        scale.ScaleCanvas = sheet.bitmap.Canvas();
        scale.SetTickCount(10);
        scale.SetEnlargeEvery(1);
        scale.SetSize(4);
        scale.SetColor(clRed);
        scale.Zone2Color = c.zone2Color;
        scale.Zone3Color = clRed;
        scale.Zone1Ticks = c.zone1;
        scale.Zone2Ticks = c.zone2;
        scale.DrawScale(Rect(0, 0, 90, 5), true);
        Pixels expected;
        for (int i = 0; i < 10; ++i)
            addColumn(expected, 10 * i, 1, 5, clRed);
        EXPECT_EQ(sheet.drawn(), expected) << c.name;
    }
}

// A vertical band: ticks at rounded steps down the band, from its right edge for the inner
// origin of the first side, from its left edge on the second side.
TEST(Scale, VerticalTicksRunDownTheBand)
{
    for (bool firstSide : {true, false}) {
        Sheet sheet(10, 40);
        TMMScale scale;
        scale.ScaleCanvas = sheet.bitmap.Canvas();
        scale.SetTickCount(4);
        scale.SetEnlargeEvery(3);
        scale.SetSize(6);
        scale.SetColor(clAqua);
        scale.DrawScale(Rect(2, 3, 8, 28), firstSide);

        // L = 25: p = 0, 8.33, 16.67, 25.
        Pixels expected;
        const int ys[] = {3, 11, 20, 28};
        for (int i = 0; i < 4; ++i) {
            const int length = i % 3 == 0 ? 6 : 3;
            if (firstSide)
                addRow(expected, ys[i], 8 - length, 8, clAqua);
            else
                addRow(expected, ys[i], 2, 2 + length, clAqua);
        }
        EXPECT_EQ(sheet.drawn(), expected) << (firstSide ? "first side" : "second side");
    }
}

// Two-tone lines: a lowered tick is black with a white edge, a raised one white with a black
// edge; a steep line's edge lies one pixel to its right, a flat line's one pixel below. Ticks
// of no length (Size 1 gives short ticks of 0) draw nothing and raise nothing.
TEST(Scale, ThreeDimensionalStylesDrawAnEdgeBesideEachLine)
{
    {
        Sheet sheet(30, 10);
        TMMScale scale;
        scale.ScaleCanvas = sheet.bitmap.Canvas();
        scale.SetStyle(TMMScaleStyle::stLowered);
        scale.SetTickCount(3);
        scale.SetEnlargeEvery(1);
        scale.SetSize(4);
        scale.SetColor(clRed); // not used by the two-tone style
        scale.DrawScale(Rect(0, 0, 20, 6), true);
        Pixels expected;
        for (int x : {0, 10, 20})
            addColumn(expected, x + 1, 2, 6, clWhite); // black lines leave the sheet as it was
        EXPECT_EQ(sheet.drawn(), expected);
    }
    {
        Sheet sheet(10, 30);
        TMMScale scale;
        scale.ScaleCanvas = sheet.bitmap.Canvas();
        scale.SetStyle(TMMScaleStyle::stRaised);
        scale.SetTickCount(3);
        scale.SetEnlargeEvery(1);
        scale.SetSize(4);
        scale.DrawScale(Rect(0, 0, 6, 20), false);
        Pixels expected;
        for (int y : {0, 10, 20}) {
            addRow(expected, y, 0, 4, clWhite);
            addRow(expected, y + 1, 0, 4, clBlack);
        }
        // Only the white lines show on black.
        for (auto it = expected.begin(); it != expected.end();)
            it = it->second == clBlack ? expected.erase(it) : std::next(it);
        EXPECT_EQ(sheet.drawn(), expected);
    }
    {
        Sheet sheet(30, 10);
        TMMScale scale;
        scale.ScaleCanvas = sheet.bitmap.Canvas();
        scale.SetStyle(TMMScaleStyle::stRaised);
        scale.SetTickCount(3);
        scale.SetEnlargeEvery(2);
        scale.SetSize(1);
        EXPECT_NO_THROW(scale.DrawScale(Rect(0, 0, 20, 6), true));
        Pixels expected;
        for (int x : {0, 20})
            addColumn(expected, x, 5, 6, clWhite);
        EXPECT_EQ(sheet.drawn(), expected);
    }
}

// A raised line on a white sheet shows its black edge: right of a steep line going either way
// up, left of one whose slope is negative.
TEST(Scale, EdgesOfSteepLinesFollowTheirSlope)
{
    struct Case
    {
        int x1, y1, x2, y2;
        int edgeX; // where the edge of the line's first point lies
    };
    const Case cases[] = {
        {5, 2, 5, 8, 6}, // vertical, downwards
        {5, 8, 5, 2, 6}, // vertical, upwards
        {5, 8, 7, 2, 6}, // rising to the right: dy / dx > 0
        {5, 2, 7, 8, 4}, // falling to the right: dy / dx < 0
    };
    for (const Case &c : cases) {
        Sheet sheet(12, 12);
        sheet.bitmap.Canvas()->Brush()->SetColor(clWhite);
        sheet.bitmap.Canvas()->FillRect(Rect(0, 0, 12, 12));
        TMMScale scale;
        scale.ScaleCanvas = sheet.bitmap.Canvas();
        scale.SetStyle(TMMScaleStyle::stRaised);
        scale.DrawScaleLine(c.x1, c.y1, c.x2, c.y2, clRed);
        EXPECT_EQ(sheet.at(c.edgeX, c.y1), clBlack)
            << "line (" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ")";
    }
}

TEST(Scale, LevelScalePublishesNeitherColourNorStyle)
{
    EXPECT_TRUE(IsPublishedProp(TMMScale::StaticClass(), "Color"));
    EXPECT_TRUE(IsPublishedProp(TMMScale::StaticClass(), "Style"));
    EXPECT_FALSE(IsPublishedProp(TMMLevScale::StaticClass(), "Color"));
    EXPECT_FALSE(IsPublishedProp(TMMLevScale::StaticClass(), "Style"));
    for (const char *name : {"Visible", "TickCount", "EnlargeEvery", "Size", "Origin", "Connect"})
        EXPECT_TRUE(IsPublishedProp(TMMLevScale::StaticClass(), name)) << name;
}

} // namespace
