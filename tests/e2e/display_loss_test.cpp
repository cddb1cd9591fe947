// The X server goes away under the running meter (a log-out that ends the display before the
// programs, the server killed): the meter stores the session's settings as its close does and
// ends with a failure status, never by a signal, whatever its capture threads are doing and
// whatever the user's rules for Qt's messages let through.

#include "tests/e2e/meter_desktop.h"

#include "meter/Settings.h"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sys/wait.h>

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
        for (const char *title : {LevelTitle, CorrelationTitle, ScopeTitle})
            ASSERT_TRUE(display->waitForWindow(title, windowTime)) << title << "\n" << meter->log();
        // The key reaches the meter through the display, which must not go before it has.
        ASSERT_TRUE(SelectMeterStandard(main, "F3")) << meter->log();

        ::kill(display->serverProcess(), SIGTERM);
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
