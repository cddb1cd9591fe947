// Writes a PNG of every window of the meter as it shows with the test signal playing, once the
// analysis has had its steps on the signal (a window hidden by then as it shows when shown
// again), into $TARVOLIN_SCREENSHOTS (scripts/screenshots sets it), else into a temporary folder
// that is removed again.

#include "analysis_steps.h"
#include "meter_fixture.h"

#include "platform/classlib/forms.h"
#include "tests/support/screenshots.h"

namespace {

using namespace metertest;

using ScreenshotTest = MeterFixture;

TEST_F(ScreenshotTest, EveryWindowAfterTheStartWithTheTestSignal)
{
    const Screenshots pictures;
    StoreTestSignalDevices(1);
    CreateWindows();
    const AnalysisSteps steps;
    RunMeterUntil([&] {
        if (!steps.Settled())
            return false;
        EXPECT_TRUE(Started(Form1->In_12)) << "the test signal plays";
        for (int i = 0; i < application->ComponentCount(); ++i) {
            auto *form = dynamic_cast<TForm *>(application->Components(i));
            if (!form)
                continue;
            // A window hidden by then (the splash) is shown for its picture.
            const bool hidden = !form->Visible();
            if (hidden)
                form->Show();
            pictures.Save(form->Widget(), form->Name() + ".png");
            if (hidden)
                form->Hide();
        }
        return true;
    });
}

} // namespace
