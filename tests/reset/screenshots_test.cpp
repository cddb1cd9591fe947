// Writes a PNG of Brundle's window as it shows after its start, into $TARVOLIN_SCREENSHOTS
// (scripts/screenshots sets it).

#include "reset/registration.h"
#include "reset/uReset.h"
#include "tests/support/config_home.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

TEST(ScreenshotTest, BrundleAfterItsStart)
{
    const char *folder = std::getenv("TARVOLIN_SCREENSHOTS");
    if (!folder || !*folder)
        GTEST_SKIP() << "TARVOLIN_SCREENSHOTS names no folder for the pictures";
    std::filesystem::create_directories(folder);
    ScopedConfigHome home;
    RegisterBrundleClasses();
    auto window = std::make_unique<TForm1>(nullptr);
    Form1 = window.get();
    window->Show();
    const QImage image = window->Widget()->grab().toImage();
    const std::filesystem::path file = std::filesystem::path(folder) / "Brundle.png";
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
    Form1 = nullptr;
}

} // namespace
