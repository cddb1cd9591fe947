// The level scale control: its settings, the labels of the level window's scales, labels that
// line up with the spots of a level bar of the same geometry, its ticks, and a strip too small
// for any label.

#include "controls/MMLevelScale.h"
#include "platform/classlib/forms.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/user32/windowdc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// A shown window holding level scales and bars, read back pixel by pixel.
struct Window
{
    TForm form{nullptr};

    Window()
    {
        form.SetBounds(0, 0, 700, 700);
        form.Show();
    }

    TMMLevelScale *addScale(TMMLevelKind kind, int left, int top, int width, int height)
    {
        auto *scale = new TMMLevelScale(&form);
        scale->SetParent(&form);
        scale->SetKind(kind);
        scale->SetBounds(left, top, width, height);
        return scale;
    }

    TColor pixel(int x, int y)
    {
        HDC dc = GetDC(form.Handle());
        const auto color = static_cast<TColor>(GetPixel(dc, x, y));
        ReleaseDC(form.Handle(), dc);
        return color;
    }

    // The control's area of the window, row by row.
    std::vector<std::vector<TColor>> picture(TControl *control)
    {
        std::vector<std::vector<TColor>> rows;
        HDC dc = GetDC(form.Handle());
        for (int y = 0; y < control->Height(); ++y) {
            rows.emplace_back();
            for (int x = 0; x < control->Width(); ++x)
                rows.back().push_back(
                    static_cast<TColor>(GetPixel(dc, control->Left() + x, control->Top() + y)));
        }
        ReleaseDC(form.Handle(), dc);
        return rows;
    }
};

// The labels of a scale over its whole client area, measured with its font, and the sizes of
// their text cells.
struct PlacedLabel
{
    TMMLevelScaleLabel label;
    int width, height;
};

std::vector<PlacedLabel> labelsOf(TMMLevelScale *scale)
{
    TCanvas *canvas = scale->Canvas();
    canvas->SetFont(scale->Font());
    std::vector<PlacedLabel> placed;
    for (const TMMLevelScaleLabel &label : scale->PlaceLabels(canvas, scale->ClientRect()))
        placed.push_back({label, canvas->TextWidth(label.Text), canvas->TextHeight(label.Text)});
    return placed;
}

std::vector<std::string> textsOf(const std::vector<PlacedLabel> &labels)
{
    std::vector<std::string> texts;
    for (const PlacedLabel &placed : labels)
        texts.push_back(placed.label.Text);
    return texts;
}

// The level window's scale: 33 × 554, vertical, from 0 down to -73 dB over 22 positions, red
// above 92 % of full scale and silver below.
TMMLevelScale *levelWindowScale(Window &window)
{
    TMMLevelScale *scale = window.addScale(TMMLevelKind::lkVertical, 10, 10, 33, 554);
    scale->SetDirection(TMMLevelDirection::dirNormal);
    scale->SetLogAmp(true);
    scale->SetScaleTicks(22);
    scale->SetPoint1(91);
    scale->SetPoint2(92);
    scale->SetScale1Color(clSilver);
    scale->SetScale2Color(clSilver);
    scale->SetScale3Color(clRed);
    scale->SetSensitivy(-73);
    scale->Font()->SetName("Tahoma");
    scale->Font()->SetHeight(-11);
    return scale;
}

TEST(LevelScale, StartsWithItsDefaults)
{
    TMMLevelScale scale(nullptr);
    EXPECT_EQ(scale.Width(), 200);
    EXPECT_EQ(scale.Height(), 7);
    EXPECT_EQ(scale.ScaleTicks(), 8);
    EXPECT_EQ(scale.Point1(), 50);
    EXPECT_EQ(scale.Point2(), 85);
    EXPECT_EQ(scale.Scale1Color(), clWhite);
    EXPECT_EQ(scale.Scale2Color(), clWhite);
    EXPECT_EQ(scale.Scale3Color(), clRed);
    EXPECT_EQ(scale.Sensitivy(), -35);
    EXPECT_TRUE(scale.LogAmp());
    EXPECT_EQ(scale.Kind(), TMMLevelKind::lkHorizontal);
    EXPECT_EQ(scale.Direction(), TMMLevelDirection::dirNormal);
    EXPECT_EQ(scale.ScalePos(), TMMScalePos::spBoth);
    EXPECT_EQ(scale.Color(), clBlack);
    EXPECT_FALSE(scale.ParentFont());
    EXPECT_EQ(scale.Font()->Name(), "Small Fonts");
    EXPECT_EQ(scale.Font()->Size(), 6);
    EXPECT_FALSE(scale.Scale()->Visible());
}

TEST(LevelScale, SettersClampAndKindTurnsTheStrip)
{
    TMMLevelScale scale(nullptr);
    scale.SetScaleTicks(1);
    EXPECT_EQ(scale.ScaleTicks(), 2);
    scale.SetPoint1(0);
    scale.SetPoint2(101);
    EXPECT_EQ(scale.Point1(), 1);
    EXPECT_EQ(scale.Point2(), 100);
    scale.SetSensitivy(-100);
    EXPECT_EQ(scale.Sensitivy(), -90);
    scale.SetSensitivy(0);
    EXPECT_EQ(scale.Sensitivy(), -9);

    scale.SetKind(TMMLevelKind::lkVertical);
    EXPECT_EQ(scale.Width(), 7);
    EXPECT_EQ(scale.Height(), 200);
    scale.SetKind(TMMLevelKind::lkHorizontal);
    EXPECT_EQ(scale.Width(), 200);
    EXPECT_EQ(scale.Height(), 7);
}

TEST(LevelScale, SettingTheScaleCopiesItsSettings)
{
    TMMLevelScale scale(nullptr);
    TMMLevScale given;
    given.SetVisible(true);
    given.SetTickCount(10);
    given.SetEnlargeEvery(1);
    given.SetConnect(true);
    scale.SetScale(&given);
    EXPECT_NE(scale.Scale(), &given);
    EXPECT_TRUE(scale.Scale()->Visible());
    EXPECT_EQ(scale.Scale()->TickCount(), 10);
    EXPECT_EQ(scale.Scale()->EnlargeEvery(), 1);
    EXPECT_TRUE(scale.Scale()->Connect());

    EXPECT_EQ(GetObjectProp(&scale, "Scale"), scale.Scale());
    SetOrdProp(scale.Scale(), "Size", 4);
    EXPECT_EQ(scale.Scale()->Size(), 4);
}

// The labels from the top down at the rounded j · 553 / 21, right-aligned in a column in the
// middle of the strip; the 22nd (-73) would end below the strip. The two at the top are above
// 92 % of full scale.
TEST(LevelScale, LevelWindowScaleLabelsItsPositions)
{
    Window window;
    TMMLevelScale *scale = levelWindowScale(window);
    const std::vector<std::string> logTexts = {"0",   "-3",  "-7",  "-10", "-14", "-17", "-21",
                                               "-24", "-28", "-31", "-35", "-38", "-42", "-45",
                                               "-49", "-52", "-56", "-59", "-63", "-66", "-70"};
    const std::vector<std::string> linearTexts = {"0",   "0",   "-1",  "-1",  "-2",  "-2",  "-3",
                                                  "-4",  "-4",  "-5",  "-6",  "-6",  "-7",  "-8",
                                                  "-10", "-11", "-12", "-14", "-17", "-20", "-26"};

    for (bool logAmp : {true, false}) {
        scale->SetLogAmp(logAmp);
        const auto labels = labelsOf(scale);
        EXPECT_EQ(textsOf(labels), logAmp ? logTexts : linearTexts);
        TCanvas *canvas = scale->Canvas();
        const int W0 = canvas->TextWidth("-73");
        for (std::size_t j = 0; j < labels.size(); ++j) {
            const PlacedLabel &placed = labels[j];
            EXPECT_EQ(placed.label.Pos.y, (static_cast<int>(j) * 553 + 10) / 21) << "label " << j;
            EXPECT_EQ(placed.label.Pos.x + placed.width, 33 - 33 / 2 - W0 / 2 + W0 - 1)
                << "label " << j;
            EXPECT_EQ(placed.label.Color, j < 2 ? clRed : clSilver) << "label " << j;
        }
    }
}

// What is painted is the labels: ink only in their text cells, red labels in pure red shades
// and silver ones in greys, on the scale's colour.
TEST(LevelScale, PaintDrawsThePlacedLabelsOnItsColour)
{
    Window window;
    TMMLevelScale *scale = levelWindowScale(window);
    scale->Repaint();
    const auto labels = labelsOf(scale);
    const auto rows = window.picture(scale);
    std::vector<int> ink(labels.size(), 0);
    for (int y = 0; y < scale->Height(); ++y) {
        for (int x = 0; x < scale->Width(); ++x) {
            const TColor color = rows[y][x];
            if (color == clBlack)
                continue;
            int owner = -1;
            for (std::size_t i = 0; i < labels.size(); ++i) {
                const TPoint at = labels[i].label.Pos;
                if (x >= at.x - 1 && x <= at.x + labels[i].width && y >= at.y &&
                    y < at.y + labels[i].height)
                    owner = static_cast<int>(i);
            }
            ASSERT_GE(owner, 0) << "ink outside the labels at (" << x << ", " << y << ")";
            ++ink[owner];
            const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
            if (labels[owner].label.Color == clRed)
                EXPECT_TRUE(g == 0 && b == 0) << std::hex << color << " in a red label";
            else
                EXPECT_TRUE(r == g && g == b) << std::hex << color << " in a silver label";
        }
    }
    for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_GT(ink[i], 0) << "label " << labels[i].label.Text << " not drawn";
}

// A scale beside a bar of the same length, range and direction: a label marks the level of its
// position (the bottom of the range plus the range times the position's share, in dB or in
// amplitude), and the bar fed that level lights its spots up to the label's edge, give or take
// the one pixel by which the labels' span is shorter than the strip.
TEST(LevelScale, LabelsLineUpWithTheSpotsOfTheBar)
{
    constexpr int length = 300;
    constexpr int thickness = 30;
    constexpr int sensitivity = -40;
    constexpr int ticks = 11;
    constexpr double fullScale = 32767;

    for (auto kind : {TMMLevelKind::lkHorizontal, TMMLevelKind::lkVertical}) {
        for (auto direction : {TMMLevelDirection::dirNormal, TMMLevelDirection::dirReversed}) {
            for (bool logAmp : {true, false}) {
                const bool horizontal = kind == TMMLevelKind::lkHorizontal;
                const bool reversed = direction == TMMLevelDirection::dirReversed;
                const std::string setup = std::string(horizontal ? "horizontal" : "vertical") +
                                          (reversed ? " reversed" : " normal") +
                                          (logAmp ? " dB" : " linear");
                Window window;
                TMMLevelScale *scale = window.addScale(
                    kind, 10, 10, horizontal ? length : thickness, horizontal ? thickness : length);
                scale->SetDirection(direction);
                scale->SetLogAmp(logAmp);
                scale->SetScaleTicks(ticks);
                scale->SetSensitivy(sensitivity);

                auto *bar = new TMMLevel(&window.form);
                bar->SetParent(&window.form);
                bar->Bevel()->SetBevelOuter(TBevelCut::bvNone);
                bar->SetKind(kind);
                bar->SetBounds(horizontal ? 10 : 50, horizontal ? 50 : 10, horizontal ? length : 10,
                               horizontal ? 10 : length);
                bar->SetDirection(direction);
                bar->SetSpotSpace(0);
                bar->SetLogAmp(logAmp);
                bar->SetSensitivy(sensitivity);
                bar->SetNumPeaks(0);
                bar->SetBar1Color(clYellow);
                bar->SetBar2Color(clYellow);
                bar->SetBar3Color(clYellow);
                bar->SetInactive1Color(clBlack);
                bar->SetInactive2Color(clBlack);
                bar->SetInactive3Color(clBlack);
                ASSERT_EQ(bar->NumSpots, length);

                // The level of each label, by its text: position m of 10 steps up from the bottom.
                std::map<std::string, std::int32_t> levels;
                const float F =
                    static_cast<float>(fullScale / std::pow(10.0L, -sensitivity / 20.0L));
                for (int m = 0; m < ticks; ++m) {
                    const double share = static_cast<double>(m) / (ticks - 1);
                    if (logAmp) {
                        const double dB = sensitivity * (1 - share);
                        levels[std::to_string(std::lround(dB))] = static_cast<std::int32_t>(
                            std::lround(fullScale * std::pow(10, dB / 20)));
                    } else {
                        const double amplitude = F + (fullScale - F) * share;
                        const auto text = std::to_string(static_cast<int>(
                            std::nearbyint(20 * std::log10(amplitude / fullScale))));
                        levels[text] = static_cast<std::int32_t>(std::lround(amplitude));
                    }
                }
                ASSERT_EQ(levels.size(), static_cast<std::size_t>(ticks)) << setup;

                const auto labels = labelsOf(scale);
                ASSERT_GE(labels.size(), static_cast<std::size_t>(ticks - 1)) << setup;
                for (const PlacedLabel &placed : labels) {
                    const TMMLevelScaleLabel &label = placed.label;
                    ASSERT_EQ(levels.count(label.Text), 1u) << setup << ": " << label.Text;
                    // The edge of the label that marks its position.
                    const int mark = horizontal
                                         ? (reversed ? label.Pos.x : label.Pos.x + placed.width)
                                         : (reversed ? label.Pos.y + placed.height : label.Pos.y);

                    bar->SetLevelValue(0);
                    bar->SetLevelValue(levels[label.Text]);
                    // Where the lit spots end, counted from the scale's (and the bar's) left or
                    // top.
                    const auto rows = window.picture(bar);
                    int firstLit = -1, lastLit = -1;
                    for (int along = 0; along < length; ++along) {
                        if ((horizontal ? rows[0][along] : rows[along][0]) != clYellow)
                            continue;
                        if (firstLit < 0)
                            firstLit = along;
                        lastLit = along;
                    }
                    // A bar lit from the left or the top ends after its last lit pixel, one lit
                    // from the right or the bottom at its first.
                    const bool fromLeftOrTop = horizontal != reversed;
                    const int edge = fromLeftOrTop ? (firstLit < 0 ? 0 : lastLit + 1)
                                                   : (firstLit < 0 ? length : firstLit);
                    EXPECT_NEAR(mark, edge, 1) << setup << ": label " << label.Text;
                }
            }
        }
    }
}

// With the ticks shown on both sides of a horizontal strip: the first band along the top edge
// with its ticks standing on the band's bottom, the second along the bottom edge hanging from
// its top, each shifted left by half a digit and one pixel, in the zone colours of the labels.
TEST(LevelScale, TicksStandOnBothSidesInTheZoneColours)
{
    Window window;
    TMMLevelScale *scale = window.addScale(TMMLevelKind::lkHorizontal, 10, 10, 200, 40);
    scale->SetScale1Color(clRed);
    scale->SetScale2Color(clLime);
    scale->SetScale3Color(clBlue);
    scale->SetPoint1(50);
    scale->SetPoint2(85);
    TMMLevScale *ticks = scale->Scale();
    ticks->SetVisible(true);
    ticks->SetTickCount(11);
    ticks->SetEnlargeEvery(5);
    ticks->SetSize(7);
    scale->Repaint();

    TCanvas *canvas = scale->Canvas();
    canvas->SetFont(scale->Font());
    const int half = canvas->TextWidth("0") / 2;
    const auto picture = window.picture(scale);

    // Zones end at ticks MulDiv(49, 11, 100) = 5 and MulDiv(84, 11, 100) = 9: up to 90.9 pixels
    // red, up to 163.6 green, beyond blue.
    std::map<std::pair<int, int>, TColor> expected;
    for (int i = 0; i <= 10; ++i) {
        const int x = 20 * i - half - 1;
        if (x < 0)
            continue;
        const int length = i % 5 == 0 ? 7 : 3;
        const TColor color = 20 * i <= 90 ? clRed : 20 * i <= 163 ? clLime : clBlue;
        for (int y = 7 - length; y < 7; ++y)
            expected[{x, y}] = color;
        for (int y = 33; y < 33 + length; ++y)
            expected[{x, y}] = color;
    }
    std::map<std::pair<int, int>, TColor> drawn;
    for (int y : {0, 1, 2, 3, 4, 5, 6, 33, 34, 35, 36, 37, 38, 39})
        for (int x = 0; x < 200; ++x)
            if (picture[y][x] != clBlack)
                drawn[{x, y}] = picture[y][x];
    EXPECT_EQ(drawn, expected);
}

// A vertical strip lower than one label, or a horizontal one narrower than the widest label:
// no label step fits, and the strip shows only its colour.
TEST(LevelScale, StripTooSmallForOneLabelShowsOnlyItsColour)
{
    struct Case
    {
        const char *name;
        TMMLevelKind kind;
        TMMLevelDirection direction;
        int width, height;
    };
    const Case cases[] = {
        {"vertical, 5 high", TMMLevelKind::lkVertical, TMMLevelDirection::dirNormal, 33, 5},
        {"horizontal, 8 wide", TMMLevelKind::lkHorizontal, TMMLevelDirection::dirNormal, 8, 30},
        {"symmetric, 20 wide", TMMLevelKind::lkHorizontal, TMMLevelDirection::dirSymetric, 20, 30},
        {"no height at all", TMMLevelKind::lkVertical, TMMLevelDirection::dirReversed, 33, 0},
    };
    for (const Case &c : cases) {
        Window window;
        TMMLevelScale *scale = window.addScale(c.kind, 10, 10, c.width, c.height);
        scale->SetDirection(c.direction);
        scale->SetColor(clNavy);
        scale->Font()->SetName("Tahoma");
        scale->Font()->SetHeight(-11);
        EXPECT_TRUE(labelsOf(scale).empty()) << c.name;
        EXPECT_NO_THROW(scale->Repaint()) << c.name;
        for (const auto &row : window.picture(scale))
            for (TColor color : row)
                ASSERT_EQ(color, clNavy) << c.name;
    }
}

// A symmetric strip labels both halves: the bottom of the range at the ends, 0 in the middle,
// and the positive side with plus signs.
TEST(LevelScale, SymmetricStripMirrorsItsLabels)
{
    Window window;
    TMMLevelScale *scale = window.addScale(TMMLevelKind::lkHorizontal, 10, 10, 400, 20);
    scale->SetDirection(TMMLevelDirection::dirSymetric);
    scale->SetScaleTicks(5);
    scale->SetSensitivy(-40);
    std::vector<std::string> texts = textsOf(labelsOf(scale));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"+10", "+20", "+30", "-10", "-20", "-30", "0"}));
}

} // namespace
