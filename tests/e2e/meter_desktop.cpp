#include "tests/e2e/meter_desktop.h"

#include "tests/e2e/polling.h"
#include "tests/support/file_text.h"

#include <QColor>
#include <QRect>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>

namespace e2e {

namespace {

using namespace std::chrono_literals;

// Generous: the sanitizer build on a loaded machine starts slowly.
constexpr auto startUpTime = 90s;

// Places on the sound dialog (client coordinates): the three device lists and the OK button.
// Where Brundle's buttons lie clear of the meter's level and correlation windows.
constexpr int brundleLeft = 460;
constexpr int brundleTop = 751;
constexpr std::array<int, 3> deviceListY = {101, 187, 274};
constexpr int deviceListX = 150;
constexpr int okX = 195;
constexpr int okY = 433;
// The main window's exit button, left of the menu button at its top right.
constexpr int exitX = 1100;
constexpr int exitY = 12;
// More Returns than this, and the boxes keep coming.
constexpr int largestReturnCount = 20;
// How long the program may take to show what an input changed.
constexpr auto inputEffectTime = 30s;
// How long the program shows no new message box before none is taken to come.
constexpr auto boxQuietTime = 2s;
// Each look at the session's streams runs pw-cli.
constexpr auto streamPollTime = 100ms;
// The level window's label that names the meter standard (client coordinates), and its colour.
constexpr QRect meterStandardLabel(241, 17, 167, 20);
constexpr QRgb labelCream = qRgb(0xFF, 0xFB, 0xF0);
constexpr int creamTolerance = 48;
// Fewer of the label's pixels than this are no name drawn, nor a change of it.
constexpr int fewestNamePixels = 20;

bool nearCream(QRgb Pixel)
{
    return std::abs(qRed(Pixel) - qRed(labelCream)) <= creamTolerance &&
           std::abs(qGreen(Pixel) - qGreen(labelCream)) <= creamTolerance &&
           std::abs(qBlue(Pixel) - qBlue(labelCream)) <= creamTolerance;
}

// The pixels of the label's text.
int namePixels(const QImage &Name)
{
    int count = 0;
    for (int y = 0; y < Name.height(); ++y)
        for (int x = 0; x < Name.width(); ++x)
            count += nearCream(Name.pixel(x, y)) ? 1 : 0;
    return count;
}

// The pixels of the text that one picture of the label has and the other has not.
int changedNamePixels(const QImage &Before, const QImage &After)
{
    if (Before.size() != After.size())
        return Before.width() * Before.height();
    int count = 0;
    for (int y = 0; y < Before.height(); ++y)
        for (int x = 0; x < Before.width(); ++x)
            count += nearCream(Before.pixel(x, y)) != nearCream(After.pixel(x, y)) ? 1 : 0;
    return count;
}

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

Environment MeterDesktop::DesktopEnvironment(const std::filesystem::path &Home,
                                             const std::filesystem::path &Runtime) const
{
    // Without a session of the test's own the programs reach no sound server at all.
    Environment environment =
        session ? session->clientEnvironment(Home)
                : Environment{{"HOME", Home.string()},
                              {"PIPEWIRE_RUNTIME_DIR", (work.path() / "no-sound-server").string()},
                              {"PIPEWIRE_REMOTE", ""},
                              {"PULSE_SERVER", ""},
                              {"ALSA_CONFIG_PATH", ""}};
    environment["DISPLAY"] = display->name();
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["WAYLAND_DISPLAY"] = "";
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (work.path() / "no-bus").string();
    environment["XDG_CONFIG_HOME"] = config.root().string();
    environment["XDG_RUNTIME_DIR"] = Runtime.string();
    return environment;
}

std::unique_ptr<ChildProcess> MeterDesktop::Start(const char *Program, const std::string &LogName)
{
    const Environment environment =
        DesktopEnvironment(work.path() / "home", work.path() / "runtime");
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
    EXPECT_TRUE(main) << "the main window never showed; the display's windows:\n"
                      << display->describeWindows();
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
    std::set<std::string> answered;
    for (int presses = 0; presses < largestReturnCount; ++presses) {
        std::vector<std::string> boxes;
        if (!waitUntil(
                [&] {
                    boxes = display->windows(MessageBoxTitle);
                    return !boxes.empty();
                },
                boxQuietTime))
            break;
        // An error raised while a box waits shows its own box from that box's loop, and that
        // box holds the keyboard: the newest box (the highest window id) is answered first. The
        // focus tells nothing here: key() itself gives it to the box it answers, and a box
        // shown meanwhile may not have taken it yet.
        const std::string box = *std::max_element(boxes.begin(), boxes.end(),
                                                  [](const std::string &a, const std::string &b) {
                                                      return std::stoul(a) < std::stoul(b);
                                                  });
        display->key(box, "Return");
        answered.insert(box);
        // Return closes the box; when another box has shown from its loop meanwhile, that one
        // holds the keyboard and is answered first, and this one again after it.
        const bool closedOrCovered = waitUntil(
            [&] {
                const std::vector<std::string> shown = display->windows(MessageBoxTitle);
                return std::find(shown.begin(), shown.end(), box) == shown.end() ||
                       std::any_of(shown.begin(), shown.end(), [&](const std::string &other) {
                           return std::find(boxes.begin(), boxes.end(), other) == boxes.end();
                       });
            },
            inputEffectTime);
        EXPECT_TRUE(closedOrCovered) << "the message box " << box << " still shows "
                                     << inputEffectTime.count() << " s after its Return";
    }
    return static_cast<int>(answered.size());
}

QImage MeterDesktop::MeterStandardName(const std::string &Level)
{
    const std::optional<WindowGeometry> client = display->geometry(Level);
    if (!client)
        return {};
    const QImage screen = display->screen();
    if (screen.isNull())
        return {};
    return screen.copy(meterStandardLabel.translated(client->x, client->y));
}

bool MeterDesktop::SelectMeterStandard(const std::string &Window, const std::string &Key)
{
    const std::optional<std::string> level = display->waitForWindow(LevelTitle, inputEffectTime);
    if (!level) {
        ADD_FAILURE() << "no level window shows the meter standard that " << Key << " chooses";
        return false;
    }
    QImage before;
    if (!waitUntil(
            [&] { return namePixels(before = MeterStandardName(*level)) >= fewestNamePixels; },
            inputEffectTime)) {
        ADD_FAILURE() << "the level window showed no meter standard's name within "
                      << inputEffectTime.count() << " s";
        return false;
    }
    if (!display->key(Window, Key))
        return false;
    QImage shown;
    if (!waitUntil(
            [&] {
                shown = MeterStandardName(*level);
                return namePixels(shown) >= fewestNamePixels &&
                       changedNamePixels(before, shown) >= fewestNamePixels;
            },
            inputEffectTime)) {
        ADD_FAILURE() << "the level window's meter standard was the same "
                      << inputEffectTime.count() << " s after " << Key << " ("
                      << changedNamePixels(before, shown) << " of the name's pixels changed)";
        return false;
    }
    return true;
}

bool MeterDesktop::WaitForCaptureStreams(int Count, std::chrono::milliseconds Time)
{
    return waitUntil([&] { return session->captureStreams() == Count; }, Time, streamPollTime);
}

bool MeterDesktop::WaitForRecordingStreams(int Count, std::chrono::milliseconds Time)
{
    return waitUntil([&] { return session->recordingStreams() == Count; }, Time, streamPollTime);
}

void MeterDesktop::ExpectNormalExit(ChildProcess &Program)
{
    const std::optional<int> status = Program.waitForExit(startUpTime);
    ASSERT_TRUE(status) << "the program did not end; its output:\n" << Program.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "ended with " << describeStatus(*status) << "; its output:\n"
        << Program.log();
}

void MeterDesktop::ExpectSecondStartRefused(ChildProcess &First, ChildProcess &Second)
{
    const auto box = display->waitForWindow(RefusalTitle, startUpTime);
    ASSERT_TRUE(box) << "the second start shows no refusal; its output:\n" << Second.log();
    display->key(*box, "Return");
    const std::optional<int> status = Second.waitForExit(startUpTime);
    ASSERT_TRUE(status) << "the refused start does not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeStatus(*status);
    EXPECT_EQ(display->windows(MainTitle).size(), 1U) << "one main window, the first meter's";
    EXPECT_TRUE(First.running()) << "the running meter is not touched";
}

void MeterDesktop::ExpectBrundleToResetNothing(ChildProcess &Brundle)
{
    const std::string stored = fileText(config.storeFile());
    const auto window = display->waitForWindow(BrundleTitle, startUpTime);
    ASSERT_TRUE(window) << Brundle.log();
    // The meter's stay-on-top windows cover the middle of the screen, where Brundle opens, and
    // may be raised over it at any time: the user moves Brundle below them first.
    display->move(*window, brundleLeft, brundleTop);
    display->click(*window, BrundleResetX, BrundleResetY);
    const auto refusal = display->waitForWindow(BrundleRefusalTitle, 30s);
    ASSERT_TRUE(refusal) << "Brundle says why it resets nothing; its output:\n" << Brundle.log();
    EXPECT_TRUE(display->windows(BrundleDoneTitle).empty()) << "no success is reported";
    EXPECT_EQ(fileText(config.storeFile()), stored) << "the store byte for byte as it was";
    display->click(*refusal, 1, 1);
    display->key(*refusal, "Return");
    ASSERT_TRUE(display->waitForNoWindow(BrundleRefusalTitle, 10s));
    display->click(*window, BrundleCloseX, BrundleCloseY);
    ExpectNormalExit(Brundle);
}

} // namespace e2e
