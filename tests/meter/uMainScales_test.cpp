// The scale images of the meter standards: where each painter puts its ticks and its red marks
// on the level window's 38 x 565 pictures, and that the marks follow the picture's height.

#include "meter/uMainScales.h"
#include "platform/win/gdi32/paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The colour every painter is given here; tick rows and label pixels are compared against it
// exactly, so a painter must draw with the colour it receives, unchanged.
constexpr TColor scaleColor = 0xF0FBFF;
// Left of every number, right of every tick's start: this column shows the ticks alone, save
// where a K-System scale's dashes, drawn from the left edge on black, cover a tick.
constexpr int tickColumn = 4;

using PainterFunction = void (*)(TImage *, TColor);

// Makes an image with no owner, sizes it to the level window's picture (38 x 565 unless told
// otherwise), and lets the painter draw into it. The unique_ptr frees each picture at the end of
// the case that made it.
std::unique_ptr<TImage> paint(PainterFunction painter, int width = 38, int height = 565)
{
    auto image = std::make_unique<TImage>(nullptr);
    image->SetBounds(0, 0, width, height);
    painter(image.get(), scaleColor);
    return image;
}

// Reads the bitmap through its canvas's device context with GetPixel, so tests see what the bitmap
// holds. The COLORREF result is compared directly with TColor values such as clRed and clBlack.
COLORREF pixel(TImage *image, int x, int y)
{
    return GetPixel(image->Picture()->Bitmap()->Canvas()->Handle(), x, y);
}

// Walks the image's own height, so a 300-high picture yields 300 entries and the 565-row tests
// index it up to 564.
std::vector<COLORREF> column(TImage *image, int x)
{
    std::vector<COLORREF> pixels;
    for (int y = 0; y < image->Height(); ++y)
        pixels.push_back(pixel(image, x, y));
    return pixels;
}

// Rows from 'from' up to 'to' inclusive, where the step lands on it. For example, every(35, 31,
// 562) gives 35, 66, ..., 531, 562, which is 18 rows, since 35 + 17 * 31 = 562. A step of zero or
// less never ends.
std::set<int> every(int from, int step, int to)
{
    std::set<int> rows;
    for (int y = from; y <= to; y += step)
        rows.insert(y);
    return rows;
}

// Takes 'a' by value, so the caller's set is untouched; rows present in both collapse to one.
std::set<int> join(std::set<int> a, const std::set<int> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// Rows of 'b' that are not in 'a' are simply ignored.
std::set<int> without(std::set<int> a, const std::set<int> &b)
{
    for (int y : b)
        a.erase(y);
    return a;
}

// One standard's expectation for the tick column: any row in neither set must be black.
struct ScaleCase
{
    const char *name;
    PainterFunction painter;
    std::set<int> tickRows; // rows of the tick column in the scale colour
    std::set<int> redRows;  // rows of the tick column in red
};

// DIN's red block fills rows 10 to 93 of the tick column, except the five rows where a
// scale-coloured tick crosses it; 246 is a lone red tick. Erasing those five keeps the two sets
// disjoint.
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
    // Built once on first use and shared by two tests. The rows dropped from the K-System scales
    // are those whose label band holds dashes, 7 rows above each. For example, K-20's ticks at
    // 407, 469 and 531 lie under the dashes drawn at 400, 462 and 524.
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
        // The painter must keep the image's bounds; every row below is indexed up to 564.
        ASSERT_EQ(image->Picture()->Width(), 38) << c.name;
        ASSERT_EQ(image->Picture()->Height(), 565) << c.name;
        const std::vector<COLORREF> pixels = column(image.get(), tickColumn);
        for (int y = 0; y < 565; ++y) {
            // The tick colour is checked first, so a row listed in both sets would be expected in
            // the scale colour.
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
    // Rows tickRow - 7 to tickRow - 1 across all 38 columns, in row order. Two bands compare equal
    // only pixel for pixel; this is only called with ticks at 407 and beyond, so no row is
    // negative.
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
    // Equal bands at 407 and 469 show identical dashes cover both; 438's band differs because its
    // number is drawn.
    EXPECT_NE(labelBand(image.get(), 407), labelBand(image.get(), 438));
    // The number shows in the scale colour, blended into the black at the glyphs' edges.
    bool lit = false;
    for (COLORREF c : labelBand(image.get(), 438))
        lit = lit || ((c & 0xFF) > 0x80 && (c >> 8 & 0xFF) > 0x80 && (c >> 16 & 0xFF) > 0x80);
    EXPECT_TRUE(lit);
}

// Every label each standard's picture shows, as text at its top-left corner; a label that a
// later one hides (the K-System's dashes) is not listed.
struct Label
{
    const char *text;
    // Where TextOut starts the text.
    int x, y;
};

struct LabelCase
{
    const char *name;
    PainterFunction painter;
    std::vector<Label> labels;
};

const std::vector<LabelCase> &labelCases()
{
    // The spaces are part of the text, so they widen the box that TextExtent measures, and the
    // blank cells around the dashes are compared too.
    static const char *const k20Dashes = "    ----       ";
    static const char *const dashes = "    ----    ";
    static const std::vector<LabelCase> cases = {
        {"K-20",
         scaleImages::DrawScaleK20,
         {{" 20 ", 8, 5},
          {" 16 ", 10, 28},
          {" 12 ", 10, 59},
          {" 8 ", 10, 90},
          {" 4 ", 10, 121},
          {" 0 ", 10, 152},
          {" -4 ", 10, 183},
          {" -8 ", 10, 214},
          {" -12 ", 10, 245},
          {" -16 ", 8, 276},
          {" -20 ", 8, 307},
          {" -24 ", 8, 338},
          {" -28 ", 8, 369},
          {k20Dashes, 0, 400},
          {" -40 ", 8, 431},
          {k20Dashes, 0, 462},
          {" -52 ", 8, 493},
          {k20Dashes, 0, 524},
          {" -64 ", 8, 555}}},
        {"K-14",
         scaleImages::DrawScaleK14,
         {{" 14 ", 8, 5},
          {" 12 ", 8, 23},
          {" 8 ", 10, 59},
          {" 4 ", 10, 90},
          {" 0 ", 10, 121},
          {" -4 ", 10, 152},
          {" -8 ", 10, 183},
          {" -12 ", 10, 214},
          {" -16 ", 10, 245},
          {" -20 ", 8, 276},
          {" -24 ", 8, 307},
          {" -28 ", 8, 338},
          {dashes, 0, 369},
          {" -40 ", 8, 400},
          {dashes, 0, 431},
          {" -52 ", 8, 462},
          {dashes, 0, 493},
          {" -64 ", 8, 524},
          {dashes, 0, 555}}},
        {"K-12",
         scaleImages::DrawScaleK12,
         {{" 12 ", 8, 5},
          {" 8 ", 10, 28},
          {" 4 ", 10, 59},
          {" 0 ", 10, 90},
          {" -4 ", 10, 121},
          {" -8 ", 10, 152},
          {" -12 ", 10, 183},
          {" -16 ", 10, 214},
          {" -20 ", 10, 245},
          {" -24 ", 8, 276},
          {" -28 ", 8, 307},
          {dashes, 0, 338},
          {" -40 ", 8, 369},
          {dashes, 0, 400},
          {" -52 ", 8, 431},
          {dashes, 0, 462},
          {" -64 ", 8, 493},
          {dashes, 0, 524},
          {" -76 ", 8, 555}}},
        {"EBU",
         scaleImages::DrawScaleEbu,
         {{"+ 12", 13, 74},
          {"+ 8", 13, 140},
          {"+ 4", 13, 206},
          {" 0", 13, 272},
          {" -4", 13, 338},
          {" -8", 13, 404},
          {" -12", 13, 470}}},
        {"BBC",
         scaleImages::DrawScaleBbc,
         {{" 7", 20, 10},
          {" 6", 20, 90},
          {" 5", 20, 170},
          {" 4", 20, 244},
          {" 3", 20, 318},
          {" 2", 20, 392},
          {" 1", 20, 466}}},
        {"Nordic",
         scaleImages::DrawScaleNordic,
         {{"+12", 9, 0},
          {"+6", 11, 69},
          {"Test", 8, 122},
          {" -6 ", 10, 185},
          {" -12", 8, 241},
          {" -18", 8, 299},
          {" -24", 8, 357},
          {" -30", 8, 415},
          {" -36", 8, 473},
          {" -42", 8, 531}}},
        {"DIN",
         scaleImages::DrawScaleDin,
         {{"+5", 24, 5},
          {" 0", 24, 89},
          {" -5", 20, 170},
          {" -10", 16, 262},
          {" -15", 16, 304},
          {" -20", 16, 348},
          {" -25", 16, 392},
          {" -30", 16, 436},
          {" -40", 16, 492},
          {" -50", 16, 544}}},
    };
    return cases;
}

// The label's text alone, in the scale colour on black, where the label stands.
std::unique_ptr<TImage> labelAlone(const Label &label)
{
    // Draws with a fresh canvas's default font, so the comparison holds only if the painters use
    // that same font.
    auto image = std::make_unique<TImage>(nullptr);
    image->SetBounds(0, 0, 38, 565);
    TCanvas *canvas = image->Canvas();
    canvas->Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas->Brush()->SetColor(clBlack);
    // The black fill makes every unlit pixel clBlack, matching the painted ground.
    canvas->FillRect(Rect(0, 0, 38, 565));
    canvas->Font()->SetColor(scaleColor);
    canvas->TextOut(label.x, label.y, label.text);
    return image;
}

// Each label shows as its text on its own black ground, where the scale puts it: the picture
// holds in the text's box exactly what the text drawn alone there holds.
TEST(ScaleImages, EachStandardShowsItsLabelsAsTextWhereItsScaleSays)
{
    for (const LabelCase &c : labelCases()) {
        const auto image = paint(c.painter);
        for (const Label &label : c.labels) {
            const auto alone = labelAlone(label);
            // The box is measured in the same font that labelAlone used.
            const TSize size = alone->Canvas()->TextExtent(label.text);
            // A zero width would leave the box empty and the comparison would pass vacuously.
            ASSERT_GT(size.cx, 0);
            int lit = 0;
            int differing = 0;
            // The box is clipped to the picture. For example, K-20's " -64 " at row 555 is checked
            // only down to row 564.
            for (int y = label.y; y < std::min(label.y + size.cy, 565); ++y)
                for (int x = label.x; x < std::min(label.x + size.cx, 38); ++x) {
                    const COLORREF expected = pixel(alone.get(), x, y);
                    // Counts the reference's non-black pixels, so a label that draws nothing
                    // visible cannot pass by matching black with black.
                    lit += expected != clBlack;
                    differing += pixel(image.get(), x, y) != expected;
                }
            EXPECT_GT(lit, 0) << c.name << " \"" << label.text << "\" shows something";
            EXPECT_EQ(differing, 0)
                << c.name << " \"" << label.text << "\" at (" << label.x << ", " << label.y << ")";
        }
    }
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
    // Each tick's end is probed on both sides: its last lit pixel and the black one after it. For
    // example, EBU's unlabelled long tick at row 543 is lit at x 27 and black at x 28.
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
        // The picture starts out dirty: DIN's red, then K-14 in lime. Each painter must overwrite
        // all of it to equal a fresh picture.
        auto repainted = paint(scaleImages::DrawScaleDin);
        scaleImages::DrawScaleK14(repainted.get(), clLime);
        c.painter(repainted.get(), scaleColor);
        // Every column is compared, not just the tick column, so leftover lime or red anywhere
        // fails.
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
    // The 565-high rows scale down. There, 565 div 18 = 31 and the first tick sits at 31 + 4 = 35;
    // here it sits at 16 + 4 = 20. The dash rows 407, 469 and 531 are 35 + 12, 14 and 16 steps of
    // 31; here 20 + 12, 14 and 16 steps of 16 give 212, 244 and 276. Row 10 stays at both heights.
    EXPECT_EQ(lit, without(join({10}, every(20, 16, 292)), {212, 244, 276}));

    const auto ebu = paint(scaleImages::DrawScaleEbu, 38, 300);
    EXPECT_EQ(pixel(ebu.get(), tickColumn, 8), scaleColor);
    EXPECT_EQ(pixel(ebu.get(), 12, 8 + 2 * 17), scaleColor);
    EXPECT_EQ(pixel(ebu.get(), 12, 8 + 3 * 17), scaleColor);
    // At 565, 15 + 2 * 33 = 81 is a long tick and 15 + 3 * 33 = 114 a short one, ending at x 12.
    // Black at x 20 on row 59 shows the same short tick at this height.
    EXPECT_EQ(pixel(ebu.get(), 20, 8 + 3 * 17), clBlack);
}

} // namespace
