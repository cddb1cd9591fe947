// One meter per settings store, however it is started: a start from a desktop session, which has a
// runtime folder, and one from ssh, su or cron, which has none or one that is not the user's own,
// find the same lock, and the second is refused. scripts/run gives a start without a usable runtime
// folder one of its own, so that Qt has nothing to warn about.

#include "tests/e2e/meter_desktop.h"

#include <ostream>
#include <string>

namespace single_instance_test {

using namespace e2e;
using namespace std::chrono_literals;

// The runtime folder a start is given.
enum class Runtime
{
    session, // the test's private folder, as a desktop session gives it
    none,
    notPrivate, // a folder that is not the user's own private one, as su leaves it
};

struct MeterStart
{
    Runtime runtime;
    // Started as scripts/run starts it: the scripts' runtime rule applied first.
    bool throughTheScripts;
};

struct StartCase
{
    const char *name;
    MeterStart first;
    MeterStart second;
};

// The case's name alone in the test's name.
void PrintTo(const StartCase &Case, std::ostream *Out)
{
    *Out << Case.name;
}

class SecondStart : public MeterDesktop, public testing::WithParamInterface<StartCase>
{
protected:
    std::unique_ptr<ChildProcess> StartMeterWith(const MeterStart &How, const std::string &LogName)
    {
        std::string runtime;
        switch (How.runtime) {
        case Runtime::session:
            runtime = (work.path() / "runtime").string();
            break;
        case Runtime::none:
            break;
        case Runtime::notPrivate:
            runtime = "/proc";
            break;
        }
        Environment environment = DesktopEnvironment(work.path() / "home", runtime);
        std::vector<std::string> arguments = {TARVOLIN_PROGRAM};
        if (How.throughTheScripts)
            arguments = {"bash",
                         "-c",
                         "source \"$1/scripts/common.sh\"; runtime_environment; exec \"$2\"",
                         "bash",
                         repositoryRoot().string(),
                         TARVOLIN_PROGRAM};
        auto program = std::make_unique<ChildProcess>(arguments, environment,
                                                      work.path() / (LogName + ".log"));
        EXPECT_TRUE(program->started());
        return program;
    }

    // A start through the scripts leaves Qt nothing to say about the runtime folder.
    static void ExpectNoRuntimeWarning(const MeterStart &How, const ChildProcess &Program)
    {
        if (How.throughTheScripts) {
            EXPECT_EQ(Program.log().find("QStandardPaths"), std::string::npos) << Program.log();
        }
    }
};

TEST_P(SecondStart, IsRefusedWhileTheFirstRuns)
{
    StartDisplay();
    if (IsSkipped())
        return;

    auto first = StartMeterWith(GetParam().first, "first");
    const std::string main = WaitForStartUp();
    ASSERT_FALSE(main.empty()) << first->log();

    auto second = StartMeterWith(GetParam().second, "second");
    ExpectSecondStartRefused(*first, *second);
    if (HasFatalFailure())
        return;
    ExpectNoRuntimeWarning(GetParam().second, *second);

    ClickExit(main);
    ExpectNormalExit(*first);
    ExpectNoRuntimeWarning(GetParam().first, *first);
}

INSTANTIATE_TEST_SUITE_P(
    RuntimeFolders, SecondStart,
    testing::Values(StartCase{"sessionThenNone", {Runtime::session, false}, {Runtime::none, false}},
                    StartCase{"noneThenSession", {Runtime::none, false}, {Runtime::session, false}},
                    StartCase{"noneThroughTheScriptsThenSession",
                              {Runtime::none, true},
                              {Runtime::session, false}},
                    StartCase{"sessionThenNotPrivateThroughTheScripts",
                              {Runtime::session, false},
                              {Runtime::notPrivate, true}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace single_instance_test
