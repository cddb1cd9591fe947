// Writes a PNG of every window of the meter as it shows 2.5 s after the start with the test
// signal playing (a window hidden by then as it shows when shown again), into $TARVOLIN_SCREENSHOTS
// (scripts/screenshots sets it), else into a temporary folder that is removed again.

#include "meter_fixture.h"

#include "platform/classlib/forms.h"
#include "tests/support/temp_folder.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using namespace metertest;
using namespace std::chrono_literals;

using ScreenshotTest = MeterFixture;

TEST_F(ScreenshotTest, EveryWindowAfterTheStartWithTheTestSignal)
{
    std::optional<TempFolder> temporary;
    std::filesystem::path folder;
    if (const char *chosen = std::getenv("TARVOLIN_SCREENSHOTS")) {
        folder = chosen;
        std::filesystem::create_directories(folder);
    } else {
        temporary.emplace();
        folder = temporary->path();
    }

    StoreTestSignalDevices(1);
    CreateWindows();
    RunMeter(2500ms, [&] {
        ASSERT_TRUE(Started(Form1->In_12)) << "the test signal plays";
        for (int i = 0; i < application->ComponentCount(); ++i) {
            auto *form = dynamic_cast<TForm *>(application->Components(i));
            if (!form)
                continue;
            // A window hidden by then (the splash) is shown for its picture.
            const bool hidden = !form->Visible();
            if (hidden)
                form->Show();
            const QImage image = form->Widget()->grab().toImage();
            if (hidden)
                form->Hide();
            EXPECT_FALSE(image.isNull()) << form->Name();
            const std::filesystem::path file = folder / (form->Name() + ".png");
            EXPECT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
        }
    });
}

} // namespace
