#include "tests/e2e/meter_desktop.h"

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace e2e {

namespace {

using namespace std::chrono_literals;

// Generous: the sanitizer build on a loaded machine starts slowly.
constexpr auto startUpTime = 90s;

// Places on the sound dialog (client coordinates): the three device lists and the OK button.
constexpr std::array<int, 3> deviceListY = {101, 187, 274};
constexpr int deviceListX = 150;
constexpr int okX = 195;
constexpr int okY = 433;
// The main window's exit button, left of the menu button at its top right.
constexpr int exitX = 1100;
constexpr int exitY = 12;
constexpr int largestMessageBoxCount = 10;

} // namespace

void MeterDesktop::StartDesktop(const std::array<std::filesystem::path, 3> *Files)
{
    StartDisplay();
    if (IsSkipped())
        return;
    session = std::make_unique<AudioSession>(work.path() / "session", Files);
    if (!session->unavailable().empty())
        GTEST_SKIP() << "no private audio session: " << session->unavailable();
    // The user's own ALSA configuration names the sinks' monitors as capture devices.
    std::filesystem::copy_file(repositoryRoot() / "tests/platform/win/winmm/asoundrc",
                               work.path() / "home" / ".asoundrc");
}

void MeterDesktop::StartDisplay()
{
    display = std::make_unique<VirtualDisplay>(work.path());
    if (!display->unavailable().empty())
        GTEST_SKIP() << "no virtual display: " << display->unavailable();
    std::filesystem::create_directories(work.path() / "home");
    std::filesystem::create_directories(work.path() / "runtime");
    ::chmod((work.path() / "runtime").c_str(), 0700);
}

std::unique_ptr<ChildProcess> MeterDesktop::Start(const char *Program, const std::string &LogName)
{
    // Without a session of the test's own the programs reach no sound server at all.
    Environment environment =
        session ? session->clientEnvironment(work.path() / "home")
                : Environment{{"HOME", (work.path() / "home").string()},
                              {"PIPEWIRE_RUNTIME_DIR", (work.path() / "no-sound-server").string()},
                              {"PIPEWIRE_REMOTE", ""},
                              {"PULSE_SERVER", ""},
                              {"ALSA_CONFIG_PATH", ""}};
    environment["DISPLAY"] = display->name();
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["WAYLAND_DISPLAY"] = "";
    environment["DBUS_SESSION_BUS_ADDRESS"] = "";
    environment["XDG_CONFIG_HOME"] = config.root().string();
    environment["XDG_RUNTIME_DIR"] = (work.path() / "runtime").string();
    auto program = std::make_unique<ChildProcess>(std::vector<std::string>{Program}, environment,
                                                  work.path() / (LogName + ".log"));
    EXPECT_TRUE(program->started()) << Program;
    return program;
}

std::unique_ptr<ChildProcess> MeterDesktop::StartMeter(const std::string &LogName)
{
    return Start(TARVOLIN_PROGRAM, LogName);
}

std::unique_ptr<ChildProcess> MeterDesktop::StartBrundle(const std::string &LogName)
{
    return Start(BRUNDLE_PROGRAM, LogName);
}

std::string MeterDesktop::WaitForStartUp()
{
    std::optional<std::string> main = display->waitForWindow(MainTitle, startUpTime);
    EXPECT_TRUE(main) << "the main window never showed";
    EXPECT_TRUE(display->waitForNoWindow(SplashTitle, startUpTime)) << "the splash stays";
    return main.value_or("");
}

void MeterDesktop::ChooseDevices(const std::string &Dialog,
                                 const std::array<const char *, 3> &Devices)
{
    for (std::size_t pair = 0; pair < Devices.size(); ++pair) {
        display->click(Dialog, deviceListX, deviceListY[pair]);
        display->key(Dialog, "ctrl+a");
        display->type(Devices[pair]);
    }
}

void MeterDesktop::ClickOk(const std::string &Dialog)
{
    display->click(Dialog, okX, okY);
}

void MeterDesktop::ClickExit(const std::string &Main)
{
    display->click(Main, exitX, exitY);
}

int MeterDesktop::DismissMessageBoxes()
{
    int count = 0;
    auto quietUntil = std::chrono::steady_clock::now() + 2s;
    while (count < largestMessageBoxCount && std::chrono::steady_clock::now() < quietUntil) {
        const std::vector<std::string> boxes = display->windows(MessageBoxTitle);
        if (boxes.empty()) {
            std::this_thread::sleep_for(50ms);
            continue;
        }
        // An error raised while a box waits shows its own box from that box's loop: the newest
        // box (the highest window id) holds the keyboard and is answered first.
        const std::string &box = *std::max_element(boxes.begin(), boxes.end(),
                                                   [](const std::string &a, const std::string &b) {
                                                       return std::stoul(a) < std::stoul(b);
                                                   });
        display->click(box, 1, 1);
        display->key(box, "Return");
        ++count;
        // The next box, when there is one, shows once this one has gone.
        std::this_thread::sleep_for(300ms);
        quietUntil = std::chrono::steady_clock::now() + 2s;
    }
    return count;
}

bool MeterDesktop::WaitForCaptureStreams(int Count, std::chrono::milliseconds Time)
{
    const auto end = std::chrono::steady_clock::now() + Time;
    do {
        if (session->captureStreams() == Count)
            return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

void MeterDesktop::ExpectNormalExit(ChildProcess &Program)
{
    const std::optional<int> status = Program.waitForExit(startUpTime);
    ASSERT_TRUE(status) << "the program did not end; its output:\n" << Program.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "ended with " << describeStatus(*status) << "; its output:\n"
        << Program.log();
}

} // namespace e2e
