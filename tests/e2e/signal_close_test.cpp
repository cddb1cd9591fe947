// A desktop's log-out, a closed terminal or a service stop sends the meter SIGTERM, SIGHUP or
// SIGINT, often two at once: it closes its main window as the user's exit does, so the settings
// of the session are stored, and ends within seconds. Brundle ends as by its Close button.

#include "tests/e2e/meter_desktop.h"

#include "meter/Settings.h"

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Its own namespace keeps its file-local names apart in a unity build.
namespace signalCloseTest {

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr std::int32_t absent = -99;
constexpr auto signalledEnd = 5s;
// Where the user drags the level window (its client area).
constexpr int movedLevelX = 140;
constexpr int movedLevelY = 160;
// F3 selects the "BBC Scale" meter standard, stored as "Meter Mode" 2; the definition's is 1.
constexpr std::int32_t bbcScale = 2;
// The user's keys and drags reach the meter through the display, the signal does not: it must
// not overtake them.
constexpr auto inputSettles = 1s;

struct SignalCase
{
    const char *name;
    // Sent one after the other, Gap apart, as a terminal, a session manager or a user sends
    // them; a signal sent while the same one is still pending would be merged with it.
    std::vector<int> sent;
    std::chrono::milliseconds gap{0};
};

class SignalledMeter : public MeterDesktop, public testing::WithParamInterface<SignalCase>
{
};

TEST_P(SignalledMeter, StoresTheSessionsSettingsAndEndsWithinSeconds)
{
    StartDesktop();
    auto meter = StartMeter("meter");
    const std::string main = WaitForStartUp();
    const auto level = display->waitForWindow(LevelTitle, 10s);
    ASSERT_TRUE(level);
    const auto placed = display->geometry(*level);
    ASSERT_TRUE(placed);
    // The window's Left and Top are its frame's; the desktop reports the client area.
    const int frameLeft = placed->x - LevelDefinedLeft;
    const int frameTop = placed->y - LevelDefinedTop;
    display->move(*level, movedLevelX, movedLevelY);
    display->key(main, "F3");
    std::this_thread::sleep_for(inputSettles);

    for (int signal : GetParam().sent) {
        meter->signal(signal);
        std::this_thread::sleep_for(GetParam().gap);
    }
    const std::optional<int> status = meter->waitForExit(signalledEnd);
    ASSERT_TRUE(status) << "still running " << signalledEnd.count() << " s after the signal:\n"
                        << meter->log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "ended with " << describeStatus(*status) << ":\n"
        << meter->log();
    EXPECT_EQ(ReadSetting("Meter Mode", absent), bbcScale) << "the session's standard";
    EXPECT_EQ(ReadSetting("Level Left", absent), movedLevelX - frameLeft);
    EXPECT_EQ(ReadSetting("Level Top", absent), movedLevelY - frameTop);
    EXPECT_EQ(ReadSetting("first", absent), 1) << "stored last by the close handler";
}

INSTANTIATE_TEST_SUITE_P(, SignalledMeter,
                         testing::Values(SignalCase{"TERM", {SIGTERM}}, SignalCase{"INT", {SIGINT}},
                                         SignalCase{"HUP", {SIGHUP}},
                                         // a service manager ending a log-in session
                                         SignalCase{"TERMThenHUP", {SIGTERM, SIGHUP}},
                                         // Ctrl+C pressed twice
                                         SignalCase{"TwoINTs", {SIGINT, SIGINT}, 200ms},
                                         // the kernel's and the shell's on a closed terminal
                                         SignalCase{"TwoHUPs", {SIGHUP, SIGHUP}, 5ms}),
                         [](const testing::TestParamInfo<SignalCase> &info) {
                             return std::string(info.param.name);
                         });

using MeterSignals = MeterDesktop;

TEST_F(MeterSignals, BrundleEndsAsByItsCloseButton)
{
    StartDesktop();
    auto brundle = StartBrundle("brundle");
    ASSERT_TRUE(display->waitForWindow(BrundleTitle, 60s));
    brundle->signal(SIGTERM);
    const std::optional<int> status = brundle->waitForExit(signalledEnd);
    ASSERT_TRUE(status) << "still running after the signal:\n" << brundle->log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "ended with " << describeStatus(*status);
}

} // namespace

} // namespace signalCloseTest
