// The X server goes away under the running meter (a log-out that ends the display before the
// programs, the server killed): the meter stores the session's settings as its close does and
// ends with a failure status, never by a signal, whatever its capture threads are doing.

#include "tests/e2e/meter_desktop.h"

#include "meter/Settings.h"

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>

// Its own namespace keeps its file-local names apart in a unity build.
namespace displayLossTest {

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr std::int32_t absent = -99;
// F3 selects the "BBC Scale" meter standard, stored as "Meter Mode" 2; the definition's is 1.
constexpr std::int32_t bbcScale = 2;
constexpr std::int32_t definedMeterMode = 1;
// The end came by chance in some runs and not in others: the loss is met again and again.
constexpr int rounds = 10;
constexpr auto windowTime = 30s;
constexpr auto endTime = 20s;
// The key reaches the meter through the display, which must not go before it has.
constexpr auto inputSettles = 1s;

// The X server's process, from the lock file it keeps for its display.
int serverProcess(const std::string &DisplayName)
{
    std::ifstream lock("/tmp/.X" + DisplayName.substr(1) + "-lock");
    int pid = 0;
    lock >> pid;
    return pid;
}

using LostDisplay = MeterDesktop;

TEST_F(LostDisplay, TheMeterStoresItsSettingsAndEndsWithoutASignal)
{
    // A restart that captures the test signal at once, as after a first run that chose it.
    WriteSetting("first", true);
    WriteSetting("In_12", 0);
    WriteSetting("In_34", 1);
    WriteSetting("In_56", 2);
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StartDisplay();
        if (IsSkipped())
            return;
        WriteSetting("Meter Mode", definedMeterMode);
        auto meter = StartMeter("meter-" + std::to_string(round));
        const std::string main = WaitForStartUp();
        for (const char *title : {LevelTitle, CorrelationTitle, ScopeTitle})
            ASSERT_TRUE(display->waitForWindow(title, windowTime)) << title << "\n" << meter->log();
        display->key(main, "F3");
        std::this_thread::sleep_for(inputSettles);

        const int server = serverProcess(display->name());
        ASSERT_GT(server, 0) << "no lock file of " << display->name();
        ::kill(server, SIGTERM);
        const std::optional<int> status = meter->waitForExit(endTime);
        ASSERT_TRUE(status) << "still running " << endTime.count() << " s after the display went:\n"
                            << meter->log();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0)
            << "ended with " << describeStatus(*status) << ":\n"
            << meter->log();
        EXPECT_EQ(ReadSetting("Meter Mode", absent), bbcScale) << "the session's standard";
        EXPECT_EQ(ReadSetting("first", absent), 1) << "stored last by the close";
        if (HasFailure())
            return;
    }
}

} // namespace

} // namespace displayLossTest
