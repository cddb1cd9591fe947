/*
 * Tests the correlation bar's drawing helpers. The first test checks how a correlation value maps
 * to a pixel position. The second checks which rectangles, with which pen and brush colours, come
 * from the holds, the position and the look. The third paints onto a 24-bit bitmap and reads
 * pixels back through GetPixel.
 */
#include "meter/CorrelationBar.h"

#include "platform/win/gdi32/paint.h"

#include <gtest/gtest.h>

namespace {

// Colours are in COLORREF order, blue-green-red from the high byte down, so 0x0000FF is red and
// 0x00FFFF yellow.
constexpr TColor lime = 0x00FF00, yellow = 0x00FFFF, red = 0x0000FF;

TEST(CorrelationBar, ValuesMapToPositionsOnTheBar)
{
    // The pairs show the clamping: ±1000 and beyond land on 8 and 292, and 0 lands on 150. Both 6
    // and -6 still land on 150, while 7 gives 151 and 500 gives 221.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {1000, 292}, {-1000, 8}, {6, 150},    {-6, 150},  {7, 151},
        {-7, 149},   {0, 150},   {5000, 292}, {-5000, 8}, {500, 221},
    };
    for (const auto &[value, position] : cases)
        EXPECT_EQ(correlationBarPosition(value), position) << value;
}

// Compares all four edges, so the shapes' rectangles can be checked with EXPECT_TRUE.
bool operator==(const TRect &a, const TRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(CorrelationBar, ShapesFollowStyleSignAndHolds)
{
    CorrelationBarLook bars;
    CorrelationBarLook lines;
    lines.Style = 1;
    CorrelationBarLook held;
    held.PeakHold = true;
    CorrelationBarLook none;
    // Style -1 draws no value mark, so the last case expects only the two hold shapes.
    none.Style = -1;
    none.PeakHold = true;
    struct Case
    {
        const char *name;
        std::int32_t maxHold, minHold, position;
        CorrelationBarLook look;
        std::vector<CorrelationBarShape> shapes;
    } cases[] = {
        {"+1 drawn at 295", 150, 150, 292, bars, {{{295, 0, 298, 8}, lime, lime}}},
        {"-1 drawn at 5", 150, 150, 8, bars, {{{5, 0, 8, 8}, red, red}}},
        {"centre with lines", 150, 150, 150, lines, {{{150, 0, 153, 8}, yellow, yellow}}},
        {"negative line from the centre", 150, 150, 100, lines, {{{150, 0, 103, 8}, red, red}}},
        {"holds after Esc and a low maximum",
         8,
         299,
         151,
         held,
         {{{9, 0, 8, 10}, yellow, 0},
          {{298, 0, 299, 10}, yellow, 0},
          {{151, 0, 154, 8}, lime, lime}}},
        {"no style: only the holds",
         200,
         100,
         160,
         none,
         {{{205, 0, 204, 10}, yellow, 0}, {{102, 0, 103, 10}, yellow, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto shapes = correlationBarShapes(c.maxHold, c.minHold, c.position, c.look);
        // Asserted rather than expected, so the indexing below never runs past either vector.
        ASSERT_EQ(shapes.size(), c.shapes.size());
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_TRUE(shapes[i].Rect == c.shapes[i].Rect) << "shape " << i;
            EXPECT_EQ(shapes[i].Pen, c.shapes[i].Pen) << "shape " << i;
            EXPECT_EQ(shapes[i].Brush, c.shapes[i].Brush) << "shape " << i;
        }
    }
}

TEST(CorrelationBar, PaintingClearsTheBarAndDrawsTheMark)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(300, 8);
    TCanvas *canvas = bitmap.Canvas();
    CorrelationBarLook lines;
    lines.Style = 1;
    lines.PeakHold = true;
    // Holds at 250 and 40 with the position at 221 in lines style. The lime line runs from the
    // centre past 200 to about 223, so 140 stays black and the holds show yellow near 254 and 42.
    paintCorrelationBar(canvas, 300, 8, 250, 40, 221, lines);
    EXPECT_EQ(GetPixel(canvas->Handle(), 200, 4), static_cast<COLORREF>(lime));
    EXPECT_EQ(GetPixel(canvas->Handle(), 223, 4), static_cast<COLORREF>(lime));
    EXPECT_EQ(GetPixel(canvas->Handle(), 140, 4), 0u) << "left of the centre stays black";
    EXPECT_EQ(GetPixel(canvas->Handle(), 254, 2), static_cast<COLORREF>(yellow)) << "maximum hold";
    EXPECT_EQ(GetPixel(canvas->Handle(), 42, 2), static_cast<COLORREF>(yellow)) << "minimum hold";
    // Redrawn in bars style, the earlier line is gone.
    paintCorrelationBar(canvas, 300, 8, 250, 40, 221, CorrelationBarLook{});
    // The default look draws bars without peak hold, so the earlier line and hold marker are
    // cleared.
    EXPECT_EQ(GetPixel(canvas->Handle(), 200, 4), 0u);
    EXPECT_EQ(GetPixel(canvas->Handle(), 254, 2), 0u) << "no hold marker without peak hold";
    EXPECT_EQ(GetPixel(canvas->Handle(), 222, 4), static_cast<COLORREF>(lime));
}

} // namespace
