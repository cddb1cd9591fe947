// The whole meter's live cost: the program's windows, made as the program makes them, capture
// the three test-signal devices at 48 kHz with the stored devices of a run that had chosen them.
// Under Xvfb when it is installed (a real window system draws every window), else offscreen.
//
//   meter_live_bench [--seconds=N]        every window shown for N s (default 30), then every
//                                         window hidden for N s: CPU share of one core for the
//                                         whole process, refresh steps a second, resident size
//   meter_live_bench --soak=S [--every=E] the meter as it runs (its windows shown) for S s, a
//                                         line every E s (default 300), and the first and last
//                                         figures side by side
//   meter_live_bench --picture=FILE       the meter as it runs, 5 s after its start-up, its
//                                         stay-on-top windows raised: the virtual display's
//                                         whole screen as a PNG (needs Xvfb)
//
// The settings live in a temporary store; the program touches nothing of the user's.

#include "engine/MMWavIn.h"
#include "meter/MeterWindows.h"
#include "meter/Settings.h"
#include "meter/registration.h"
#include "meter/uCorre.h"
#include "meter/uInfo.h"
#include "meter/uLevel.h"
#include "meter/uMain.h"
#include "meter/uMenu.h"
#include "meter/uScope.h"
#include "meter/uSet_Level.h"
#include "meter/uSet_corre.h"
#include "meter/uSound.h"
#include "platform/classlib/application.h"
#include "platform/classlib/extctrls.h"
#include "platform/win/winmm/wavein.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The start-up is over once the device timer (2 s) has run the sound dialog's OK.
constexpr auto startUpTime = std::chrono::seconds(4);
// After windows are shown or hidden, before a measurement starts.
constexpr auto settleTime = std::chrono::seconds(2);

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

std::optional<std::string> programOnPath(const std::string &Name)
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + '/' + Name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// A virtual display of our own for the run, ended (by its process id) when the run ends.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        const auto xvfb = programOnPath("Xvfb");
        if (!xvfb)
            return;
        for (int number = 200 + ::getpid() % 300, tries = 0; tries < 8; ++number, ++tries) {
            if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
                continue;
            const std::string name = ':' + std::to_string(number);
            std::vector<std::string> arguments{*xvfb,          name,        "-screen", "0",
                                               "1280x1024x24", "-nolisten", "tcp"};
            std::vector<char *> argv;
            for (std::string &argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            pid_t pid = -1;
            const bool spawned =
                ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
            posix_spawn_file_actions_destroy(&actions);
            if (!spawned)
                return;
            // Ready once its socket is there; a server that lost the number ends at once.
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            for (int wait = 0; wait < 200; ++wait) {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid)
                    break;
                if (fs::exists(socket)) {
                    pid_ = pid;
                    name_ = name;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;
    ~VirtualDisplay()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    const std::string &name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tarvolin-live-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

std::int32_t deviceNamed(const std::string &Name)
{
    const auto count = static_cast<std::int32_t>(waveInGetNumDevs());
    for (std::int32_t id = 0; id < count; ++id) {
        std::string found;
        WaveInDeviceName(id, found);
        if (found == Name)
            return id;
    }
    return InvalidId;
}

// What a measurement starts from.
struct Mark
{
    Clock::time_point wall;
    double cpu = 0;
    std::array<long, 3> steps{};
};

struct Figures
{
    double cpuPercent = 0;
    std::array<double, 3> stepsPerSecond{};
    double residentMegabytes = 0;
};

std::array<long, 3> refreshSteps{};

Mark markNow()
{
    return {Clock::now(), processCpuSeconds(), refreshSteps};
}

Figures figuresSince(const Mark &From)
{
    const Mark now = markNow();
    const double wall = std::chrono::duration<double>(now.wall - From.wall).count();
    Figures figures;
    figures.cpuPercent = 100.0 * (now.cpu - From.cpu) / wall;
    for (std::size_t chain = 0; chain < 3; ++chain)
        figures.stepsPerSecond[chain] =
            static_cast<double>(now.steps[chain] - From.steps[chain]) / wall;
    figures.residentMegabytes = residentMegabytes();
    return figures;
}

void printFigures(const char *What, const Figures &F)
{
    std::printf(
        "%-24s cpu %6.2f %% of one core   refresh steps/s %6.0f %6.0f %6.0f   rss %6.1f MB\n", What,
        F.cpuPercent, F.stepsPerSecond[0], F.stepsPerSecond[1], F.stepsPerSecond[2],
        F.residentMegabytes);
    std::fflush(stdout);
}

std::vector<TForm *> everyWindow()
{
    return {Form1, fLevel, fCorre, fScope, fSound, fSet_corre, fSet_Level, fMenu, FrmInfo};
}

// Counts each connector's refresh steps, then calls the meter's own trigger handler.
void countRefreshSteps()
{
    const std::array<TMMConnector *, 3> connectors = {Form1->MMConnector1, Form1->mmConnector2,
                                                      Form1->MMConnector3};
    for (std::size_t chain = 0; chain < connectors.size(); ++chain) {
        TNotifyEvent meters = connectors[chain]->OnTrigger;
        connectors[chain]->OnTrigger = [chain, meters](TObject *Sender) {
            ++refreshSteps[chain];
            if (meters)
                meters(Sender);
        };
    }
}

long argumentValue(int argc, char **argv, const char *Name, long Default)
{
    const std::size_t length = std::strlen(Name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], Name, length) == 0 && argv[i][length] == '=')
            return std::strtol(argv[i] + length + 1, nullptr, 10);
    return Default;
}

} // namespace

int main(int argc, char **argv)
{
    const long seconds = argumentValue(argc, argv, "--seconds", 30);
    const long soak = argumentValue(argc, argv, "--soak", 0);
    const long every = argumentValue(argc, argv, "--every", 300);
    std::string picture;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--picture=", 10) == 0)
            picture = argv[i] + 10;

    std::optional<VirtualDisplay> display;
    if (!std::getenv("QT_QPA_PLATFORM")) {
        display.emplace();
        if (!display->name().empty()) {
            ::setenv("DISPLAY", display->name().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        } else {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
    }
    std::printf("window system: %s\n", std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") == 0
                                           ? "X (Xvfb)"
                                           : std::getenv("QT_QPA_PLATFORM"));
    TemporaryFolder config;
    TemporaryFolder runtime;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

    EnsureGuiApplication(argc, argv);
    RegisterMeterClasses();
    const std::array<const char *, 3> devices = {"Test Signal L/R", "Test Signal C/LFE",
                                                 "Test Signal LS/RS"};
    const std::array<const char *, 3> names = {"In_12", "In_34", "In_56"};
    for (std::size_t pair = 0; pair < devices.size(); ++pair) {
        const std::int32_t id = deviceNamed(devices[pair]);
        if (id == InvalidId) {
            std::fprintf(stderr, "no wave-in device %s\n", devices[pair]);
            return 1;
        }
        WriteSetting(names[pair], id);
    }
    WriteSetting("Samplerate", std::int32_t{1});
    WriteSetting("first", std::int32_t{1});

    // The program's start, window by window.
    FrmInfo = new TFrmInfo(Application);
    FrmInfo->Show();
    Application->Initialize();
    Application->SetTitle("Tarvolin 5.1");
    CreateMeterWindows(*Application);
    countRefreshSteps();

    // The run's course, stepped once a second from the loop.
    const auto started = Clock::now();
    Mark mark;
    std::optional<Figures> first;
    Figures last;
    int phase = 0;
    auto nextAt = started + startUpTime;
    TTimer course(nullptr);
    course.SetInterval(1000);
    course.SetOnTimer([&](TObject *) {
        if (Clock::now() < nextAt)
            return;
        auto after = [&](auto Time) { nextAt = Clock::now() + Time; };
        const std::chrono::seconds measured(soak > 0 ? every : seconds);
        if (!picture.empty()) {
            if (phase == 0) {
                phase = 1;
                after(std::chrono::seconds(4));
                return;
            }
            if (phase == 1) {
                // The stay-on-top windows over the main window, as a window manager keeps
                // them; the bare virtual display has none.
                for (TForm *window : {static_cast<TForm *>(fLevel), static_cast<TForm *>(fCorre),
                                      static_cast<TForm *>(fScope)})
                    window->Widget()->raise();
                phase = 2;
                after(std::chrono::seconds(1));
                return;
            }
            const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
            if (screen.isNull() || !screen.save(QString::fromStdString(picture), "PNG"))
                std::fprintf(stderr, "no picture of the screen written to %s\n", picture.c_str());
            else
                std::printf("picture of the screen: %s\n", picture.c_str());
            Form1->Close();
            return;
        }
        if (soak > 0) {
            if (phase == 0) {
                mark = markNow();
                phase = 1;
                after(measured);
                return;
            }
            const Figures figures = figuresSince(mark);
            char label[64];
            std::snprintf(label, sizeof label, "after %5.1f min",
                          std::chrono::duration<double>(Clock::now() - started).count() / 60);
            printFigures(label, figures);
            if (!first)
                first = figures;
            last = figures;
            mark = markNow();
            if (Clock::now() - started >= std::chrono::seconds(soak)) {
                printFigures("first interval", *first);
                printFigures("last interval", last);
                Form1->Close();
                return;
            }
            after(measured);
            return;
        }
        switch (phase++) {
        case 0:
            for (TForm *window : everyWindow())
                window->Show();
            after(settleTime);
            break;
        case 1:
            mark = markNow();
            after(measured);
            break;
        case 2:
            printFigures("every window shown", figuresSince(mark));
            for (TForm *window : everyWindow())
                window->Hide();
            after(settleTime);
            break;
        case 3:
            mark = markNow();
            after(measured);
            break;
        default:
            printFigures("every window hidden", figuresSince(mark));
            Form1->Close();
            break;
        }
    });
    course.SetEnabled(true);

    Application->Run();
    course.SetEnabled(false);
    DoneApplication();
    return 0;
}
