// Brundle while the meter runs: the meter writes its settings back when it closes, so a reset
// then would be undone and the device choice lost. Brundle resets nothing and says why; once the
// meter has closed, it resets as before.

#include "tests/e2e/meter_desktop.h"
#include "tests/support/file_text.h"

#include "meter/Settings.h"

#include <filesystem>
#include <string>

// Its own namespace keeps its file-local names apart in a unity build.
namespace brundleWhileMeterRunsTest {

namespace {

using namespace e2e;
using namespace std::chrono_literals;

using BrundleWhileMeterRuns = MeterDesktop;

constexpr std::int32_t absent = -99;

// Answers the box as a user does: a click into it, then Return.
void dismiss(const VirtualDisplay &Display, const std::string &Box)
{
    Display.click(Box, 1, 1);
    Display.key(Box, "Return");
}

TEST_F(BrundleWhileMeterRuns, ResetsNothingAndSaysWhyUntilTheMeterHasClosed)
{
    StartDisplay();
    if (IsSkipped())
        return;

    auto meter = StartMeter("meter");
    const std::string main = WaitForStartUp();
    ASSERT_FALSE(main.empty()) << meter->log();
    // The user's device choice, stored at once by the sound dialog's OK.
    const auto dialog = display->waitForWindow(SoundTitle, 10s);
    ASSERT_TRUE(dialog) << "a first run asks for the devices";
    ClickOk(*dialog);
    ASSERT_TRUE(display->waitForNoWindow(SoundTitle, 10s));
    ASSERT_EQ(ReadSetting("first", absent), 1);
    const std::string stored = fileText(config.storeFile());

    auto brundle = StartBrundle("brundle");
    const auto window = display->waitForWindow(BrundleTitle, 60s);
    ASSERT_TRUE(window) << brundle->log();
    display->click(*window, BrundleResetX, BrundleResetY);
    const auto refusal = display->waitForWindow(BrundleRefusalTitle, 30s);
    ASSERT_TRUE(refusal) << "Brundle says why it resets nothing";
    EXPECT_TRUE(display->windows(BrundleDoneTitle).empty()) << "no success is reported";
    EXPECT_EQ(fileText(config.storeFile()), stored) << "the store byte for byte as it was";
    dismiss(*display, *refusal);
    ASSERT_TRUE(display->waitForNoWindow(BrundleRefusalTitle, 10s));

    ClickExit(main);
    ExpectNormalExit(*meter);
    const std::int32_t front = ReadSetting("In_12", absent);
    EXPECT_NE(front, absent) << "the device choice is kept";
    EXPECT_EQ(ReadSetting("first", absent), 1);

    display->click(*window, BrundleResetX, BrundleResetY);
    const auto done = display->waitForWindow(BrundleDoneTitle, 30s);
    ASSERT_TRUE(done) << "with the meter closed, Brundle resets as before";
    dismiss(*display, *done);
    ASSERT_TRUE(display->waitForNoWindow(BrundleDoneTitle, 10s));
    EXPECT_EQ(ReadSetting("first", absent), absent);
    EXPECT_EQ(ReadSetting("In_12", absent), absent);

    // The box hid itself, and so no longer holds Brundle's window, before it left the screen.
    display->click(*window, BrundleCloseX, BrundleCloseY);
    ExpectNormalExit(*brundle);
}

} // namespace

} // namespace brundleWhileMeterRunsTest
