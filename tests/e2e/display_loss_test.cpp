// The X server goes away under the running meter (a log-out that ends the display before the
// programs, the server killed): the meter stores the session's settings as its close does and
// ends with a failure status, never by a signal, whatever its capture threads are doing and
// whatever the user's rules for Qt's messages let through.

#include "tests/e2e/meter_desktop.h"

#include "meter/Settings.h"

#include <QImage>
#include <QRect>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <sys/wait.h>
#include <thread>

// Its own namespace keeps its file-local names apart in a unity build.
namespace displayLossTest {

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t absent = -99;
// F3 selects the "BBC Scale" meter standard, stored as "Meter Mode" 2; the definition's is 1.
constexpr std::int32_t bbcScale = 2;
constexpr std::int32_t definedMeterMode = 1;
// The end came by chance in some runs and not in others: the loss is met again and again.
constexpr int rounds = 10;
constexpr auto windowTime = 30s;
constexpr auto endTime = 20s;
// How long the level window may take to show the standard F3 chose.
constexpr auto keyTime = 20s;

// The level window's label that names the meter standard (client coordinates), and its cream
// text on the window's dark ground: "DIN 45406" spans most of the label, "BBC" a third of it.
const QRect standardLabel(241, 17, 167, 16);
constexpr int creamGrey = 200;
constexpr int widestBbcText = 50;

// The X server's process, from the lock file it keeps for its display.
int serverProcess(const std::string &DisplayName)
{
    std::ifstream lock("/tmp/.X" + DisplayName.substr(1) + "-lock");
    int pid = 0;
    lock >> pid;
    return pid;
}

// How wide the label's text is on the screen; 0 while nothing is drawn.
int standardTextWidth(const QImage &Screen, const WindowGeometry &Level)
{
    const QRect label = standardLabel.translated(Level.x, Level.y) & Screen.rect();
    int left = label.right() + 1;
    int right = label.left() - 1;
    for (int y = label.top(); y <= label.bottom(); ++y) {
        for (int x = label.left(); x <= label.right(); ++x) {
            if (qGray(Screen.pixel(x, y)) >= creamGrey) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return std::max(0, right - left + 1);
}

// A variable of the environment the meter inherits, for one case.
class ScopedVariable
{
public:
    ScopedVariable(const char *Name, const char *Value) : name_(Name)
    {
        if (const char *old = std::getenv(Name))
            old_ = old;
        if (Value)
            ::setenv(Name, Value, 1);
    }
    ~ScopedVariable()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *name_;
    std::optional<std::string> old_;
};

struct LossCase
{
    const char *name;
    // Qt's logging rules in the meter's environment, or none.
    const char *loggingRules;
};

void PrintTo(const LossCase &Case, std::ostream *Out)
{
    *Out << Case.name;
}

class LostDisplay : public MeterDesktop, public testing::WithParamInterface<LossCase>
{
protected:
    // Waits until the level window shows the BBC standard's name, which F3 chose.
    void WaitForBbcStandard(const std::string &Level)
    {
        const auto geometry = display->geometry(Level);
        ASSERT_TRUE(geometry) << "the level window has no place";
        int width = 0;
        const auto end = Clock::now() + keyTime;
        do {
            const QImage screen = display->screen();
            ASSERT_FALSE(screen.isNull()) << "the display's frame buffer cannot be read";
            width = standardTextWidth(screen, *geometry);
            if (width > 0 && width <= widestBbcText)
                return;
            std::this_thread::sleep_for(50ms);
        } while (Clock::now() < end);
        FAIL() << "F3 did not take effect: the level window's standard is " << width
               << " pixels wide after " << keyTime.count() << " s (BBC is at most " << widestBbcText
               << ")";
    }
};

TEST_P(LostDisplay, TheMeterStoresItsSettingsAndEndsWithoutASignal)
{
    const ScopedVariable rules("QT_LOGGING_RULES", GetParam().loggingRules);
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
        std::optional<std::string> level;
        for (const char *title : {LevelTitle, CorrelationTitle, ScopeTitle}) {
            const auto window = display->waitForWindow(title, windowTime);
            ASSERT_TRUE(window) << title << "\n" << meter->log();
            if (title == LevelTitle)
                level = window;
        }
        display->key(main, "F3");
        // The key reaches the meter through the display, which must not go before it has.
        WaitForBbcStandard(*level);
        if (HasFailure())
            return;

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

INSTANTIATE_TEST_SUITE_P(
    Environments, LostDisplay,
    testing::Values(LossCase{"qtDefaults", nullptr},
                    // The user has switched Qt's warnings off: the display's loss is not said.
                    LossCase{"warningsOff", "*.warning=false"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

} // namespace displayLossTest
