// After a capture failure the meter shows the error in a modal box, which blocks the main window
// as on Windows. A click on the exit button raises the main window (the desktop raises what is
// clicked) and is swallowed by the box: the box must then come back in front, so that the user
// sees why the meter did not end, and once it is answered the exit button ends the meter through
// its close handler. Before, the box stayed hidden behind the full-screen main window and the
// meter seemed not to end at all.

#include "tests/e2e/meter_desktop.h"
#include "tests/e2e/polling.h"

#include "meter/Settings.h"

#include <algorithm>
#include <sstream>
#include <sys/wait.h>

// Its own namespace keeps its file-local names apart in a unity build.
namespace exitAfterCaptureFailureTest {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

using ExitAfterCaptureFailure = MeterDesktop;

constexpr std::int32_t absent = -99;
constexpr auto exitTime = 30s;
constexpr auto errorShownTime = 60s;
constexpr auto boxComeBackTime = 20s;
// Each look at the screen runs xdotool or xwininfo.
constexpr auto lookTime = 100ms;

// The top-level windows of the display, top-most first, as decimal ids (xdotool's form).
std::vector<std::string> stackingOrder(const VirtualDisplay &Display)
{
    const CommandResult tree =
        runCommand({"xwininfo", "-root", "-children"}, {{"DISPLAY", Display.name()}}, 20s);
    std::vector<std::string> order;
    std::istringstream lines(tree.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string id;
        if (words >> id && id.rfind("0x", 0) == 0)
            order.push_back(std::to_string(std::stoul(id, nullptr, 16)));
    }
    return order;
}

// Where a window lies in the stacking order; larger is lower.
std::size_t depthOf(const std::vector<std::string> &Order, const std::string &Window)
{
    return static_cast<std::size_t>(std::find(Order.begin(), Order.end(), Window) - Order.begin());
}

TEST_F(ExitAfterCaptureFailure, TheErrorBoxComesBackInFrontAndTheExitThenEndsTheMeter)
{
    if (!findProgram("xwininfo"))
        GTEST_SKIP() << "xwininfo is not installed (x11-utils): the stacking order is not seen";
    StartDesktop();
    auto meter = StartMeter("meter");
    const std::string main = WaitForStartUp();
    const auto dialog = display->waitForWindow(SoundTitle, 10s);
    ASSERT_TRUE(dialog);
    ChooseDevices(*dialog, SinkDevices);
    ClickOk(*dialog);
    ASSERT_TRUE(WaitForCaptureStreams(3, 20s));

    // The sound server goes away: the inputs fail and the first error shows.
    session->stop();
    ASSERT_TRUE(waitUntil([&] { return !display->windows(MessageBoxTitle).empty(); },
                          errorShownTime, lookTime))
        << "the capture error is shown; the meter's output:\n"
        << meter->log();

    // The click raises the main window over the boxes first.
    ClickExit(main);
    const auto boxInFront = [&] {
        const std::vector<std::string> order = stackingOrder(*display);
        std::size_t frontBox = order.size();
        for (const std::string &shown : display->windows(MessageBoxTitle))
            frontBox = std::min(frontBox, depthOf(order, shown));
        return frontBox < depthOf(order, main);
    };
    const bool cameBack = waitUntil(boxInFront, boxComeBackTime, lookTime);
    ASSERT_FALSE(display->windows(MessageBoxTitle).empty()) << "the box still waits for its answer";
    EXPECT_TRUE(cameBack) << "no box came back in front of the main window within "
                          << boxComeBackTime.count() << " s";
    EXPECT_TRUE(meter->running()) << "the box holds the exit until it is answered";

    DismissMessageBoxes();
    ClickExit(main);
    DismissMessageBoxes();
    const std::optional<int> status = meter->waitForExit(exitTime);
    ASSERT_TRUE(status) << "the meter did not end within " << exitTime.count()
                        << " s of its exit button; its output:\n"
                        << meter->log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "ended with " << describeStatus(*status) << "; its output:\n"
        << meter->log();
    EXPECT_EQ(ReadSetting("first", absent), 1) << "the close handler ran";
}

} // namespace

} // namespace exitAfterCaptureFailureTest
