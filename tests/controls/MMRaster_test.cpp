/*
 * Tests the TMMRaster drawing primitives by building a RasterSurface, which the primitives then
 * draw into through DrawGlobals, calling a primitive and comparing the resulting picture rows with
 * expected strings. Most cases run at 8 and at 24 bits, and each run also checks that row padding
 * is untouched and that the guard bytes around the buffer are intact. Picture rows run top to
 * bottom, with '#' or a label marking a written pixel and '.' an untouched one. The clip rectangle
 * is set only after the surface is built, and later cases with no clip draw over the whole surface
 * after clipped ones, so a new surface must restore the full clip.
 */
#include "tests/controls/rastersurface.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using Picture = std::vector<std::string>;
using R = TMMRaster;

// One drawing scenario: surface size, an optional clip set after the surface exists, the calls to
// make, and the expected rows from top to bottom.
struct DrawCase
{
    const char *name;
    int width;
    int height;
    std::optional<RECT> clip;
    std::function<void()> draw;
    Picture expected;
};

// Read at call time, so each lambda uses the value the current surface left in DrawGlobals for its
// depth.
std::uint32_t Value()
{
    return DrawGlobals.PixelValue;
}

// Every case is drawn at 8 and at 24 bits and must give the same pixels, leave the row padding
// alone and write nothing outside the buffer.
void RunCases(const std::vector<DrawCase> &cases)
{
    for (const DrawCase &c : cases) {
        for (const int bits : {8, 24}) {
            // A fresh surface for every depth and case, so nothing drawn earlier carries over.
            RasterSurface s(c.width, c.height, bits);
            if (c.clip)
                DrawGlobals.ClipRect = *c.clip;
            c.draw();
            EXPECT_EQ(s.picture(), c.expected) << c.name << " at " << bits << " bits";
            EXPECT_TRUE(s.paddingUntouched()) << c.name << " at " << bits << " bits";
            EXPECT_TRUE(s.guardsIntact()) << c.name << " at " << bits << " bits";
        }
    }
}

// Expected result for cases that must draw nothing on an 8 by 5 surface.
const Picture blank8x5{"........", "........", "........", "........", "........"};

TEST(RasterPrimitives, PixelsAndLines)
{
    RunCases({
        {"pixels inside and beside the surface",
         8,
         5,
         std::nullopt,
         [] {
             R::PutPixel(0, 0, Value());
             R::PutPixel(7, 4, Value());
             // (8,0) and (0,5) lie one past the width and height, and (-1,0) lies before the left
             // edge; all three are dropped.
             R::PutPixel(8, 0, Value());
             R::PutPixel(-1, 0, Value());
             R::PutPixel(0, 5, Value());
         },
         {"#.......", "........", "........", "........", ".......#"}},
        {"pixels at the clip edges",
         8,
         5,
         RECT{1, 1, 6, 4},
         [] {
             // The clip's right and bottom are exclusive: (6,1) and (1,4) are dropped while (1,1)
             // and (5,3) are drawn.
             for (auto [x, y] : {std::pair{1, 1}, {5, 3}, {6, 1}, {0, 1}, {1, 4}, {1, 0}})
                 R::PutPixel(x, y, Value());
         },
         {"........", ".#......", "........", ".....#..", "........"}},
        {"a line from the pen to itself", 8, 5, std::nullopt,
         [] {
             R::DIBMoveTo(2, 2);
             R::DIBLineTo(2, 2);
         },
         blank8x5},
        {"a horizontal line leaves out its right end",
         8,
         5,
         std::nullopt,
         [] {
             R::DIBMoveTo(0, 0);
             // Columns 0 to 4 are coloured; the end at x 5 is left out.
             R::DIBLineTo(5, 0);
         },
         {"#####...", "........", "........", "........", "........"}},
        {"drawn from the right it colours the same pixels",
         8,
         5,
         std::nullopt,
         [] {
             R::DIBMoveTo(5, 0);
             // The pixel left out is the larger x, not the one the line ends on: 5 to 0 also gives
             // columns 0 to 4.
             R::DIBLineTo(0, 0);
         },
         {"#####...", "........", "........", "........", "........"}},
        {"a shallow line",
         8,
         5,
         std::nullopt,
         [] { R::DIBLine(0, 0, 3, 1); },
         {"##......", "..#.....", "........", "........", "........"}},
        {"a decision of 0 steps diagonally",
         8,
         5,
         std::nullopt,
         [] { R::DIBLine(0, 0, 2, 1); },
         {"#.......", ".#......", "........", "........", "........"}},
        {"a vertical line leaves out its larger y",
         8,
         5,
         std::nullopt,
         [] { R::DIBLine(3, 4, 3, 1); },
         {"........", "...#....", "...#....", "...#....", "........"}},
        {"a line beyond the right edge reaches the last column; one on it draws nothing",
         10,
         4,
         std::nullopt,
         [] {
             R::DIBLine(5, 3, 20, 3);
             R::DIBLine(10, 0, 10, 3);
         },
         {"..........", "..........", "..........", ".....#####"}},
        {"a steep line leaves out its pixels on column Right",
         8,
         5,
         std::nullopt,
         [] { R::DIBLine(6, 0, 8, 4); },
         {"......#.", ".......#", ".......#", "........", "........"}},
        {"a diagonal clipped at the top, left and bottom",
         8,
         5,
         RECT{1, 1, 7, 4},
         [] { R::DIBLine(-2, -2, 9, 9); },
         {"........", ".#......", "..#.....", "........", "........"}},
        {"lines clipped at the right, top and bottom edges",
         8,
         5,
         RECT{0, 0, 5, 5},
         [] {
             R::DIBLine(0, 1, 9, 1);
             R::DIBLine(2, -3, 2, 9);
         },
         {"..#.....", "#####...", "..#.....", "..#.....", "........"}},
        {"lines wholly outside", 8, 5, std::nullopt,
         [] {
             // The three lines lie left and above, below row 4, and right of column 7, so none
             // reaches the surface.
             R::DIBLine(-5, -1, -1, -3);
             R::DIBLine(0, 5, 7, 6);
             R::DIBLine(9, 0, 12, 4);
         },
         blank8x5},
    });
}

TEST(RasterPrimitives, Spans)
{
    RunCases({
        {"a reversed horizontal span clipped at both ends",
         8,
         5,
         RECT{2, 0, 6, 5},
         [] {
             // Clip columns 2 to 5: the reversed span 7..0 is ordered and cut to 2..5; 6..9 starts
             // at the clip's right; 0..1 and 0..2 end before column 2; row 5 is below the surface.
             R::DrawHLine(7, 0, 1);
             R::DrawHLine(6, 9, 2);
             R::DrawHLine(0, 1, 3);
             R::DrawHLine(0, 2, 4);
             R::DrawHLine(0, 8, 5);
         },
         {"........", "..####..", "........", "........", "........"}},
        {"a reversed vertical span clipped at both ends",
         8,
         5,
         RECT{0, 1, 8, 4},
         [] {
             // Clip rows 1 to 3: -2..5 reversed gives rows 1, 2 and 3; x 8 is off the surface;
             // 4..9 starts at the clip bottom; -3..1 stops before row 1.
             R::DrawVLine(3, 5, -2);
             R::DrawVLine(8, 0, 5);
             R::DrawVLine(5, 4, 9);
             R::DrawVLine(6, -3, 1);
         },
         {"........", "...#....", "...#....", "...#....", "........"}},
        {"dashed spans: four on, four off; short horizontal ones draw nothing",
         12,
         5,
         std::nullopt,
         [] {
             R::DrawHLineDashed(0, 3, 0);
             // Row 1 from 0 to 10: columns 0 to 3 on, 4 to 7 off, 8 and 9 on; x 10 itself is not
             // drawn.
             R::DrawHLineDashed(0, 10, 1);
             // Three rows, 0 to 2, all fall in the first dash, while the horizontal span of the
             // same length above draws nothing.
             R::DrawVLineDashed(11, 0, 3);
         },
         {"...........#", "####....##.#", "...........#", "............", "............"}},
        {"dotted spans: one on, Space off, Space below 1 counts as 1",
         12,
         5,
         std::nullopt,
         [] {
             // Space 0 acts as 1, giving x 0, 2, 4, 6 and 8; Space -5 on row 2 likewise gives 3,
             // 5, 7 and 9.
             R::DrawHLineDotted(0, 10, 0, 0);
             R::DrawHLineDotted(3, 10, 2, -5);
             // Space 2 leaves two rows off after each dot, so rows 0 and 3 are coloured.
             R::DrawVLineDotted(11, 0, 5, 2);
         },
         {"#.#.#.#.#..#", "............", "...#.#.#.#..", "...........#", "............"}},
        {"dashes and dots count from the clipped start",
         12,
         5,
         RECT{1, 1, 12, 5},
         [] {
             // Clipped to start at x 1, the dots fall on 1, 3, 5 and 7 rather than on even
             // columns.
             R::DrawHLineDotted(0, 8, 1, 1);
             R::DrawVLineDashed(0, 0, 5);
             // The dash pattern restarts at the clipped x 1: on 1 to 4, off 5 to 8, on 9 to 11.
             R::DrawHLineDashed(-2, 12, 3);
         },
         {"............", ".#.#.#.#....", "............", ".####....###", "............"}},
    });
}

TEST(RasterPrimitives, Rectangles)
{
    RunCases({
        {"a fill with unordered corners, clipped",
         8,
         5,
         RECT{1, 1, 7, 4},
         [] {
             // Corners are ordered to x -3..5 and y 0..9, then clipped to columns 1 to 4 and rows
             // 1 to 3.
             R::DIBFillRect(RECT{5, 0, -3, 9});
             R::DIBFillRect(RECT{-3, 0, 1, 5});
             R::DIBFillRect(RECT{7, 0, 9, 5});
         },
         {"........", ".####...", ".####...", ".####...", "........"}},
        {"a frame",
         8,
         5,
         std::nullopt,
         [] { R::DIBFrameRect(1, 1, 6, 5); },
         {"........", ".#####..", ".#...#..", ".#...#..", ".#####.."}},
        {"a dotted spot colours every second pixel of every second row",
         8,
         5,
         std::nullopt,
         [] {
             R::FillSpot(RECT{0, 0, 5, 3}, true);
         },
         {"#.#.#...", "........", "#.#.#...", "........", "........"}},
        {"a dotted spot starts at its clipped corner; a solid one fills",
         8,
         5,
         RECT{1, 1, 8, 5},
         [] {
             // The dotted pattern starts at the clipped corner (1,1), giving columns 1, 3 and 5 on
             // rows 1 and 3; the solid spot is cut to columns 6 and 7 on rows 3 and 4.
             R::FillSpot(RECT{0, 0, 6, 5}, true);
             R::FillSpot(RECT{6, 3, 9, 6}, false);
         },
         {"........", ".#.#.#..", "........", ".#.#.###", "......##"}},
    });
}

TEST(RasterPrimitives, PutPixelStoresBlueGreenRedAndGetPixelReadsItBack)
{
    RasterSurface s(3, 2, 24);
    R::PutPixel(0, 0, 0x0000FF);
    // Rows are stored bottom up: with two rows, row y 0 begins one pitch into the buffer.
    const std::uint8_t *lastRow = s.bits() + s.pitch;
    EXPECT_EQ(lastRow[0], 0x00);
    EXPECT_EQ(lastRow[1], 0x00);
    EXPECT_EQ(lastRow[2], 0xFF);
    EXPECT_EQ(R::GetPixel(0, 0), 0x0000FF);
    // Reads outside the surface return -1.
    EXPECT_EQ(R::GetPixel(3, 0), -1);
    EXPECT_EQ(R::GetPixel(-1, 0), -1);

    RasterSurface e(3, 2, 8);
    R::PutPixel(2, 1, 0x1234);
    // At 8 bits only the low byte of the value is kept.
    EXPECT_EQ(e.value(2, 1), 0x34u) << "the low byte at 8 bits";
    EXPECT_EQ(R::GetPixel(2, 1), 0x34);
}

TEST(RasterPrimitives, PenFollowsLineToEvenWhenClippedAway)
{
    RasterSurface s(4, 4, 8);
    R::DIBMoveTo(2, 2);
    EXPECT_EQ(DrawGlobals.PenPos.x, 2);
    // The pen moves to the end point even though the whole line lies outside the 4 by 4 surface.
    R::DIBLineTo(40, -7);
    EXPECT_EQ(DrawGlobals.PenPos.x, 40);
    EXPECT_EQ(DrawGlobals.PenPos.y, -7);
    R::DIBLine(0, 0, 3, 3);
    EXPECT_EQ(DrawGlobals.PenPos.x, 40) << "DIBLine leaves the pen";
}

// XOR mixes the drawing value into the pixel; NotXor leaves NOT (pixel XOR value).
TEST(RasterPrimitives, XorForms)
{
    struct Depth
    {
        int bits;
        std::uint32_t background;
        std::uint32_t xored;
        std::uint32_t notXored;
    };
    // The xored values imply a drawing value of 0x05 at 8 bits and 0x112233 at 24 bits, since 0x0F
    // ^ 0x0A is 0x05; notXored is the bitwise complement of xored.
    for (const Depth d : {Depth{8, 0x0F, 0x0A, 0xF5}, Depth{24, 0x0F0F0F, 0x1E2D3C, 0xE1D2C3}}) {
        RasterSurface s(6, 4, d.bits);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                s.setValue(x, y, d.background);
        R::DrawVLineXor(0, 0, 4);
        R::DrawVLineNotXor(1, 0, 4);
        // RECT{2,0,4,2} covers (3,1) but not (3,2), which keeps the background.
        R::XorRect(RECT{2, 0, 4, 2});
        R::DIBNotXorLine(4, 3, 6, 3);
        EXPECT_EQ(s.value(0, 3), d.xored) << d.bits;
        EXPECT_EQ(s.value(1, 0), d.notXored) << d.bits;
        EXPECT_EQ(s.value(3, 1), d.xored) << d.bits;
        EXPECT_EQ(s.value(3, 2), d.background) << d.bits;
        EXPECT_EQ(s.value(5, 3), d.notXored) << d.bits;
        R::XorRect(RECT{2, 0, 4, 2});
        EXPECT_EQ(s.value(3, 1), d.background) << "a second XOR restores, " << d.bits;
        EXPECT_TRUE(s.paddingUntouched());
    }
}

// FillAll ignores the clip rectangle; at 8 bits it fills the row padding as well.
TEST(RasterPrimitives, FillAllCoversTheWholeSurface)
{
    RasterSurface e(5, 3, 8);
    DrawGlobals.ClipRect = RECT{0, 0, 0, 0};
    R::FillAll();
    EXPECT_TRUE(
        std::all_of(e.bits(), e.bits() + e.pitch * 3, [](std::uint8_t b) { return b == 5; }));
    EXPECT_TRUE(e.guardsIntact());

    RasterSurface t(5, 3, 24);
    DrawGlobals.ClipRect = RECT{2, 2, 3, 3};
    R::FillAll();
    EXPECT_EQ(t.picture(), (Picture{"#####", "#####", "#####"}));
    EXPECT_TRUE(t.paddingUntouched());
    EXPECT_TRUE(t.guardsIntact());
}

// The source buffer has the surface's geometry; pixels are labelled so that every copied one
// shows where it came from.
struct CopyCase
{
    const char *name;
    std::optional<RECT> clip;
    std::function<void(std::uint8_t *bits)> copy;
    Picture expected;
};

const char labels[] = "abcdefghijklmnopqrstuvwxyz";

void Label(RasterSurface &s)
{
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            // Labels number pixels from 1 in reading order, so (2,1) on a 6-wide surface is 14,
            // shown as 'n'; at 24 bits multiplying by 0x010203 keeps each byte below 256 for up to
            // 26 labels.
            const std::uint32_t n = 1 + static_cast<std::uint32_t>(y * s.width + x);
            s.setValue(x, y, s.bytesPerPixel == 1 ? n : n * 0x010203u);
        }
}

Picture Labels(RasterSurface &s)
{
    Picture rows;
    for (int y = 0; y < s.height; ++y) {
        std::string row;
        for (int x = 0; x < s.width; ++x) {
            const std::uint32_t v = s.value(x, y);
            const std::uint32_t n = s.bytesPerPixel == 1 ? v : v / 0x010203u;
            // Any value that is not a whole label maps to '?'.
            row += n >= 1 && n <= 26 ? labels[n - 1] : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(RasterPrimitives, CopyBits)
{
    const std::vector<CopyCase> cases{
        {"one column to the left; the last column stays",
         std::nullopt,
         [](std::uint8_t *b) { R::CopyBits(b, 0, 0, 5, 3, 1, 0); },
         {"bcdeff", "hijkll", "nopqrr"}},
        {"one column to the right, overlapping",
         std::nullopt,
         [](std::uint8_t *b) { R::CopyBits(b, 1, 0, 5, 3, 0, 0); },
         {"aabcde", "gghijk", "mmnopq"}},
        {"one row down, overlapping",
         std::nullopt,
         [](std::uint8_t *b) { R::CopyBits(b, 0, 1, 6, 2, 0, 0); },
         {"abcdef", "abcdef", "ghijkl"}},
        {"one row up",
         std::nullopt,
         [](std::uint8_t *b) { R::CopyBits(b, 0, 0, 6, 2, 0, 1); },
         {"ghijkl", "mnopqr", "mnopqr"}},
        {"height 0 and a block wholly above the clip rectangle copy nothing",
         RECT{0, 1, 6, 3},
         [](std::uint8_t *b) {
             R::CopyBits(b, 0, 1, 6, 0, 0, 0);
             // A height of 0 copies nothing, and so does a source row at -1.
             R::CopyBits(b, 0, 1, 6, 1, 0, -1);
         },
         {"abcdef", "ghijkl", "mnopqr"}},
        {"a source start moved by the left edge leaves the destination start",
         std::nullopt,
         [](std::uint8_t *b) { R::CopyBits(b, 2, 0, 3, 1, -1, 1); },
         {"abghef", "ghijkl", "mnopqr"}},
        {"a destination start moved by the left edge takes the source start along",
         std::nullopt,
         [](std::uint8_t *b) { R::CopyBits(b, -1, 0, 3, 1, 0, 2); },
         {"nocdef", "ghijkl", "mnopqr"}},
        {"a destination cut by the right and bottom clip edges",
         RECT{0, 0, 4, 2},
         [](std::uint8_t *b) { R::CopyBits(b, 2, 1, 3, 2, 0, 0); },
         {"abcdef", "ghabkl", "mnopqr"}},
    };
    for (const CopyCase &c : cases) {
        for (const int bits : {8, 24}) {
            RasterSurface s(6, 3, bits);
            Label(s);
            if (c.clip)
                DrawGlobals.ClipRect = *c.clip;
            c.copy(s.bits());
            EXPECT_EQ(Labels(s), c.expected) << c.name << " at " << bits << " bits";
            EXPECT_TRUE(s.paddingUntouched()) << c.name;
            EXPECT_TRUE(s.guardsIntact()) << c.name;
        }
    }
}

TEST(RasterPrimitives, CopyBitsFromAnotherSurface)
{
    for (const int bits : {8, 24}) {
        RasterSurface source(6, 3, bits);
        Label(source);
        RasterSurface target(6, 3, bits);
        // The target is built after the source, and the copy lands in the target.
        R::CopyBits(source.bits(), 0, 0, 6, 3, 0, 0);
        EXPECT_EQ(Labels(target), (Picture{"abcdef", "ghijkl", "mnopqr"})) << bits;
    }
}

// CopyColumn writes one byte a row at 8 bits; the bytes stay with their rows when the top
// clip edge cuts the span. At 24 bits it does nothing.
TEST(RasterPrimitives, CopyColumn)
{
    const std::uint8_t src[5] = {1, 2, 3, 4, 5};
    RasterSurface s(8, 5, 8);
    // Rows 1 to 3 of column 2 take 1, 2 and 3; row 4 stays 0.
    R::CopyColumn(2, 1, src, 3);
    DrawGlobals.ClipRect = RECT{0, 2, 8, 5};
    // With the clip top at 2, rows 0 and 1 are skipped, yet row 2 still takes src[2] and row 4
    // src[4].
    R::CopyColumn(4, 0, src, 5);
    // Column 8 is off the 8-wide surface, so nothing is written.
    R::CopyColumn(8, 2, src, 3);
    EXPECT_EQ(s.value(2, 1), 1u);
    EXPECT_EQ(s.value(2, 3), 3u);
    EXPECT_EQ(s.value(2, 4), 0u);
    EXPECT_EQ(s.value(4, 1), 0u);
    EXPECT_EQ(s.value(4, 2), 3u);
    EXPECT_EQ(s.value(4, 4), 5u);
    EXPECT_TRUE(s.guardsIntact());

    RasterSurface t(8, 5, 24);
    R::CopyColumn(2, 1, src, 3);
    EXPECT_EQ(t.picture(), blank8x5);
}

TEST(RasterPrimitives, NothingIsDrawnWithoutAPublishedSurface)
{
    // Resetting DrawGlobals leaves no surface, so every call below must draw nothing and GetPixel
    // must return -1.
    DrawGlobals = TDrawGlobals{};
    DrawGlobals.ClipRect = RECT{0, 0, 10, 10};
    DrawGlobals.BitsPerPixel = 8;
    R::FillSpot(RECT{0, 0, 5, 5}, true);
    R::DIBLine(0, 0, 5, 5);
    R::FillAll();
    EXPECT_EQ(R::GetPixel(1, 1), -1);
    // Reset again so the clip and depth set here do not reach later tests.
    DrawGlobals = TDrawGlobals{};
}

} // namespace
