#include "controls/MMOscope.h"

#include "platform/classlib/forms.h"
#include "tests/controls/MMOscope_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace oscope_fixtures;

const std::map<TColor, char> legend = {{clBlack, '.'}, {clAqua, 'F'},  {clTeal, 'I'},
                                       {clRed, 'E'},   {clGray, 'G'},  {clWhite, 'W'},
                                       {clLime, 'S'},  {clYellow, 'L'}};

// On a trace 10 rows high at unity gain, 6554·v - 32767 is the smallest sample of level v.
std::int16_t sampleOfLevel(std::int32_t v)
{
    return static_cast<std::int16_t>(6554 * v - 32767);
}

// Twelve columns on levels 5 7 9 7 5 3 1 3 5 8 2 5, that is rows 4 2 0 2 4 6 8 6 4 1 7 4.
std::vector<std::int16_t> twelveColumns()
{
    std::vector<std::int16_t> samples;
    for (std::int32_t v : {5, 7, 9, 7, 5, 3, 1, 3, 5, 8, 2, 5})
        samples.push_back(sampleOfLevel(v));
    return samples;
}

struct KindCase
{
    const char *Name;
    std::function<void(TMMOscope &)> Setup;
    std::vector<std::string> Expected;
};

TEST(MMOscopeRender, EachKindDrawsItsShape)
{
    const std::vector<KindCase> cases = {
        {"dots",
         [](TMMOscope &s) { s.SetKind(TMMOscopeKind::okDots); },
         {"..F.........", ".........F..", ".F.F........", "............", "F...F...F..F",
          "............", ".....F.F....", "..........F.", "......F.....", "............"}},
        {"dots with a dashed midline",
         [](TMMOscope &s) {
             s.SetKind(TMMOscopeKind::okDots);
             s.SetDrawMidLine(true);
         },
         {"..F.........", ".........F..", ".F.F........", "............", "F...F...F..F",
          "GGGG....GGGG", ".....F.F....", "..........F.", "......F.....", "............"}},
        // Bresenham segments from point to point; each leaves out its end with the larger x.
        {"connected lines",
         [](TMMOscope &s) { s.SetKind(TMMOscopeKind::okConLines); },
         {"..F.........", "..FF.....F..", ".F.F.....F..", ".F..F...FF..", "F...F...F.FF",
          ".....F..F.FF", ".....F.F..F.", "......FF..F.", "......F.....", "............"}},
        // The two midline rows, and a line from each point to row 5, row 5 excluded.
        {"vertical lines",
         [](TMMOscope &s) { s.SetKind(TMMOscopeKind::okVertLines); },
         {"..F.........", "..F......F..", ".FFF.....F..", ".FFF.....F..", "FFFFFFFFFFFF",
          "FFFFFFFFFFFF", "......F...F.", "......F.....", "............", "............"}},
        // A line from each point to its mirror image about the centre.
        {"mirrored lines",
         [](TMMOscope &s) { s.SetKind(TMMOscopeKind::okMirLines); },
         {"..F.........", "..F...F..F..", ".FFF..F..FF.", ".FFF.FFF.FF.", "FFFFFFFFFFFF",
          "FFFFFFFFFFFF", ".FFF..F..FF.", "..F...F..F..", "..F.........", "............"}},
        // Magnitudes 0 4 8 4 0 3 7 3 0 6 5 0 from the bottom edge.
        {"spikes",
         [](TMMOscope &s) { s.SetKind(TMMOscopeKind::okSpikes); },
         {"............", "..F.........", "..F...F.....", "..F...F..F..", "..F...F..FF.",
          ".FFF..F..FF.", ".FFF.FFF.FF.", ".FFF.FFF.FF.", ".FFF.FFF.FF.", "FFFFFFFFFFFF"}},
        // The normal band of efPeak is levels 3 to 7 (10 div 3 = 3, 10 - 3 = 7).
        {"dots, efPeak",
         [](TMMOscope &s) {
             s.SetKind(TMMOscopeKind::okDots);
             s.SetEffect(TMMOscopeEffect::efPeak);
         },
         {"..E.........", ".........E..", ".F.F........", "............", "F...F...F..F",
          "............", ".....F.F....", "..........E.", "......E.....", "............"}},
        // efSplit colours every level above the midline row 5.
        {"dots, efSplit",
         [](TMMOscope &s) {
             s.SetKind(TMMOscopeKind::okDots);
             s.SetEffect(TMMOscopeEffect::efSplit);
         },
         {"..E.........", ".........E..", ".E.E........", "............", "F...F...F..F",
          "............", ".....F.F....", "..........F.", "......F.....", "............"}},
        // A segment takes the effect colour when the point it runs to leaves the band.
        {"connected lines, efPeak",
         [](TMMOscope &s) { s.SetEffect(TMMOscopeEffect::efPeak); },
         {"..F.........", "..EF.....E..", ".E.F.....E..", ".F..F...EE..", "F...F...E.EF",
          ".....F..F.EF", ".....E.F..F.", "......EF..F.", "......F.....", "............"}},
        {"vertical lines, efSplit",
         [](TMMOscope &s) {
             s.SetKind(TMMOscopeKind::okVertLines);
             s.SetEffect(TMMOscopeEffect::efSplit);
         },
         {"..E.........", "..E......E..", ".EEE.....E..", ".EEE.....E..", "EEEEEEEEEEEE",
          "FFFFFFFFFFFF", "......F...F.", "......F.....", "............", "............"}},
        // Rows above 2 · (10 div 3) = 6 start with five pixels of the effect colour.
        {"spikes, efPeak",
         [](TMMOscope &s) {
             s.SetKind(TMMOscopeKind::okSpikes);
             s.SetEffect(TMMOscopeEffect::efPeak);
         },
         {"............", "..E.........", "..E...E.....", "..E...E..E..", "..E...E..EE.",
          ".EEE..E..EE.", ".EFE.FEF.EE.", ".EFE.FFF.EE.", ".EFE.FFF.FE.", "FEFEFFFFFFFF"}},
        // Rows above the band (row < 3) colour five rows down from the point, rows below it
        // (row > 7) the five rows above the point, even past the line's own end.
        {"vertical lines, efPeak",
         [](TMMOscope &s) {
             s.SetKind(TMMOscopeKind::okVertLines);
             s.SetEffect(TMMOscopeEffect::efPeak);
         },
         {"..E.........", "..E......E..", ".EEE.....E..", ".EEE..E..E..", "FEEEFFEFFEFF",
          "FEFEFFEFFEFF", ".E.E..E...F.", "......E.....", "............", "............"}},
        // Levels outside 3 to 7 colour five pixels at each end, which here cover the lines.
        {"mirrored lines, efPeak",
         [](TMMOscope &s) {
             s.SetKind(TMMOscopeKind::okMirLines);
             s.SetEffect(TMMOscopeEffect::efPeak);
         },
         {"..E.........", "..E...E..E..", ".FEF..E..EE.", ".FEF.FEF.EE.", "FFEFFFEFFEEF",
          "FFEFFFEFFEEF", ".FEF..E..EE.", "..E...E..E..", "..E.........", "............"}},
        // The halves above the midline, and the upper midline row, in the effect colour.
        {"mirrored lines, efSplit",
         [](TMMOscope &s) {
             s.SetKind(TMMOscopeKind::okMirLines);
             s.SetEffect(TMMOscopeEffect::efSplit);
         },
         {"..E.........", "..E...E..E..", ".EEE..E..EE.", ".EEE.EEE.EE.", "EEEEEEEEEEEE",
          "FFFFFFFFFFFF", ".FFF..F..FF.", "..F...F..F..", "..F.........", "............"}},
        // Spikes higher than level 5 take the effect colour above row 5.
        {"spikes, efSplit",
         [](TMMOscope &s) {
             s.SetKind(TMMOscopeKind::okSpikes);
             s.SetEffect(TMMOscopeEffect::efSplit);
         },
         {"............", "..E.........", "..E...E.....", "..E...E..E..", "..E...E..EF.",
          ".FFF..F..FF.", ".FFF.FFF.FF.", ".FFF.FFF.FF.", ".FFF.FFF.FF.", "FFFFFFFFFFFF"}},
        // A gain of -8 scales every sample to nothing: all lie on level 32767 · 10 div 65535 = 4.
        {"connected lines at gain -8",
         [](TMMOscope &s) { s.SetGain(-8); },
         {"............", "............", "............", "............", "............",
          "FFFFFFFFFFFF", "............", "............", "............", "............"}},
        {"disabled",
         [](TMMOscope &s) { s.SetEnabled(false); },
         {"............", "............", "............", "............", "............",
          ".....GG.....", "............", "............", "............", "............"}},
    };
    for (const KindCase &c : cases) {
        PlainScopeFixture fixture(TraceSize{12, 10});
        TMMOscope &scope = fixture.Scope();
        c.Setup(scope);
        // A disabled scope ignores the block; its repaint shows only the disabled line.
        scope.ProcessSamples(twelveColumns().data());
        if (!scope.Enabled)
            scope.Repaint();
        EXPECT_EQ(Show(TracePicture(scope, legend)), Show(c.Expected)) << c.Name;
    }
}

TEST(MMOscopeRender, TheGridOfATrace298HighRunsFromRowZeroToRow297)
{
    HiddenScopeFixture fixture(ParentSize{400, 400});
    TMMOscope &scope = fixture.Scope();
    scope.SetBounds(0, 0, 300, 300);
    scope.SetDrawGrid(true);
    scope.ProcessSamples(SilentFrames(298).data());

    // Rows 298 - Trunc(i · 32760 / 10 / (32768 / 298)) - 1 for i = 0 .. 10.
    std::vector<std::int32_t> gridRows;
    for (std::int32_t i = 0; i <= 10; ++i)
        gridRows.push_back(
            298 - static_cast<std::int32_t>(std::trunc(i * 32760.0L / 10 / (32768.0L / 298))) - 1);
    EXPECT_EQ(gridRows.front(), 297);
    EXPECT_EQ(gridRows.back(), 0);
    // 298 columns give 16 time divisions, at columns 297 · i div 16.
    std::vector<std::int32_t> gridColumns;
    for (std::int32_t i = 0; i <= 16; ++i)
        gridColumns.push_back(297 * i / 16);

    auto at = [&](std::int32_t x, std::int32_t y) { return TraceColor(scope, x, y); };
    for (std::int32_t y = 0; y < 298; ++y) {
        const bool gridRow = std::find(gridRows.begin(), gridRows.end(), y) != gridRows.end();
        const TColor expected = y == 149 ? clAqua : gridRow ? clGray : clBlack;
        // Dotted: every second pixel from column 0; column 3 lies on no vertical line.
        ASSERT_EQ(at(4, y), expected) << "row " << y;
        ASSERT_EQ(at(3, y), y == 149 ? clAqua : clBlack) << "row " << y;
    }
    for (std::int32_t x : gridColumns) {
        EXPECT_EQ(at(x, 2), clGray) << "column " << x;
        EXPECT_EQ(at(x, 3), clBlack) << "column " << x;
    }
}

TEST(MMOscopeRender, ScalesFrameTheTraceWithTicksAtTheirDivisions)
{
    PlainScopeFixture fixture(TraceSize{120, 100});
    fixture.Form().SetColor(clSilver);
    TMMOscope &scope = fixture.Scope();
    scope.SetDrawAmpScale(true);
    scope.SetDrawTimeScale(true);
    scope.Repaint();
    // The trace: 56 x 60 at (32, 0), so 6 amplitude and 4 time divisions.
    ASSERT_EQ(Show(scope.GetTraceRect()), "32, 0, 88, 60");
    ASSERT_EQ(scope.GetAmpDivisions(), 6);

    auto at = [&](std::int32_t x, std::int32_t y) {
        return TraceColor(scope, x - scope.GetTraceRect().left, y - scope.GetTraceRect().top);
    };
    // Amplitude ticks at 60 - Trunc(d · 32768 / 6 / (32768 / 60)) - 1: the left scale's axis in
    // control column 28 with its ticks to column 26, the right one's in column 91.
    std::vector<std::int32_t> ticks;
    for (std::int32_t d = 0; d <= 6; ++d)
        ticks.push_back(
            60 - static_cast<std::int32_t>(std::trunc(d * 32768.0L / 6 / (32768.0L / 60))) - 1);
    for (std::int32_t y = std::max(ticks.back(), 0); y < 60; ++y) {
        ASSERT_EQ(at(28, y), clBlack) << "left axis, row " << y;
        ASSERT_EQ(at(91, y), clBlack) << "right axis, row " << y;
    }
    for (std::int32_t y : ticks) {
        if (y < 0)
            continue;
        EXPECT_EQ(at(26, y), clBlack) << "left tick, row " << y;
        EXPECT_EQ(at(26, y + 1), clSilver) << "below the left tick, row " << y;
    }
    // The frame between the trace and the time scale, and the time axis along row 63 with
    // ticks down to row 65 at columns 32 + 55 · i div 4.
    EXPECT_EQ(at(50, 61), clSilver);
    EXPECT_EQ(at(50, 63), clBlack);
    for (std::int32_t i = 0; i <= 4; ++i) {
        EXPECT_EQ(at(32 + 55 * i / 4, 65), clBlack) << "time tick " << i;
        EXPECT_EQ(at(33 + 55 * i / 4, 65), clSilver) << "beside time tick " << i;
    }
}

// ------------------------------------------------------------------------------------------------
// Scroll mode: one column per block, a bar ahead of it, then the strip scrolls

// Block k of 128 mono samples: level k mod 5 at sample 10 and level 5 + k mod 5 at sample 20,
// so that its extremes land on rows 9 - k mod 5 and 4 - k mod 5 of a trace 10 rows high.
std::vector<std::int16_t> scrollBlock(std::int32_t k)
{
    std::vector<std::int16_t> samples(128, 0);
    samples[10] = sampleOfLevel(k % 5);
    samples[20] = sampleOfLevel(5 + k % 5);
    return samples;
}

std::string blockColumn(std::int32_t k)
{
    std::string column(10, '.');
    column[static_cast<std::size_t>(9 - k % 5)] = 'F';
    column[static_cast<std::size_t>(4 - k % 5)] = 'F';
    return column;
}

// The bar: BarColor with a tick in BarTickColor on rows 9, 5 and 0 (two amplitude divisions).
const std::string barColumn = "WGGGGWGGGW";
const std::string emptyColumn = "..........";

void feedScrollBlocks(TMMOscope &scope, std::int32_t first, std::int32_t last)
{
    for (std::int32_t k = first; k <= last; ++k)
        scope.ProcessSamples(scrollBlock(k).data());
}

TMMOscope &scrollingScope(PlainScopeFixture &fixture, bool accelerate)
{
    TMMOscope &scope = fixture.Scope();
    scope.SetKind(TMMOscopeKind::okDots);
    scope.SetScroll(true);
    scope.SetAccelerate(accelerate);
    scope.SetBarWidth(2);
    scope.Repaint(); // starts the sweep
    return scope;
}

TEST(MMOscopeScroll, ASweepWritesOneColumnPerBlockBehindTheBar)
{
    for (const bool accelerate : {false, true}) {
        PlainScopeFixture fixture(TraceSize{8, 10});
        TMMOscope &scope = scrollingScope(fixture, accelerate);
        EXPECT_EQ(scope.BlockBytes, 256);
        // The first block after the restart draws column -1, outside the surface.
        feedScrollBlocks(scope, 1, 5);
        Picture expected(8, 10);
        for (std::int32_t x = 0; x < 4; ++x)
            expected.Column(x, blockColumn(x + 2));
        expected.Column(4, barColumn);
        expected.Column(5, barColumn);
        EXPECT_EQ(Show(TracePicture(scope, legend)), Show(expected.Rows()))
            << (accelerate ? "accelerated" : "not accelerated");
    }
}

TEST(MMOscopeScroll, AFullStripShiftsTheSurfaceOneColumnPerBlock)
{
    PlainScopeFixture fixture(TraceSize{8, 10});
    TMMOscope &scope = scrollingScope(fixture, false);
    feedScrollBlocks(scope, 1, 12);
    // The newest block in column 6, the six before it to its left, the bar's last column kept.
    Picture expected(8, 10);
    for (std::int32_t x = 0; x < 7; ++x)
        expected.Column(x, blockColumn(6 + x));
    expected.Column(7, barColumn);
    EXPECT_EQ(Show(TracePicture(scope, legend)), Show(expected.Rows()));
}

TEST(MMOscopeScroll, AnAcceleratedFullStripScrollsTheWindow)
{
    PlainScopeFixture fixture(TraceSize{8, 10});
    TMMOscope &scope = scrollingScope(fixture, true);
    feedScrollBlocks(scope, 1, 12);
    // The window moved everything left of the bar; the newest column stays twice.
    Picture expected(8, 10);
    for (std::int32_t x = 0; x < 6; ++x)
        expected.Column(x, blockColumn(7 + x));
    expected.Column(6, blockColumn(12));
    expected.Column(7, barColumn);
    EXPECT_EQ(Show(TracePicture(scope, legend)), Show(expected.Rows()));
}

TEST(MMOscopeScroll, ScrollingScopesRestartTogether)
{
    PlainScopeFixture fixture(TraceSize{8, 10});
    TMMOscope &first = scrollingScope(fixture, false);
    TMMOscope &second = fixture.AddScope(TraceSize{8, 10});
    second.SetKind(TMMOscopeKind::okDots);
    second.SetScroll(true);
    second.SetAccelerate(false);
    second.SetBarWidth(2);
    second.Repaint();
    feedScrollBlocks(second, 1, 6);
    // A repaint of the first scope restarts the second one's sweep at its next block.
    first.Repaint();
    feedScrollBlocks(second, 7, 7);
    Picture expected(8, 10);
    expected.Column(0, barColumn);
    EXPECT_EQ(Show(TracePicture(second, legend)), Show(expected.Rows()));
}

// A block of 128 mono samples, silent but for its two extremes First (at sample 10) and
// Second (at sample 20).
std::vector<std::int16_t> extremesBlock(std::int16_t First, std::int16_t Second)
{
    std::vector<std::int16_t> samples(128, 0);
    samples[10] = First;
    samples[20] = Second;
    return samples;
}

TEST(MMOscopeScroll, EachKindDrawsItsColumnFromTheTwoExtremes)
{
    struct Case
    {
        const char *Name;
        TMMOscopeKind Kind;
        TMMOscopeEffect Effect;
        std::string Column0;
        std::string Column1;
    };
    // Block A: levels 7 then 2 (rows 2 and 7); block B: levels 3 then 9 (rows 6 and 0). After
    // the restart with a bar one column wide, A lands in column 0, B in column 1, the bar in 2.
    const std::vector<Case> cases = {
        {"dots", TMMOscopeKind::okDots, TMMOscopeEffect::efNone, "..F....F..", "F.....F..."},
        // Levels 2 and 9 lie outside the band 3 to 7.
        {"dots, efPeak", TMMOscopeKind::okDots, TMMOscopeEffect::efPeak, "..F....E..",
         "E.....F..."},
        // From the sweep's start on the midline row 5 of column -1 to row 2, then down to row 7,
        // whose end point the next block's first segment draws; a vertical segment leaves out
        // its lower end, so column 1 runs from row 0 to row 5.
        {"connected lines", TMMOscopeKind::okConLines, TMMOscopeEffect::efNone, "..FFFFFF..",
         "FFFFFF...."},
        // The extreme of the larger magnitude, from its row to the midline row 5.
        {"vertical lines", TMMOscopeKind::okVertLines, TMMOscopeEffect::efNone, ".....FF...",
         "FFFFF....."},
        // efSplit draws both extremes, the parts above the midline in the effect colour.
        {"vertical lines, efSplit", TMMOscopeKind::okVertLines, TMMOscopeEffect::efSplit,
         "..EEEFF...", "EEEEEF...."},
        {"mirrored lines", TMMOscopeKind::okMirLines, TMMOscopeEffect::efNone, "..FFFFF...",
         "FFFFFFFFF."},
        // Magnitudes 19659 and 26219 at 32767 for the full trace: levels 5 and 8.
        {"spikes", TMMOscopeKind::okSpikes, TMMOscopeEffect::efNone, "....FFFFFF", ".FFFFFFFFF"},
        // One spike each; only level 8 rises above the midline.
        {"spikes, efSplit", TMMOscopeKind::okSpikes, TMMOscopeEffect::efSplit, "....FFFFFF",
         ".EEEEFFFFF"},
    };
    const auto blockA = extremesBlock(sampleOfLevel(7), sampleOfLevel(2));
    const auto blockB = extremesBlock(sampleOfLevel(3), sampleOfLevel(9));
    for (const Case &c : cases) {
        PlainScopeFixture fixture(TraceSize{8, 10});
        TMMOscope &scope = scrollingScope(fixture, false);
        scope.SetKind(c.Kind);
        scope.SetEffect(c.Effect);
        scope.SetBarWidth(1);
        scope.Repaint();
        scope.ProcessSamples(blockA.data());
        scope.ProcessSamples(blockB.data());
        Picture expected(8, 10);
        expected.Column(0, c.Column0);
        expected.Column(1, c.Column1);
        expected.Column(2, barColumn);
        EXPECT_EQ(Show(TracePicture(scope, legend)), Show(expected.Rows())) << c.Name;
    }
}

TEST(MMOscopeScroll, ScrollModeTakesTheExtremesOfTheBlockInTheirOrder)
{
    PlainScopeFixture fixture(TraceSize{8, 10});
    TMMOscope &scope = scrollingScope(fixture, false);
    std::vector<std::int16_t> block(128, 100);
    block[30] = 20000;
    block[90] = -12000;
    scope.ProcessSamples(block.data());
    EXPECT_EQ(scope.GetSampleBuffer()[0], 20000);
    EXPECT_EQ(scope.GetSampleBuffer()[1], -12000);
}

} // namespace
