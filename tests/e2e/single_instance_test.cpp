// One meter per user, however it is started: two starts in the environment scripts/run gives,
// where the session has no usable runtime folder, find the same lock, and the second is refused.

#include "tests/e2e/meter_desktop.h"

#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"
#include "platform/win/winerror.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>

namespace single_instance_test {

using namespace e2e;
using namespace std::chrono_literals;

constexpr auto startUpTime = 90s;
// The box the refused start shows: the program's name is its title until the title is set.
constexpr const char *refusalTitle = "^tarvolin$";

struct RuntimeCase
{
    const char *name;
    // XDG_RUNTIME_DIR as the session gives it; empty for none.
    const char *runtimeFolder;
};

class SecondStartThroughTheScripts : public MeterDesktop,
                                     public testing::WithParamInterface<RuntimeCase>
{
protected:
    // Whether this user's meter runs already with the platform's own runtime folder, which
    // the test's meters take.
    static bool MeterOfThisUserRuns()
    {
        std::optional<std::string> previous;
        if (const char *value = std::getenv("XDG_RUNTIME_DIR"))
            previous = value;
        ::unsetenv("XDG_RUNTIME_DIR");
        HANDLE probe = CreateMutexA(nullptr, TRUE, "XYZ");
        const bool taken = GetLastError() == static_cast<DWORD>(ERROR_ALREADY_EXISTS);
        if (probe)
            CloseHandle(probe);
        if (previous)
            ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
        return taken;
    }

    // The meter started as scripts/run starts it: the scripts' runtime rule applied to the
    // session's variable, then the program.
    std::unique_ptr<ChildProcess> StartThroughTheScripts(const std::string &LogName)
    {
        const std::string script = "source \"$1/scripts/common.sh\"; runtime_environment; "
                                   "exec \"$2\"";
        Environment environment = {
            {"DISPLAY", display->name()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"WAYLAND_DISPLAY", ""},
            {"DBUS_SESSION_BUS_ADDRESS", ""},
            {"HOME", (work.path() / "home").string()},
            {"XDG_CONFIG_HOME", config.root().string()},
            {"XDG_RUNTIME_DIR", GetParam().runtimeFolder},
            {"PIPEWIRE_RUNTIME_DIR", (work.path() / "no-sound-server").string()},
            {"PIPEWIRE_REMOTE", ""},
            {"PULSE_SERVER", ""},
        };
        auto program = std::make_unique<ChildProcess>(
            std::vector<std::string>{"bash", "-c", script, "bash", repositoryRoot().string(),
                                     TARVOLIN_PROGRAM},
            environment, work.path() / (LogName + ".log"));
        EXPECT_TRUE(program->started());
        return program;
    }
};

TEST_P(SecondStartThroughTheScripts, IsRefusedWhileTheFirstRuns)
{
    StartDisplay();
    if (IsSkipped())
        return;
    if (MeterOfThisUserRuns())
        GTEST_SKIP() << "a meter of this user runs already without a runtime folder; its lock "
                        "is the one this test needs";

    auto first = StartThroughTheScripts("first");
    const std::string main = WaitForStartUp();
    ASSERT_FALSE(main.empty()) << first->log();

    auto second = StartThroughTheScripts("second");
    const auto box = display->waitForWindow(refusalTitle, startUpTime);
    ASSERT_TRUE(box) << "the second start shows no refusal; its output:\n" << second->log();
    display->key(*box, "Return");
    const std::optional<int> status = second->waitForExit(startUpTime);
    ASSERT_TRUE(status) << "the refused start does not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeStatus(*status);
    EXPECT_EQ(display->windows(MainTitle).size(), 1U) << "one main window, the first meter's";
    EXPECT_TRUE(first->running()) << "the running meter is not touched";

    ClickExit(main);
    ExpectNormalExit(*first);
}

INSTANTIATE_TEST_SUITE_P(RuntimeFolders, SecondStartThroughTheScripts,
                         testing::Values(RuntimeCase{"none", ""},
                                         RuntimeCase{"notPrivate", "/proc"},
                                         RuntimeCase{"missing", "/nonexistent/runtime"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace single_instance_test
