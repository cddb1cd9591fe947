// The X server goes away under the running meter (a log-out that ends the display before the
// programs, the server killed): the meter stores the session's settings as its close does and
// ends with a failure status, never by a signal, whatever its capture threads are doing, whatever
// the user's rules for Qt's messages let through, and whenever its windows were first shown. A
// second start that shows its refusal box at that moment ends the same way.

#include "tests/e2e/meter_desktop.h"
#include "tests/e2e/polling.h"

#include "meter/Settings.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <ostream>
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
// A window the meter first shows this long after its start makes its drawing caches well after
// the start-up is over.
constexpr auto lateShowTime = 15s;
// The main window's menu button and, on the menu it drops, the level settings' item (client
// coordinates). The menu has no name of its own (the root window has none either): it is the
// nameless window that is not the whole screen.
constexpr int menuX = 1200;
constexpr int menuY = 10;
constexpr int levelItemX = 60;
constexpr int levelItemY = 73;
constexpr const char *nameless = "^$";
constexpr int screenWidth = 1280;
constexpr const char *LevelSettingsTitle = "^LEVEL SETTINGS";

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

// What is on the screen when the server ends.
enum class Scene
{
    // The meter's windows, shown at the start-up.
    startUp,
    // The level settings window besides, first shown well after the start-up.
    lateWindow,
    // A second start's refusal box besides, in whose loop the second start meets the loss.
    refusalBox,
};

struct LossCase
{
    const char *name;
    // Qt's logging rules in the meter's environment, or none.
    const char *loggingRules;
    // QT_FATAL_WARNINGS in the meter's environment, or none: a warning of Qt's ends the process
    // with a core dump.
    const char *fatalWarnings;
    bool windowManager;
    Scene scene;
};

void PrintTo(const LossCase &Case, std::ostream *Out)
{
    *Out << Case.name;
}

// What a program said of its end on the display's loss that it must not have: Qt's own warning
// (the loss was met after Qt had), or a sanitizer's report.
std::string unwantedReport(const std::string &Log)
{
    for (const char *said : {"X11 connection broke", "Sanitizer", "runtime error:"})
        if (Log.find(said) != std::string::npos)
            return said;
    return {};
}

class LostDisplay : public MeterDesktop, public testing::WithParamInterface<LossCase>
{
protected:
    // Drops the main window's menu and picks the level settings from it; the settings window's
    // id, or nothing with the test failed.
    std::optional<std::string> OpenLevelSettings(const std::string &Main, ChildProcess &Meter)
    {
        if (!display->click(Main, menuX, menuY))
            return std::nullopt;
        const auto menu = WaitForMenu();
        EXPECT_TRUE(menu) << "the menu does not show:\n" << display->describeWindows();
        if (!menu || !display->click(*menu, levelItemX, levelItemY))
            return std::nullopt;
        auto settings = display->waitForWindow(LevelSettingsTitle, windowTime);
        EXPECT_TRUE(settings) << "the level settings do not show:\n"
                              << display->describeWindows() << Meter.log();
        return settings;
    }

    // The menu once it has dropped; nothing when it does not within windowTime.
    std::optional<std::string> WaitForMenu()
    {
        std::optional<std::string> menu;
        waitUntil(
            [&] {
                for (const std::string &window : display->windows(nameless)) {
                    const auto place = display->geometry(window);
                    if (place && place->width < screenWidth) {
                        menu = window;
                        return true;
                    }
                }
                return false;
            },
            windowTime);
        return menu;
    }
};

// The program ended by itself with exit status 1, and said nothing it must not.
void ExpectEndedOverTheLoss(ChildProcess &Program, const char *What)
{
    const std::optional<int> status = Program.waitForExit(endTime);
    ASSERT_TRUE(status) << What << " still runs " << endTime.count()
                        << " s after the display went:\n"
                        << Program.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == EXIT_FAILURE)
        << What << " ended with " << describeStatus(*status) << ":\n"
        << Program.log();
    const std::string report = unwantedReport(Program.log());
    EXPECT_TRUE(report.empty()) << What << " said \"" << report << "\":\n" << Program.log();
}

TEST_P(LostDisplay, TheMeterStoresItsSettingsAndEndsWithoutASignal)
{
    const LossCase &param = GetParam();
    const ScopedVariable rules("QT_LOGGING_RULES", param.loggingRules);
    const ScopedVariable fatal("QT_FATAL_WARNINGS", param.fatalWarnings);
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
        const auto started = std::chrono::steady_clock::now();
        auto meter = StartMeter("meter-" + std::to_string(round));
        const std::string main = WaitForStartUp();
        for (const char *title : {LevelTitle, CorrelationTitle, ScopeTitle})
            ASSERT_TRUE(display->waitForWindow(title, windowTime)) << title << "\n" << meter->log();
        if (param.scene == Scene::lateWindow) {
            // The time since the start is what matters here, not an event to wait for.
            std::this_thread::sleep_until(started + lateShowTime);
            ASSERT_TRUE(OpenLevelSettings(main, *meter));
        }
        // The key reaches the meter through the display, which must not go before it has; it
        // also changes what the level settings show.
        ASSERT_TRUE(SelectMeterStandard(main, "F3")) << meter->log();
        // Only now: the level window's name is read where the display places the window, which
        // a window manager's frame shifts.
        if (param.windowManager) {
            const std::string missing = display->startWindowManager(work.path());
            if (!missing.empty())
                GTEST_SKIP() << "no window manager: " << missing;
        }
        std::unique_ptr<ChildProcess> second;
        if (param.scene == Scene::refusalBox) {
            second = StartMeter("second-" + std::to_string(round));
            ASSERT_TRUE(display->waitForWindow(RefusalTitle, windowTime))
                << "the second start shows no refusal:\n"
                << second->log();
        }

        // The server ends as at a log-out that ends it first; kill(0) would signal the test's
        // own process group.
        const int server = display->serverProcess();
        ASSERT_GT(server, 0) << "the display's server has no process";
        ::kill(server, SIGTERM);
        ExpectEndedOverTheLoss(*meter, "the meter");
        if (second)
            ExpectEndedOverTheLoss(*second, "the refused second start");
        EXPECT_EQ(ReadSetting("Meter Mode", absent), bbcScale) << "the session's standard";
        EXPECT_EQ(ReadSetting("first", absent), 1) << "stored last by the close";
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, LostDisplay,
    testing::Values(LossCase{"qtDefaults", nullptr, nullptr, false, Scene::startUp},
                    // The user has switched Qt's warnings off: the display's loss is not said.
                    LossCase{"warningsOff", "*.warning=false", nullptr, false, Scene::startUp},
                    // Every warning of Qt's aborts: the loss is met before Qt would say it, in
                    // the running meter and in the second start's box alike.
                    LossCase{"fatalWarnings", nullptr, "1", true, Scene::refusalBox},
                    LossCase{"lateWindow", nullptr, nullptr, false, Scene::lateWindow}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

} // namespace displayLossTest
