// Writes a PNG of Brundle's window as it shows after its start, into $TARVOLIN_SCREENSHOTS
// (scripts/screenshots sets it).

#include "reset/registration.h"
#include "reset/uReset.h"
#include "tests/support/config_home.h"
#include "tests/support/screenshots.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ScreenshotTest, BrundleAfterItsStart)
{
    if (!Screenshots::Chosen())
        GTEST_SKIP() << "TARVOLIN_SCREENSHOTS names no folder for the pictures";
    const Screenshots shots;
    ScopedConfigHome home;
    RegisterBrundleClasses();
    auto window = std::make_unique<TForm1>(nullptr);
    Form1 = window.get();
    window->Show();
    shots.Save(window->Widget(), "Brundle.png");
    Form1 = nullptr;
}

} // namespace
