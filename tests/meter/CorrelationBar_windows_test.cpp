#include "tests/meter/meter_windows.h"

#include "meter/CorrelationBar.h"
#include "meter/uCorre.h"
#include "meter/uSet_corre.h"
#include "platform/win/user32/windowdc.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

class CorrelationBarOnTheWindow : public MeterWindows
{
protected:
    CorrelationBarOnTheWindow() { CreateWindows(); }

    // Whether bar N's picture holds what the bar painted afresh with the form's present state
    // and the given position would hold.
    static bool showsFresh(int N, std::int32_t Position)
    {
        TImage *image = fCorre->Bar(N);
        const CorrelationBarLook look{fSet_corre->peak_hold->Checked(),
                                      fSet_corre->rg_corre->ItemIndex(),
                                      Form1->CorrelationPositiveColor, Form1->CorrelationZeroColor,
                                      Form1->CorrelationNegativeColor};
        TBitmap fresh;
        fresh.SetSize(image->Width(), image->Height());
        paintCorrelationBar(fresh.Canvas(), image->Width(), image->Height(),
                            Form1->CorrelationMaxHold[N - 1], Form1->CorrelationMinHold[N - 1],
                            Position, look);
        auto *shown = dynamic_cast<TBitmap *>(image->Picture()->Graphic());
        const std::size_t bytes = (image->Width() * 3 + 3) / 4 * 4 * image->Height();
        return shown && std::memcmp(shown->Bits(), fresh.Bits(), bytes) == 0;
    }
};

// A bar asked to show what it shows already is left as it is; whatever it shows changes it:
// the position, the hold markers, a hold, the style, a colour.
TEST_F(CorrelationBarOnTheWindow, ShowsEveryChangeOfWhatItDraws)
{
    const std::int32_t value = 500;
    const std::int32_t position = correlationBarPosition(value);
    Form1->ShowCorrelation(3, value);
    EXPECT_TRUE(showsFresh(3, position));
    Form1->ShowCorrelation(3, value);
    EXPECT_TRUE(showsFresh(3, position)) << "the same again";

    const std::function<void()> changes[] = {
        [] { fSet_corre->peak_hold->SetChecked(!fSet_corre->peak_hold->Checked()); },
        [] { Form1->CorrelationMaxHold[2] = 280; },
        [] { Form1->CorrelationMinHold[2] = 30; },
        [] { fSet_corre->rg_corre->SetItemIndex(1 - fSet_corre->rg_corre->ItemIndex()); },
        [] { Form1->CorrelationPositiveColor = 0x123456; },
    };
    int step = 0;
    for (const auto &change : changes) {
        change();
        Form1->ShowCorrelation(3, value);
        EXPECT_TRUE(showsFresh(3, position)) << "change " << step++;
    }
    Form1->ShowCorrelation(3, -value);
    EXPECT_TRUE(showsFresh(3, correlationBarPosition(-value))) << "a new position";
}

} // namespace

namespace {

// The correlation window on the screen, with its bars drawn one frame after another.
class CorrelationBarsOnTheScreen : public MeterWindows
{
protected:
    CorrelationBarsOnTheScreen()
    {
        CreateWindows();
        fCorre->Show();
    }

    // The window as the screen shows it after the frame's repaint of what was marked.
    static QImage shown()
    {
        fCorre->Update();
        return fCorre->Widget()->grab().toImage();
    }

    // The same with every bar shown again whole.
    static QImage shownWhole()
    {
        for (int n = 1; n <= 10; ++n)
            fCorre->Bar(n)->Invalidate();
        return shown();
    }

    static void setLook(const CorrelationBarLook &Look)
    {
        fSet_corre->peak_hold->SetChecked(Look.PeakHold);
        fSet_corre->rg_corre->SetItemIndex(Look.Style);
        Form1->CorrelationPositiveColor = Look.Positive;
        Form1->CorrelationZeroColor = Look.Zero;
        Form1->CorrelationNegativeColor = Look.Negative;
    }
};

struct BarFrame
{
    std::int32_t MaxHold, MinHold, Position;
    // The look from this frame on, when it changes here.
    std::optional<CorrelationBarLook> Look = std::nullopt;
};

// Frames of a mark alone: both holds at the centre.
std::vector<BarFrame> markOnly(std::initializer_list<std::int32_t> Positions)
{
    std::vector<BarFrame> frames;
    for (const std::int32_t position : Positions)
        frames.push_back({CorrelationBarCentre, CorrelationBarCentre, position});
    return frames;
}

CorrelationBarLook lookOf(bool PeakHold, int Style)
{
    CorrelationBarLook look;
    look.PeakHold = PeakHold;
    look.Style = Style;
    return look;
}

// Whatever a bar shows from one frame to the next, the window shows the same pixels as when
// the bars are shown again whole. Each sequence runs on its own bar, after what the sequence
// before left on the screen.
TEST_F(CorrelationBarsOnTheScreen, ShowsWhatAWholeRepaintShows)
{
    CorrelationBarLook recoloured = lookOf(true, 0);
    recoloured.Positive = 0x3366CC;
    recoloured.Negative = 0xCC6633;
    recoloured.Zero = 0x808080;
    const struct
    {
        const char *name;
        CorrelationBarLook look;
        std::vector<BarFrame> frames;
    } cases[] = {
        {"a marker walking through the centre", lookOf(false, 0),
         markOnly({146, 147, 148, 149, 150, 151, 152, 149, 160, 100})},
        {"a bar from the centre growing, shrinking and crossing it", lookOf(false, 1),
         markOnly({150, 151, 160, 159, 150, 149, 147, 146, 100, 152, 220, 80})},
        {"markers at the clamped ends", lookOf(false, 0),
         markOnly({288, 289, 290, 300, 12, 11, 10, 0, 5, 289})},
        {"bars to the clamped ends", lookOf(false, 1), markOnly({289, 290, 300, 11, 10, 0, 151})},
        {"holds following a marker",
         lookOf(true, 0),
         {{150, 150, 150},
          {160, 150, 160},
          {165, 150, 165},
          {165, 150, 164},
          {165, 140, 140},
          {289, 140, 200},
          {290, 140, 201},
          {300, 11, 202},
          {300, 10, 150},
          {8, 299, 151},
          {9, 296, 151},
          {11, 289, 151},
          {11, 289, 152}}},
        {"holds beside a bar",
         lookOf(true, 1),
         {{200, 100, 150},
          {201, 99, 200},
          {201, 99, 99},
          {201, 98, 98},
          {11, 289, 150},
          {10, 290, 150},
          {10, 290, 151}}},
        {"holds without a value mark",
         lookOf(true, -1),
         {{200, 100, 150}, {210, 100, 150}, {210, 90, 250}, {4, 296, 150}}},
        {"a look changed between frames",
         lookOf(false, 0),
         {{200, 100, 180},
          {200, 100, 181, lookOf(true, 0)},
          {201, 100, 201},
          {201, 100, 201, lookOf(true, 1)},
          {202, 100, 202},
          {202, 100, 202, recoloured},
          {203, 100, 203},
          {203, 99, 99},
          {203, 99, 150},
          {203, 99, 150, lookOf(false, 1)},
          {203, 99, 151}}},
    };
    int bar = 0;
    for (const auto &sequence : cases) {
        SCOPED_TRACE(sequence.name);
        bar = bar % 10 + 1;
        setLook(sequence.look);
        int frame = 0;
        for (const BarFrame &step : sequence.frames) {
            if (step.Look)
                setLook(*step.Look);
            Form1->DrawCorrelationBar(fCorre->Bar(bar), step.MaxHold, step.MinHold, step.Position);
            const QImage onScreen = shown();
            const QImage whole = shownWhole();
            ASSERT_EQ(onScreen.size(), whole.size());
            bool same = true;
            for (int y = 0; y < whole.height() && same; ++y)
                for (int x = 0; x < whole.width() && same; ++x)
                    if (onScreen.pixel(x, y) != whole.pixel(x, y)) {
                        ADD_FAILURE()
                            << "frame " << frame << " (" << step.MaxHold << ", " << step.MinHold
                            << ", " << step.Position << ") on bar " << bar << ": pixel " << x
                            << ", " << y << " shows " << std::hex << onScreen.pixel(x, y)
                            << ", a whole repaint " << whole.pixel(x, y);
                        same = false;
                    }
            ++frame;
        }
    }
}

// A mark that moves by a pixel marks a few columns of its bar for the next frame, not the bar
// whole, also with both holds far away from it and with the bar from the centre.
TEST_F(CorrelationBarsOnTheScreen, AOnePixelMoveRepaintsABandOfTheBar)
{
    TImage *image = fCorre->Bar(5);
    const std::int32_t from = 200;
    for (const CorrelationBarLook &look : {lookOf(false, 0), lookOf(true, 0), lookOf(true, 1)}) {
        SCOPED_TRACE(testing::Message()
                     << "peak hold " << look.PeakHold << ", style " << look.Style);
        setLook(look);
        Form1->DrawCorrelationBar(image, 280, 20, from);
        shown();
        RECT marked;
        ASSERT_FALSE(GetUpdateRect(fCorre->Handle(), &marked, FALSE)) << "all shown";

        Form1->DrawCorrelationBar(image, 280, 20, from + 1);
        ASSERT_TRUE(GetUpdateRect(fCorre->Handle(), &marked, FALSE));
        EXPECT_EQ(marked.top, image->Top());
        EXPECT_EQ(marked.bottom, image->Top() + image->Height());
        // The marker's columns, or the bar's end, before and after the move.
        EXPECT_LE(marked.left, image->Left() + from + 3 - (look.Style == 0 ? 3 : 0));
        EXPECT_GE(marked.right, image->Left() + from + 4);
        EXPECT_LT(marked.right - marked.left, image->Width() / 10);
    }
}

} // namespace
