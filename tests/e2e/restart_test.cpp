// The meter over whole runs of the program, as a user has them: a first run that asks for the
// devices, a restart that captures at once with everything as it was left, and Brundle's reset
// after which the meter asks again.

#include "tests/e2e/meter_desktop.h"
#include "tests/e2e/polling.h"

#include "meter/Settings.h"

#include <thread>

// Its own namespace keeps its file-local names apart in a unity build.
namespace restartTest {

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using MeterRestart = MeterDesktop;

constexpr std::int32_t absent = -99;
// Where the user drags the level window (its client area).
constexpr int movedLevelX = 100;
constexpr int movedLevelY = 120;
// F3 selects the "BBC Scale" meter standard, stored as "Meter Mode" 2; the definition's is 1.
constexpr std::int32_t bbcScale = 2;
constexpr std::int32_t definedMeterMode = 1;

TEST_F(MeterRestart, ARestartCapturesAtOnceWithEverythingAsLeftUntilBrundleResets)
{
    StartDesktop();
    int frameLeft = 0;
    int frameTop = 0;

    SCOPED_TRACE("first run");
    {
        auto meter = StartMeter("first-run");
        const std::string main = WaitForStartUp();
        const auto dialog = display->waitForWindow(SoundTitle, 10s);
        ASSERT_TRUE(dialog) << "a first run asks for the devices";
        const auto level = display->waitForWindow(LevelTitle, 10s);
        ASSERT_TRUE(level);
        const auto placed = display->geometry(*level);
        ASSERT_TRUE(placed);
        // The window's Left and Top are its frame's; the desktop reports the client area.
        frameLeft = placed->x - LevelDefinedLeft;
        frameTop = placed->y - LevelDefinedTop;

        // Longer than the device timer of a restart, which a first run must not start: what
        // is to be seen is that nothing happens.
        std::this_thread::sleep_for(2500ms);
        EXPECT_EQ(session->captureStreams(), 0) << "nothing is captured before the user's OK";

        ChooseDevices(*dialog, SinkDevices);
        ClickOk(*dialog);
        EXPECT_TRUE(display->waitForNoWindow(SoundTitle, 10s)) << "OK closes the dialog";
        EXPECT_TRUE(WaitForCaptureStreams(3, 20s)) << "OK starts the three inputs";

        display->move(*level, movedLevelX, movedLevelY);
        display->key(main, "F3");
        ClickExit(main);
        ExpectNormalExit(*meter);
    }
    EXPECT_EQ(ReadSetting("first", absent), 1);
    EXPECT_EQ(ReadSetting("Samplerate", absent), 1) << "48000 Hz, the dialog's own choice";
    const std::int32_t front = ReadSetting("In_12", absent);
    const std::int32_t centre = ReadSetting("In_34", absent);
    const std::int32_t surround = ReadSetting("In_56", absent);
    EXPECT_GE(front, 0);
    EXPECT_GE(centre, 0);
    EXPECT_GE(surround, 0);
    EXPECT_TRUE(front != centre && centre != surround && front != surround)
        << front << " " << centre << " " << surround;
    EXPECT_EQ(ReadSetting("Meter Mode", absent), bbcScale);
    EXPECT_EQ(ReadSetting("Level Left", absent), movedLevelX - frameLeft);
    EXPECT_EQ(ReadSetting("Level Top", absent), movedLevelY - frameTop);

    SCOPED_TRACE("restart");
    {
        auto meter = StartMeter("restart");
        // The inputs start in the show handler; 2 s later the device timer runs the dialog's
        // OK, which restarts them and closes the dialog. Streams seen well before the dialog
        // closes were started at once.
        std::optional<Clock::time_point> streamsSeen;
        std::optional<Clock::time_point> dialogClosed;
        bool dialogSeen = false;
        waitUntil(
            [&] {
                const bool dialogShows = !display->windows(SoundTitle).empty();
                const int streams = session->captureStreams();
                if (streams == 3 && !streamsSeen)
                    streamsSeen = Clock::now();
                if (dialogShows)
                    dialogSeen = true;
                else if (dialogSeen)
                    dialogClosed = Clock::now();
                return dialogClosed.has_value();
            },
            90s);
        ASSERT_TRUE(dialogSeen && dialogClosed) << "the device timer closes the sound dialog";
        ASSERT_TRUE(streamsSeen) << "the stored devices capture";
        EXPECT_GT(*dialogClosed - *streamsSeen, 1s)
            << "the inputs start with the start-up, not only with the device timer";
        EXPECT_TRUE(WaitForCaptureStreams(3, 20s));

        const std::string main = WaitForStartUp();
        const auto level = display->waitForWindow(LevelTitle, 10s);
        ASSERT_TRUE(level);
        const auto placed = display->geometry(*level);
        ASSERT_TRUE(placed);
        EXPECT_EQ(placed->x, movedLevelX) << "the level window where the user left it";
        EXPECT_EQ(placed->y, movedLevelY);
        ClickExit(main);
        ExpectNormalExit(*meter);
    }
    EXPECT_EQ(ReadSetting("Meter Mode", absent), bbcScale) << "read back, and so stored again";
    EXPECT_EQ(ReadSetting("Level Left", absent), movedLevelX - frameLeft);
    EXPECT_EQ(ReadSetting("first", absent), 1);

    SCOPED_TRACE("Brundle");
    {
        auto brundle = StartBrundle("brundle");
        const auto window = display->waitForWindow(BrundleTitle, 60s);
        ASSERT_TRUE(window);
        // "Reset Audio Settings", then the message that says it is done, then "Close".
        display->click(*window, 215, 188);
        std::optional<std::string> message;
        waitUntil(
            [&] {
                for (const std::string &shown : display->windows("."))
                    if (shown != *window)
                        message = shown;
                return message.has_value();
            },
            30s);
        ASSERT_TRUE(message) << "Brundle says that the settings are reset";
        display->key(*message, "Return");
        // Once the box has left the screen it no longer holds Brundle's window.
        ASSERT_TRUE(display->waitUntilGone(*message, 10s)) << "Return closes the message";
        display->click(*window, 213, 236);
        ExpectNormalExit(*brundle);
    }
    EXPECT_EQ(ReadSetting("first", absent), absent);
    EXPECT_EQ(ReadSetting("Meter Mode", absent), absent);

    SCOPED_TRACE("after the reset");
    {
        auto meter = StartMeter("after-reset");
        const std::string main = WaitForStartUp();
        // Longer than a restart's device timer, which would close the dialog by itself.
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(display->windows(SoundTitle).size(), 1u)
            << "a first run again: the dialog waits for the user's OK";
        EXPECT_EQ(session->captureStreams(), 0);
        const auto level = display->waitForWindow(LevelTitle, 10s);
        ASSERT_TRUE(level);
        const auto placed = display->geometry(*level);
        ASSERT_TRUE(placed);
        EXPECT_EQ(placed->x, LevelDefinedLeft + frameLeft) << "the definition's place again";
        ClickExit(main);
        ExpectNormalExit(*meter);
    }
    EXPECT_EQ(ReadSetting("Meter Mode", absent), definedMeterMode);
}

} // namespace

} // namespace restartTest
