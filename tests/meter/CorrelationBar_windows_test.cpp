#include "tests/meter/meter_windows.h"

#include "meter/CorrelationBar.h"
#include "meter/uCorre.h"
#include "meter/uSet_corre.h"

#include <cstring>
#include <string>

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
