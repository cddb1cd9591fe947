// The sound server dies while the meter captures from it: the meter neither hangs nor crashes,
// the inputs' error handlers take back the device choice ("first" 0), and a close as the user
// does it still stores every setting.

#include "tests/e2e/meter_desktop.h"
#include "tests/e2e/polling.h"

#include "meter/Settings.h"

// Its own namespace keeps its file-local names apart in a unity build.
namespace soundServerLossTest {

namespace {

using namespace e2e;
using namespace std::chrono_literals;

using SoundServerLoss = MeterDesktop;

constexpr std::int32_t absent = -99;
constexpr std::int32_t bbcScale = 2;

TEST_F(SoundServerLoss, MeterKeepsRunningRunsTheErrorHandlersAndStoresOnClose)
{
    StartDesktop();
    auto meter = StartMeter("meter");
    const std::string main = WaitForStartUp();
    const auto dialog = display->waitForWindow(SoundTitle, 10s);
    ASSERT_TRUE(dialog);
    ChooseDevices(*dialog, SinkDevices);
    ClickOk(*dialog);
    ASSERT_TRUE(WaitForRecordingStreams(3, 20s)) << "the three inputs record";
    ASSERT_EQ(ReadSetting("first", absent), 1) << "the OK stored the choice";

    session->stop();

    // A server that went away is noticed within a few seconds even where its sockets stay
    // quiet; the centre and surround inputs' error handlers store "first" 0.
    bool ended = false;
    waitUntil(
        [&] {
            ended = !meter->running();
            return ended || ReadSetting("first", absent) == 0;
        },
        60s, 100ms);
    ASSERT_FALSE(ended) << "the meter ended; its output:\n" << meter->log();
    EXPECT_EQ(ReadSetting("first", absent), 0) << "the error handlers ran";

    // The failures show in the application's message box, as every error of a window does.
    DismissMessageBoxes();
    ASSERT_TRUE(meter->running()) << "the meter ended; its output:\n" << meter->log();

    // Still at the user's hand: a key, then the exit button.
    display->key(main, "F3");
    ClickExit(main);
    DismissMessageBoxes();
    ExpectNormalExit(*meter);
    EXPECT_EQ(ReadSetting("first", absent), 1) << "a close always leaves 1";
    EXPECT_EQ(ReadSetting("Meter Mode", absent), bbcScale) << "the settings are stored";
    EXPECT_EQ(ReadSetting("decay", absent), 9);
    EXPECT_NE(ReadSetting("Level Left", absent), absent) << "and the windows' places";
}

} // namespace

} // namespace soundServerLossTest
