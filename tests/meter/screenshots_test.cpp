// Every window of the meter as it shows with the test signal playing, once the analysis has had
// its steps on the signal (a window hidden by then as it shows when shown again): each picture
// has the window's size and shows more than one colour, and the level window's picture shows
// every bar lit to its level. The pictures go into $TARVOLIN_SCREENSHOTS (scripts/screenshots
// sets it), else into a temporary folder that is removed again.

#include "analysis_steps.h"
#include "meter_fixture.h"

#include "platform/classlib/forms.h"
#include "tests/support/screenshots.h"

#include <QColor>
#include <QImage>

namespace {

using namespace metertest;

using ScreenshotTest = MeterFixture;

QColor qcolor(TColor Colour)
{
    return QColor(Colour & 0xFF, (Colour >> 8) & 0xFF, (Colour >> 16) & 0xFF);
}

bool oneColour(const QImage &Picture)
{
    const QRgb first = Picture.pixel(0, 0);
    for (int y = 0; y < Picture.height(); ++y)
        for (int x = 0; x < Picture.width(); ++x)
            if (Picture.pixel(x, y) != first)
                return false;
    return true;
}

// Every bar of the level window as the picture shows it: its bottom spot in its base colour and
// its spots lit up to its position. The five main channels' peak bars play the signal.
void ExpectBarsAtTheirLevels(const QImage &Picture)
{
    const auto peaks = fLevel->PeakBars();
    const auto rms = fLevel->RmsBars();
    for (const auto &bars : {peaks, rms})
        for (const TMMLevel *bar : bars) {
            SCOPED_TRACE(bar->Name());
            if (bar == peaks[0] || bar == peaks[1] || bar == peaks[2] || bar == peaks[3] ||
                bar == peaks[4]) {
                EXPECT_GT(bar->BarPosition, 0) << "the signal plays";
            }
            if (bar->BarPosition == 0)
                continue;
            const int x = bar->Left() + bar->Width() / 2;
            const int bottom = bar->Top() + bar->Height() - 1;
            EXPECT_EQ(QColor(Picture.pixel(x, bottom)), qcolor(bar->Bar1Color()));
            for (int spot = 0; spot < bar->BarPosition; ++spot)
                if (QColor(Picture.pixel(x, bottom - spot)) == QColor(Qt::black)) {
                    ADD_FAILURE() << "spot " << spot << " dark below the bar's position "
                                  << bar->BarPosition;
                    break;
                }
        }
}

TEST_F(ScreenshotTest, EveryWindowAfterTheStartWithTheTestSignal)
{
    const Screenshots pictures;
    StoreTestSignalDevices(1);
    CreateWindows();
    const AnalysisSteps steps;
    bool levelWindowSeen = false;
    RunMeterUntil([&] {
        if (!steps.Settled())
            return false;
        EXPECT_TRUE(Started(Form1->In_12)) << "the test signal plays";
        for (int i = 0; i < application->ComponentCount(); ++i) {
            auto *form = dynamic_cast<TForm *>(application->Components(i));
            if (!form)
                continue;
            SCOPED_TRACE(form->Name());
            // A window hidden by then (the splash) is shown for its picture.
            const bool hidden = !form->Visible();
            if (hidden)
                form->Show();
            const QImage picture = pictures.Save(form->Widget(), form->Name() + ".png");
            EXPECT_EQ(picture.width(), form->ClientWidth());
            EXPECT_EQ(picture.height(), form->ClientHeight());
            EXPECT_FALSE(oneColour(picture)) << "the window shows nothing";
            if (form == fLevel) {
                ExpectBarsAtTheirLevels(picture);
                levelWindowSeen = true;
            }
            if (hidden)
                form->Hide();
        }
        return true;
    });
    EXPECT_TRUE(levelWindowSeen);
}

} // namespace
