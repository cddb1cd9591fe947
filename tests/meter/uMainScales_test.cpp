// The scale images of the meter standards: where each painter puts its ticks and its red marks
// on the level window's 38 x 565 pictures, and that the marks follow the picture's height.

#include "meter/uMainScales.h"
#include "platform/win/gdi32/paint.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr TColor scaleColor = 0xF0FBFF;
// Left of every number, right of every tick's start: this column shows the ticks alone, save
// where a K-System scale's dashes, drawn from the left edge on black, cover a tick.
constexpr int tickColumn = 4;

using PainterFunction = void (*)(TImage *, TColor);

std::unique_ptr<TImage> paint(PainterFunction painter, int width = 38, int height = 565)
{
    auto image = std::make_unique<TImage>(nullptr);
    image->SetBounds(0, 0, width, height);
    painter(image.get(), scaleColor);
    return image;
}

COLORREF pixel(TImage *image, int x, int y)
{
    return GetPixel(image->Picture()->Bitmap()->Canvas()->Handle(), x, y);
}

std::vector<COLORREF> column(TImage *image, int x)
{
    std::vector<COLORREF> pixels;
    for (int y = 0; y < image->Height(); ++y)
        pixels.push_back(pixel(image, x, y));
    return pixels;
}

std::set<int> every(int from, int step, int to)
{
    std::set<int> rows;
    for (int y = from; y <= to; y += step)
        rows.insert(y);
    return rows;
}

std::set<int> join(std::set<int> a, const std::set<int> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

std::set<int> without(std::set<int> a, const std::set<int> &b)
{
    for (int y : b)
        a.erase(y);
    return a;
}

struct ScaleCase
{
    const char *name;
    PainterFunction painter;
    std::set<int> tickRows; // rows of the tick column in the scale colour
    std::set<int> redRows;  // rows of the tick column in red
};

std::set<int> dinRedRows()
{
    std::set<int> rows = every(10, 1, 93);
    for (int tick : {10, 23, 44, 62, 80})
        rows.erase(tick);
    rows.insert(246);
    return rows;
}

const std::vector<ScaleCase> &scaleCases()
{
    static const std::vector<ScaleCase> cases = {
        {"K-20",
         scaleImages::DrawScaleK20,
         without(join({10}, every(35, 31, 562)), {407, 469, 531}),
         {}},
        {"K-14",
         scaleImages::DrawScaleK14,
         without(join({10, 30}, every(66, 31, 562)), {376, 438, 500, 562}),
         {}},
        {"K-12",
         scaleImages::DrawScaleK12,
         without(join({10}, every(35, 31, 562)), {345, 407, 469, 531}),
         {}},
        {"EBU", scaleImages::DrawScaleEbu, join({15}, every(81, 33, 543)), {}},
        {"BBC", scaleImages::DrawScaleBbc, join({15, 55, 95, 135, 175}, every(212, 37, 545)), {}},
        // The short ticks start right of the tick column.
        {"Nordic",
         scaleImages::DrawScaleNordic,
         {10, 66, 128, 190, 248, 306, 364, 422, 480, 538},
         {}},
        {"DIN",
         scaleImages::DrawScaleDin,
         {10,  23,  44,  62,  80,  94,  113, 129, 145, 161, 177,
          193, 209, 225, 269, 311, 355, 399, 443, 499, 551},
         dinRedRows()},
    };
    return cases;
}

TEST(ScaleImages, EachStandardPutsItsTicksWhereItsScaleSaysAndNowhereElse)
{
    for (const ScaleCase &c : scaleCases()) {
        const auto image = paint(c.painter);
        ASSERT_EQ(image->Picture()->Width(), 38) << c.name;
        ASSERT_EQ(image->Picture()->Height(), 565) << c.name;
        const std::vector<COLORREF> pixels = column(image.get(), tickColumn);
        for (int y = 0; y < 565; ++y) {
            const COLORREF expected = c.tickRows.contains(y)  ? scaleColor
                                      : c.redRows.contains(y) ? clRed
                                                              : clBlack;
            EXPECT_EQ(pixels[static_cast<std::size_t>(y)], expected) << c.name << ", row " << y;
        }
    }
}

// The label bands of the K-20 scale: from 7 rows above a tick to the tick.
std::vector<COLORREF> labelBand(TImage *image, int tickRow)
{
    std::vector<COLORREF> band;
    for (int y = tickRow - 7; y < tickRow; ++y)
        for (int x = 0; x < image->Width(); ++x)
            band.push_back(pixel(image, x, y));
    return band;
}

TEST(ScaleImages, DashesHideTheK20LabelsBetweenTheLowMarks)
{
    const auto image = paint(scaleImages::DrawScaleK20);
    // -34 at 407 and -46 at 469 both lie under the same dashes; -40 at 438 shows its number.
    EXPECT_EQ(labelBand(image.get(), 407), labelBand(image.get(), 469));
    EXPECT_NE(labelBand(image.get(), 407), labelBand(image.get(), 438));
    // The number shows in the scale colour, blended into the black at the glyphs' edges.
    bool lit = false;
    for (COLORREF c : labelBand(image.get(), 438))
        lit = lit || ((c & 0xFF) > 0x80 && (c >> 8 & 0xFF) > 0x80 && (c >> 16 & 0xFF) > 0x80);
    EXPECT_TRUE(lit);
}

TEST(ScaleImages, LongAndShortTicksEndWhereTheirScaleSays)
{
    struct Probe
    {
        const char *name;
        PainterFunction painter;
        int x, y;
        COLORREF expected;
    };
    const Probe probes[] = {
        {"EBU long tick left of its label", scaleImages::DrawScaleEbu, 12, 543, scaleColor},
        {"EBU long tick, unlabelled, last pixel", scaleImages::DrawScaleEbu, 27, 543, scaleColor},
        {"EBU long tick, unlabelled, after its end", scaleImages::DrawScaleEbu, 28, 543, clBlack},
        {"EBU short tick, last pixel", scaleImages::DrawScaleEbu, 12, 114, scaleColor},
        {"EBU short tick, after its end", scaleImages::DrawScaleEbu, 13, 114, clBlack},
        {"EBU top tick, last pixel", scaleImages::DrawScaleEbu, 22, 15, scaleColor},
        {"EBU top tick, after its end", scaleImages::DrawScaleEbu, 23, 15, clBlack},
        {"BBC short tick, last pixel", scaleImages::DrawScaleBbc, 12, 55, scaleColor},
        {"BBC short tick, after its end", scaleImages::DrawScaleBbc, 13, 55, clBlack},
        {"BBC long tick, unlabelled, last pixel", scaleImages::DrawScaleBbc, 25, 545, scaleColor},
        {"BBC long tick, unlabelled, after its end", scaleImages::DrawScaleBbc, 26, 545, clBlack},
        {"Nordic red block", scaleImages::DrawScaleNordic, 20, 40, clRed},
        {"Nordic block's right edge", scaleImages::DrawScaleNordic, 28, 40, clBlack},
        {"Nordic short tick, last pixel", scaleImages::DrawScaleNordic, 27, 35, scaleColor},
        {"Nordic short tick, left of it", scaleImages::DrawScaleNordic, 9, 35, clBlack},
        {"Nordic long tick, right end", scaleImages::DrawScaleNordic, 37, 66, scaleColor},
        {"DIN red block", scaleImages::DrawScaleDin, 17, 50, clRed},
        {"DIN red block's right edge", scaleImages::DrawScaleDin, 18, 50, clBlack},
        {"DIN red tick, last pixel", scaleImages::DrawScaleDin, 22, 246, clRed},
        {"DIN red tick, after its end", scaleImages::DrawScaleDin, 23, 246, clBlack},
        {"K-20 full-width tick, right end", scaleImages::DrawScaleK20, 37, 35, scaleColor},
    };
    for (const Probe &p : probes) {
        const auto image = paint(p.painter);
        EXPECT_EQ(pixel(image.get(), p.x, p.y), p.expected) << p.name;
    }
}

TEST(ScaleImages, PaintingAgainGivesTheSamePictureWhateverWasThere)
{
    for (const ScaleCase &c : scaleCases()) {
        const auto fresh = paint(c.painter);
        auto repainted = paint(scaleImages::DrawScaleDin);
        scaleImages::DrawScaleK14(repainted.get(), clLime);
        c.painter(repainted.get(), scaleColor);
        for (int x = 0; x < 38; ++x)
            ASSERT_EQ(column(repainted.get(), x), column(fresh.get(), x)) << c.name << ", x " << x;
    }
}

TEST(ScaleImages, MarksFollowThePicturesHeight)
{
    // 300 high: K-20 steps by 300 div 18 = 16, EBU by 17 with its top at 8.
    const auto k20 = paint(scaleImages::DrawScaleK20, 38, 300);
    const auto k20Column = column(k20.get(), tickColumn);
    std::set<int> lit;
    for (int y = 0; y < 300; ++y)
        if (k20Column[static_cast<std::size_t>(y)] == scaleColor)
            lit.insert(y);
    EXPECT_EQ(lit, without(join({10}, every(20, 16, 292)), {212, 244, 276}));

    const auto ebu = paint(scaleImages::DrawScaleEbu, 38, 300);
    EXPECT_EQ(pixel(ebu.get(), tickColumn, 8), scaleColor);
    EXPECT_EQ(pixel(ebu.get(), 12, 8 + 2 * 17), scaleColor);
    EXPECT_EQ(pixel(ebu.get(), 12, 8 + 3 * 17), scaleColor);
    EXPECT_EQ(pixel(ebu.get(), 20, 8 + 3 * 17), clBlack);
}

} // namespace
