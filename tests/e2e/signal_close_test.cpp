// A desktop's log-out, a closed terminal or a service stop sends the meter SIGTERM, SIGHUP or
// SIGINT, often two at once: it closes its main window as the user's exit does, so the settings
// of the session are stored, and ends within seconds. Brundle ends as by its Close button.

#include "tests/e2e/meter_desktop.h"
#include "tests/e2e/polling.h"

#include "meter/Settings.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sys/wait.h>
#include <vector>

// Its own namespace keeps its file-local names apart in a unity build.
namespace signalCloseTest {

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr std::int32_t absent = -99;
// Bounds a close that never ends. On a quiet machine the close takes under a second; with every
// processor busy the sanitizer build's close and end took up to 10 s, and how fast it is belongs
// to a benchmark, not to this test.
constexpr auto signalledEnd = 30s;
constexpr auto signalTakenTime = 10s;
// Where the user drags the level window (its client area), clear of the other windows, so that
// the name of its meter standard shows.
constexpr int movedLevelX = 600;
constexpr int movedLevelY = 100;
// F3 selects the "BBC Scale" meter standard, stored as "Meter Mode" 2; the definition's is 1.
constexpr std::int32_t bbcScale = 2;

struct SignalCase
{
    const char *name;
    // Sent one after the other, as a terminal, a session manager or a user sends them, each as
    // soon as the meter has taken the one before: it then comes after the first has asked for
    // the close and before the meter has ended, and it is a signal of its own (one sent while
    // another of its kind is still pending merges with it).
    std::vector<int> sent;
};

void PrintTo(const SignalCase &Case, std::ostream *Out)
{
    *Out << Case.name;
}

// Whether a process still runs (it is no zombie), and the signals sent to it that none of its
// threads has taken yet, as /proc shows them.
struct SignalState
{
    bool running = false;
    std::uint64_t pending = 0;
};

SignalState signalStateOf(int Pid)
{
    SignalState state;
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        const std::string name = line.substr(0, line.find(':') + 1);
        const std::string value = line.substr(name.size());
        if (name == "State:")
            state.running = value.find_first_not_of(" \t") != std::string::npos &&
                            value[value.find_first_not_of(" \t")] != 'Z';
        else if (name == "ShdPnd:" || name == "SigPnd:")
            state.pending |= std::stoull(value, nullptr, 16);
    }
    return state;
}

// Waits until the running process has taken Signal: no longer pending, while it still runs.
// Empty then, else why not.
std::string takenWhileRunning(int Pid, int Signal)
{
    const std::uint64_t bit = std::uint64_t{1} << (Signal - 1);
    std::string why = "still pending after " + std::to_string(signalTakenTime.count()) + " s";
    // Looked at every millisecond: the next signal follows as soon as this one is taken.
    waitUntil(
        [&] {
            const SignalState state = signalStateOf(Pid);
            if (!state.running)
                why = "the meter had ended before it took it";
            else if ((state.pending & bit) == 0)
                why.clear();
            else
                return false;
            return true;
        },
        signalTakenTime, 1ms);
    return why;
}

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
    // The key reaches the meter through the display after the move, and the signals do not:
    // once the key shows, neither can overtake them.
    ASSERT_TRUE(SelectMeterStandard(main, "F3"));

    const std::vector<int> &sent = GetParam().sent;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        meter->signal(sent[i]);
        const std::string taken = takenWhileRunning(meter->pid(), sent[i]);
        ASSERT_EQ(taken, "") << "signal " << i + 1 << ", SIG" << sigabbrev_np(sent[i]) << ":\n"
                             << meter->log();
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
                                         // Ctrl+C pressed again while the meter closes
                                         SignalCase{"TwoINTs", {SIGINT, SIGINT}},
                                         // the kernel's and the shell's on a closed terminal
                                         SignalCase{"TwoHUPs", {SIGHUP, SIGHUP}}),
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
