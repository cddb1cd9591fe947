// What a level bar puts on its surface and on its window: value spots in their zone colours,
// inactive spots, the held peak and the symmetric marker, for horizontal and vertical bars.

#include "controls/MMLevel.h"
#include "platform/classlib/forms.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/user32/windowdc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int spotWidth = 3;
constexpr int spots = 5;
constexpr int thickness = 4;

// The tests step the peak hold themselves, so the bar's client leaves the shared timer: setting
// NumPeaks would otherwise enable it again.
void stopPeakHoldTimer(TMMLevel *bar)
{
    RemoveTimerClient(bar->PeakHoldClient);
    bar->PeakHoldClient = nullptr;
}

// Five spots of 3 pixels on a black bar, with 1-pixel gaps or touching, and a pixel of margin
// at each end: zone 1 is spots 1-2, zone 2 spots 3-4, zone 3 spot 5; every colour is one of the
// static palette's, so the 8-bit surface keeps them apart.
struct SmallBar
{
    TForm form{nullptr};
    TMMLevel *bar = nullptr;
    int spotSpace;
    int length;

    explicit SmallBar(TMMLevelKind kind, TMMLevelDirection direction = TMMLevelDirection::dirNormal,
                      int space = 1)
        : spotSpace(space), length(spots * (spotWidth + space) - space + 2)
    {
        form.SetBounds(0, 0, 80, 80);
        form.Show();
        bar = new TMMLevel(&form);
        bar->SetParent(&form);
        bar->Bevel()->SetBevelOuter(TBevelCut::bvNone);
        bar->SetKind(kind);
        if (kind == TMMLevelKind::lkHorizontal)
            bar->SetBounds(10, 20, length, thickness);
        else
            bar->SetBounds(10, 20, thickness, length);
        bar->SetSpotSpace(spotSpace);
        bar->SetSpotWidth(spotWidth);
        bar->SetPoint1(40);
        bar->SetPoint2(80);
        bar->SetBar1Color(clRed);
        bar->SetBar2Color(clLime);
        bar->SetBar3Color(clBlue);
        bar->SetInactive1Color(clMaroon);
        bar->SetInactive2Color(clGreen);
        bar->SetInactive3Color(clNavy);
        bar->SetDirection(direction);
        // Linear mapping from -90 dB, so that k fifths of full scale light k spots.
        bar->SetLogAmp(false);
        bar->SetSensitivy(-90);
        stopPeakHoldTimer(bar);
    }

    void showSpots(std::int32_t n) { bar->SetLevelValue(32767 * n / spots); }

    std::uint32_t pixel(TColor color) const { return bar->DIBCanvas()->ColorToPixel(color); }

    // The bar's surface, row by row from the top.
    std::vector<std::vector<std::uint32_t>> surface() const
    {
        TMMDIBCanvas *canvas = bar->DIBCanvas();
        canvas->BeginDraw();
        std::vector<std::vector<std::uint32_t>> rows;
        for (int y = 0; y < bar->BarHeight; ++y) {
            rows.emplace_back();
            for (int x = 0; x < bar->BarWidth; ++x)
                rows.back().push_back(static_cast<std::uint32_t>(TMMRaster::GetPixel(x, y)));
        }
        canvas->EndDraw();
        return rows;
    }

    // The spot (1-based, counted from the bar's start) that covers position i along the bar,
    // or 0 in a gap or margin.
    int spotAt(int i) const
    {
        const int offset = i - 1;
        if (offset < 0 || offset >= spots * (spotWidth + spotSpace))
            return 0;
        return offset % (spotWidth + spotSpace) < spotWidth ? offset / (spotWidth + spotSpace) + 1
                                                            : 0;
    }

    // Compares the surface with the colour each spot should have (index 1..5; the gaps black).
    void expectSpots(const std::vector<TColor> &spotColors, const std::string &what) const
    {
        ASSERT_EQ(bar->NumSpots, spots);
        ASSERT_EQ(bar->SpotOffset, 1);
        const bool reversed = bar->Direction() != TMMLevelDirection::dirNormal;
        const auto rows = surface();
        for (int y = 0; y < bar->BarHeight; ++y) {
            for (int x = 0; x < bar->BarWidth; ++x) {
                int along = bar->Kind() == TMMLevelKind::lkHorizontal ? x : bar->BarHeight - 1 - y;
                if (reversed)
                    along = length - 1 - along;
                const int spot = spotAt(along);
                const TColor expected = spot == 0 ? clBlack : spotColors[spot - 1];
                EXPECT_EQ(rows[y][x], pixel(expected))
                    << what << ": pixel (" << x << ", " << y << "), spot " << spot;
            }
        }
    }
};

TEST(LevelRendering, EmptyBarShowsTheInactiveColoursOfTheZones)
{
    for (auto kind : {TMMLevelKind::lkHorizontal, TMMLevelKind::lkVertical}) {
        SmallBar small(kind);
        small.bar->Repaint();
        small.expectSpots({clMaroon, clMaroon, clGreen, clGreen, clNavy}, "empty");
    }
}

TEST(LevelRendering, ValueAndHeldPeakSpotsTakeTheirZonesActiveColours)
{
    for (auto kind : {TMMLevelKind::lkHorizontal, TMMLevelKind::lkVertical}) {
        const std::string what = kind == TMMLevelKind::lkHorizontal ? "horizontal" : "vertical";
        SmallBar small(kind);
        small.showSpots(4); // captures the peak at spot 4
        small.expectSpots({clRed, clRed, clLime, clLime, clNavy}, what + ", four spots");
        small.showSpots(2);
        ASSERT_EQ(small.bar->BarPosition, 2);
        ASSERT_EQ(small.bar->PeakPosition, 4);
        small.expectSpots({clRed, clRed, clGreen, clLime, clNavy}, what + ", two and the peak");
        small.showSpots(5);
        small.expectSpots({clRed, clRed, clLime, clLime, clBlue}, what + ", full");
    }
}

// A value at the held peak restarts the hold and lights the same spots: the bar then repaints
// only when something else changed what a repaint draws or who hears of it.
TEST(LevelRendering, AValueAtTheHeldPeakRepaintsWhatElseChanged)
{
    struct Case
    {
        const char *name;
        void (*change)(SmallBar &, int &paints);
        std::vector<TColor> expected;
        int paints;
    };
    const Case cases[] = {
        {"nothing", [](SmallBar &, int &) {}, {clRed, clRed, clLime, clGreen, clNavy}, 0},
        {"a zone's colour",
         [](SmallBar &small, int &) { small.bar->SetBar1Color(clYellow); },
         {clYellow, clYellow, clLime, clGreen, clNavy},
         0},
        {"an inactive colour",
         [](SmallBar &small, int &) { small.bar->SetInactive2Color(clTeal); },
         {clRed, clRed, clLime, clTeal, clNavy},
         0},
        {"a paint handler",
         [](SmallBar &small, int &paints) {
             small.bar->OnPaint = [&paints](TObject *) { ++paints; };
         },
         {clRed, clRed, clLime, clGreen, clNavy},
         1},
    };
    for (const Case &c : cases) {
        SmallBar small(TMMLevelKind::lkHorizontal);
        small.showSpots(3); // captures the peak at spot 3
        int paints = 0;
        c.change(small, paints);
        small.showSpots(3);
        ASSERT_EQ(small.bar->PeakPosition, 3) << c.name;
        small.expectSpots(c.expected, c.name);
        EXPECT_EQ(paints, c.paints) << c.name;
        small.bar->OnPaint = nullptr;
    }
}

TEST(LevelRendering, TouchingSpotsFillTheirZones)
{
    for (auto kind : {TMMLevelKind::lkHorizontal, TMMLevelKind::lkVertical}) {
        for (auto direction : {TMMLevelDirection::dirNormal, TMMLevelDirection::dirReversed}) {
            SmallBar small(kind, direction, 0);
            small.showSpots(3);
            small.expectSpots({clRed, clRed, clLime, clGreen, clNavy}, "touching spots");
            small.showSpots(5);
            small.expectSpots({clRed, clRed, clLime, clLime, clBlue}, "touching spots, full");
        }
    }
}

TEST(LevelRendering, ReversedBarsStartAtTheOtherEnd)
{
    for (auto kind : {TMMLevelKind::lkHorizontal, TMMLevelKind::lkVertical}) {
        SmallBar small(kind, TMMLevelDirection::dirReversed);
        small.showSpots(3);
        small.expectSpots({clRed, clRed, clLime, clGreen, clNavy}, "reversed");
    }
}

TEST(LevelRendering, SeveralPeakSpotsBelowTheFirstAreClipped)
{
    SmallBar small(TMMLevelKind::lkHorizontal);
    small.bar->SetNumPeaks(3);
    small.showSpots(2);
    small.showSpots(0);
    ASSERT_EQ(small.bar->PeakPosition, 2);
    ASSERT_EQ(small.bar->BarPosition, 0);
    // Spots 2 and 1 lit; the third peak spot lies before the bar's start, in its margin.
    small.expectSpots({clRed, clRed, clGreen, clGreen, clNavy}, "peak of three at spot 2");
}

TEST(LevelRendering, SymmetricBarShowsAMarkerOfFiveSpots)
{
    SmallBar small(TMMLevelKind::lkHorizontal, TMMLevelDirection::dirSymetric);
    small.bar->SetNumPeaks(0);
    // The symmetric bar halves the count: 32767 lights 5 spots, halved to 2.
    small.showSpots(5);
    ASSERT_EQ(small.bar->BarPosition, 2);
    // Marker spots 0..4 in the colour of spot 2's zone; spot 0 falls into the margin.
    small.expectSpots({clRed, clRed, clRed, clRed, clNavy}, "marker at spot 2");
}

TEST(LevelRendering, DisabledBarShowsTheEmptyPicture)
{
    SmallBar small(TMMLevelKind::lkVertical);
    small.showSpots(4);
    small.bar->SetEnabled(false);
    small.showSpots(4); // taken, but neither painted nor drawn while disabled
    ASSERT_EQ(small.bar->BarPosition, 4);
    small.bar->Repaint();
    small.expectSpots({clMaroon, clMaroon, clGreen, clGreen, clNavy}, "disabled");
}

TEST(LevelRendering, DottedSpotsLightEveryOtherPixel)
{
    SmallBar small(TMMLevelKind::lkHorizontal);
    small.bar->SetActiveDoted(true);
    small.showSpots(1);
    const auto rows = small.surface();
    // Spot 1 covers x = 1..3: dots at its even column and row offsets over its inactive colour.
    for (int y = 0; y < thickness; ++y)
        for (int x = 1; x <= 3; ++x) {
            const bool dot = (x - 1) % 2 == 0 && y % 2 == 0;
            EXPECT_EQ(rows[y][x], small.pixel(dot ? clRed : clMaroon)) << x << ", " << y;
        }
}

TEST(LevelRendering, TheBlitLandsOnTheWindowAtTheBarsPlace)
{
    SmallBar small(TMMLevelKind::lkHorizontal);
    small.showSpots(2);
    HDC dc = GetDC(small.form.Handle());
    // Spot 1 starts one pixel into the bar at (10, 20); spot 5 is inactive navy.
    EXPECT_EQ(GetPixel(dc, 10 + 1, 20), static_cast<COLORREF>(clRed));
    EXPECT_EQ(GetPixel(dc, 10 + 1 + 4 * 4, 20 + thickness - 1), static_cast<COLORREF>(clNavy));
    EXPECT_EQ(GetPixel(dc, 10 + 4, 21), static_cast<COLORREF>(clBlack));
    ReleaseDC(small.form.Handle(), dc);
}

TEST(LevelRendering, DrawBarHandlerDrawsInPlaceOfTheBar)
{
    SmallBar small(TMMLevelKind::lkHorizontal);
    int calls = 0;
    TRect rect{};
    std::int32_t nSpots = -1, peak = -1;
    small.bar->SetOnDrawBar(
        [&](TObject *sender, TMMDIBCanvas *dib, TRect r, std::int32_t n, std::int32_t p) {
            EXPECT_EQ(sender, small.bar);
            EXPECT_EQ(dib, small.bar->DIBCanvas());
            dib->SetDrawColor(clYellow);
            dib->FillAll();
            ++calls;
            rect = r;
            nSpots = n;
            peak = p;
        });
    small.showSpots(3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rect.right, small.length);
    EXPECT_EQ(rect.bottom, thickness);
    EXPECT_EQ(nSpots, 3);
    EXPECT_EQ(peak, 3);
    EXPECT_EQ(small.surface()[0][0], small.pixel(clYellow));

    // Without the handler the bar draws itself again, from a fresh empty picture.
    small.bar->SetOnDrawBar(nullptr);
    small.showSpots(1);
    small.expectSpots({clRed, clMaroon, clLime, clGreen, clNavy}, "after the handler");
}

// A bar repaints only the spots that changed. Two bars get the same values and peak ticks; the
// second is painted whole after each, and both show the same picture on their surfaces and on
// the window.
TEST(LevelRendering, RepaintingWhatChangedLeavesTheWholePicture)
{
    struct Setup
    {
        const char *name;
        TMMLevelKind kind;
        TMMLevelDirection direction;
        int spotSpace;
        bool dotted;
    };
    const Setup setups[] = {
        {"vertical", TMMLevelKind::lkVertical, TMMLevelDirection::dirNormal, 0, false},
        {"horizontal reversed", TMMLevelKind::lkHorizontal, TMMLevelDirection::dirReversed, 1,
         false},
        {"vertical symmetric", TMMLevelKind::lkVertical, TMMLevelDirection::dirSymetric, 0, false},
        {"horizontal dotted", TMMLevelKind::lkHorizontal, TMMLevelDirection::dirNormal, 0, true},
    };
    constexpr int barSpots = 30;
    for (const Setup &setup : setups) {
        TForm form(nullptr);
        form.SetBounds(0, 0, 200, 200);
        form.Show();
        TMMLevel *bars[2];
        for (int i = 0; i < 2; ++i) {
            TMMLevel *bar = bars[i] = new TMMLevel(&form);
            bar->SetParent(&form);
            bar->Bevel()->SetBevelOuter(TBevelCut::bvNone);
            bar->SetKind(setup.kind);
            const int length = barSpots * (2 + setup.spotSpace) - setup.spotSpace;
            if (setup.kind == TMMLevelKind::lkHorizontal)
                bar->SetBounds(10, 10 + 20 * i, length, 5);
            else
                bar->SetBounds(10 + 20 * i, 10, 5, length);
            bar->SetSpotSpace(setup.spotSpace);
            bar->SetSpotWidth(2);
            bar->SetDirection(setup.direction);
            bar->SetActiveDoted(setup.dotted);
            bar->SetInactiveDoted(setup.dotted);
            bar->SetPoint1(40);
            bar->SetPoint2(80);
            bar->SetBar1Color(clRed);
            bar->SetBar2Color(clLime);
            bar->SetBar3Color(clBlue);
            bar->SetInactive1Color(clMaroon);
            bar->SetInactive2Color(clGreen);
            bar->SetInactive3Color(clNavy);
            bar->SetLogAmp(false);
            bar->SetSensitivy(-90);
            bar->SetPeakDelay(2);
            bar->SetPeakSpeed(1);
            stopPeakHoldTimer(bar);
            ASSERT_EQ(bar->NumSpots, barSpots);
        }
        auto picture = [&form](TMMLevel *bar) {
            std::vector<COLORREF> pixels;
            HDC dc = GetDC(form.Handle());
            for (int y = 0; y < bar->Height(); ++y)
                for (int x = 0; x < bar->Width(); ++x)
                    pixels.push_back(GetPixel(dc, bar->Left() + x, bar->Top() + y));
            ReleaseDC(form.Handle(), dc);
            bar->DIBCanvas()->BeginDraw();
            for (int y = 0; y < bar->BarHeight; ++y)
                for (int x = 0; x < bar->BarWidth; ++x)
                    pixels.push_back(static_cast<COLORREF>(TMMRaster::GetPixel(x, y)));
            bar->DIBCanvas()->EndDraw();
            return pixels;
        };

        std::mt19937 random(1234);
        for (int step = 0; step < 400; ++step) {
            const int what = static_cast<int>(random() % 20);
            const auto value = static_cast<std::int32_t>(random() % 40000);
            const int ticks = static_cast<int>(random() % 6);
            const auto peaks = static_cast<std::int32_t>(random() % 6);
            for (TMMLevel *bar : bars) {
                if (what < 14) {
                    bar->SetLevelValue(what < 3 ? 0 : value);
                } else if (what < 18) {
                    for (int t = 0; t < ticks; ++t)
                        TMMCustomLevel::PeakHoldTick(bar->PeakHoldClient, bar);
                    bar->SetLevelValue(bar->LastValue);
                } else {
                    bar->SetNumPeaks(peaks);
                    bar->SetLevelValue(value);
                }
            }
            bars[1]->Repaint();
            ASSERT_EQ(picture(bars[0]), picture(bars[1])) << setup.name << ", step " << step;
        }
    }
}

} // namespace
