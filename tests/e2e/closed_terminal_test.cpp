// The meter started from an interactive shell in a terminal window, in the foreground, and the
// terminal window closed under it: the kernel hangs the terminal up and sends SIGHUP, and the
// shell sends its jobs SIGHUP too, microseconds later. The meter takes both as one request to
// close: the session's settings are stored and it ends normally.

#include "tests/e2e/meter_desktop.h"
#include "tests/e2e/polling.h"

#include "meter/Settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Its own namespace keeps its file-local names apart in a unity build.
namespace closedTerminalTest {

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr std::int32_t absent = -99;
// F3 selects the "BBC Scale" meter standard, stored as "Meter Mode" 2; the definition's is 1.
constexpr std::int32_t bbcScale = 2;
constexpr std::int32_t definedMeterMode = 1;
constexpr auto windowTime = 90s;
constexpr auto endTime = 10s;

// The parent of a process, from /proc; 0 when it is gone.
int parentOf(int Pid)
{
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // "pid (comm) state ppid ...": the name may hold spaces and brackets.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    return parent;
}

// The children of a process.
std::vector<int> childrenOf(int Pid)
{
    std::vector<int> children;
    if (DIR *proc = ::opendir("/proc")) {
        while (const dirent *entry = ::readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            if (pid > 0 && parentOf(pid) == Pid)
                children.push_back(pid);
        }
        ::closedir(proc);
    }
    return children;
}

// Takes the processes orphaned below this one (the meter, once its shell has gone), so that
// their end can be waited for; undone at the end.
class ChildSubreaper
{
public:
    ChildSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~ChildSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    ChildSubreaper(const ChildSubreaper &) = delete;
    ChildSubreaper &operator=(const ChildSubreaper &) = delete;
};

// An interactive bash on the slave side of a pseudo-terminal, as a terminal window runs it.
class TerminalShell
{
public:
    explicit TerminalShell(const Environment &Variables)
    {
        std::vector<std::string> strings;
        for (char **variable = environ; *variable != nullptr; ++variable) {
            const std::string entry(*variable);
            if (!Variables.count(entry.substr(0, entry.find('='))))
                strings.push_back(entry);
        }
        for (const auto &[name, value] : Variables)
            if (!value.empty())
                strings.push_back(name + "=" + value);
        std::vector<char *> environment;
        for (std::string &entry : strings)
            environment.push_back(entry.data());
        environment.push_back(nullptr);
        char bash[] = "/bin/bash";
        char noProfile[] = "--noprofile";
        char noRc[] = "--norc";
        char interactive[] = "-i";
        char *arguments[] = {bash, noProfile, noRc, interactive, nullptr};
        // Everything the child uses is made before the fork: the test process has threads.
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::execve(bash, arguments, environment.data());
            ::_exit(127);
        }
        if (master_ >= 0)
            ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    TerminalShell(const TerminalShell &) = delete;
    TerminalShell &operator=(const TerminalShell &) = delete;
    ~TerminalShell()
    {
        close();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0 && master_ >= 0; }
    int pid() const { return pid_; }
    void type(const std::string &Line) const
    {
        [[maybe_unused]] const ssize_t written = ::write(master_, Line.data(), Line.size());
        drain();
    }
    // Reads what the shell wrote, so that it never waits for the terminal.
    void drain() const
    {
        char buffer[4096];
        while (master_ >= 0 && ::read(master_, buffer, sizeof buffer) > 0) {
        }
    }
    // As a terminal window does when it is closed.
    void close()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int pid_ = -1;
};

using ClosedTerminal = MeterDesktop;

TEST_F(ClosedTerminal, TheMeterInTheForegroundStoresItsSettingsAndEndsNormally)
{
    StartDisplay();
    if (IsSkipped())
        return;
    // A restart that captures the test signal at once, as after a first run that chose it.
    WriteSetting("first", true);
    WriteSetting("In_12", 0);
    WriteSetting("In_34", 1);
    WriteSetting("In_56", 2);
    WriteSetting("Meter Mode", definedMeterMode);

    ChildSubreaper reaper;
    const std::filesystem::path log = work.path() / "meter.log";
    TerminalShell shell(DesktopEnvironment(work.path() / "home", work.path() / "runtime"));
    ASSERT_TRUE(shell.started()) << "no pseudo-terminal";
    shell.type(std::string("'") + TARVOLIN_PROGRAM + "' >'" + log.string() + "' 2>&1\n");

    std::optional<std::string> main;
    waitUntil(
        [&] {
            shell.drain();
            if (display->windows(MainTitle).size() == 1 && display->windows(SplashTitle).empty())
                main = display->windows(MainTitle).front();
            return main.has_value();
        },
        windowTime, 100ms);
    ASSERT_TRUE(main) << "the meter never showed its main window";
    ASSERT_TRUE(SelectMeterStandard(*main, "F3"));
    const std::vector<int> meters = childrenOf(shell.pid());
    ASSERT_EQ(meters.size(), 1u) << "the shell's foreground job";
    const int meter = meters.front();

    shell.close();
    std::optional<int> status;
    waitUntil(
        [&] {
            // The shell ends first; the meter is then an orphan of this process.
            ::waitpid(shell.pid(), nullptr, WNOHANG);
            int waited = 0;
            if (::waitpid(meter, &waited, WNOHANG) == meter)
                status = waited;
            return status.has_value();
        },
        endTime, 20ms);
    std::ifstream output(log);
    const std::string printed((std::istreambuf_iterator<char>(output)),
                              std::istreambuf_iterator<char>());
    ASSERT_TRUE(status) << "still running " << endTime.count() << " s after the terminal closed:\n"
                        << printed;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "ended with " << describeStatus(*status) << ":\n"
        << printed;
    EXPECT_EQ(ReadSetting("Meter Mode", absent), bbcScale) << "the session's standard";
    EXPECT_EQ(ReadSetting("first", absent), 1) << "stored last by the close handler";
}

} // namespace

} // namespace closedTerminalTest
