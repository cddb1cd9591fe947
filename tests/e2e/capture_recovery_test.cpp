// Capture that stalls for a while is not a device that went away: a meter stopped for 30 s (a
// debugger, a suspended laptop, whose sound server wakes a moment after it) and a sound server
// stopped for 10 s both record on by themselves once they run again, with no message; and the
// meter still ends at its exit button. A device that
// is really gone is reported (sound_server_loss_test, slow_link_test).

#include "tests/e2e/meter_desktop.h"
#include "tests/platform/win/winmm/recording.h"

#include "meter/Settings.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Its own namespace keeps its file-local names apart in a unity build.
namespace captureRecoveryTest {
namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t absent = -99;
// How long the pause lasts: the meter (or the recording process) stopped, or the sound server.
constexpr auto meterStop = 30s;
constexpr auto soundServerStop = 10s;
// How long a recording runs before the pause, so that buffers have come back before it.
constexpr auto beforeStop = 5s;
// Longer than a running device may stay silent before the driver looks whether it is gone.
constexpr auto afterResume = 8s;
constexpr auto exitTime = 30s;
// As after a suspended laptop wakes up, the sound server runs again only a moment after the
// meter, so that the meter's first reads after the stop find nothing new.
constexpr auto soundServerLag = 4s;
constexpr DWORD bufferBytes = 8192;

// The process id of the session's sound server, from the ids that scripts/audio-session records.
pid_t soundServerOf(const std::filesystem::path &Session)
{
    std::ifstream pids(Session / "pids");
    pid_t pid = 0;
    while (pids >> pid) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "pipewire")
            return pid;
    }
    return 0;
}

// Every thread's stack of a process that hangs, for the failure message.
std::string stacksOf(int Pid)
{
    const CommandResult stacks = runCommand(
        {"gdb", "-p", std::to_string(Pid), "-batch", "-ex", "thread apply all bt"}, {}, 120s);
    return stacks.output + stacks.errors;
}

class CaptureRecovery : public MeterDesktop
{
protected:
    // Starts the meter on the session's three sinks, capturing; gives the main window.
    std::string StartCapturing()
    {
        StartDesktop();
        if (IsSkipped())
            return "";
        meter = StartMeter("meter");
        const std::string main = WaitForStartUp();
        const auto dialog = display->waitForWindow(SoundTitle, 10s);
        EXPECT_TRUE(dialog);
        if (!dialog)
            return main;
        ChooseDevices(*dialog, SinkDevices);
        ClickOk(*dialog);
        // Sound has flowed before the pause: a device that never delivered may wait longer.
        EXPECT_TRUE(WaitForRecordingStreams(3, 20s)) << "the three inputs record";
        EXPECT_EQ(ReadSetting("first", absent), 1) << "the OK stored the choice";
        return main;
    }

    // After the pause the meter records on as before: no message, the error handlers did not
    // take back the device choice, and the three streams are still there.
    void ExpectRecordingGoesOn()
    {
        // What is to be seen is that nothing fails in all that time: it is no wait for an event.
        std::this_thread::sleep_for(afterResume);
        ASSERT_TRUE(meter->running()) << "the meter ended; its output:\n" << meter->log();
        EXPECT_EQ(DismissMessageBoxes(), 0) << "no capture error is shown";
        EXPECT_EQ(ReadSetting("first", absent), 1) << "no input's error handler ran";
        EXPECT_EQ(session->captureStreams(), 3) << "the inputs still record";
    }

    // The exit button ends the meter through its close handler, which leaves "first" 1.
    void ExpectExitEndsTheMeter(const std::string &Main)
    {
        ClickExit(Main);
        const std::optional<int> status = meter->waitForExit(exitTime);
        if (!status) {
            ADD_FAILURE() << "the meter did not end within " << exitTime.count()
                          << " s of its exit button; its threads:\n"
                          << stacksOf(meter->pid()) << "\nits output:\n"
                          << meter->log();
            return;
        }
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "ended with " << describeStatus(*status) << "; its output:\n"
            << meter->log();
        EXPECT_EQ(ReadSetting("first", absent), 1) << "the close handler ran";
    }

    std::unique_ptr<ChildProcess> meter;
};

TEST_F(CaptureRecovery, MeterStoppedForThirtySecondsRecordsOnAndEndsOnExit)
{
    const std::string main = StartCapturing();
    if (IsSkipped() || HasFailure())
        return;

    const pid_t server = soundServerOf(work.path() / "session");
    ASSERT_GT(server, 0) << "no sound server runs";

    // The pause and the lag are the scenario's own durations, not waits for something to show.
    meter->signal(SIGSTOP);
    std::this_thread::sleep_for(meterStop);
    ::kill(server, SIGSTOP);
    meter->signal(SIGCONT);
    std::this_thread::sleep_for(soundServerLag);
    ::kill(server, SIGCONT);

    ExpectRecordingGoesOn();
    ExpectExitEndsTheMeter(main);
}

TEST_F(CaptureRecovery, SoundServerStoppedForTenSecondsRecordsOnAndEndsOnExit)
{
    const std::string main = StartCapturing();
    if (IsSkipped() || HasFailure())
        return;
    const pid_t server = soundServerOf(work.path() / "session");
    ASSERT_GT(server, 0) << "no sound server runs";

    // The pause is the scenario's own duration, not a wait for something to show.
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    std::this_thread::sleep_for(soundServerStop);
    ASSERT_EQ(::kill(server, SIGCONT), 0);

    ExpectRecordingGoesOn();
    ExpectExitEndsTheMeter(main);
}

// The same through the wave-in API alone: every buffer that comes back is full and queued again,
// before the pause and after it, and the device never fails.
class ApiCaptureRecovery : public testing::Test
{
protected:
    void SetUp() override
    {
        session = std::make_unique<AudioSession>(work.path() / "session");
        if (!session->unavailable().empty())
            GTEST_SKIP() << "no private audio session: " << session->unavailable();
        for (const auto &[name, value] : session->clientEnvironment(work.path()))
            ::setenv(name.c_str(), value.c_str(), 1);
        const std::filesystem::path asoundrc =
            repositoryRoot() / "tests/platform/win/winmm/asoundrc";
        ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + asoundrc.string()).c_str(), 1);
    }

    TempFolder work{"tarvolin-e2e-recovery"};
    std::unique_ptr<AudioSession> session;
};

// Records from the front sink until Until, handing each buffer back to the driver as it returns;
// reports a full buffer with 'B' and a failure with 'F' (and ends) on Report.
void recordInto(int Report, Clock::time_point Until)
{
    using namespace winmmtest;
    auto say = [Report](char what) { return ::write(Report, &what, 1) == 1; };
    const int device = deviceNamed(SinkDevices[0]);
    Recording recording(static_cast<UINT>(std::max(device, 0)), 48000, 2, bufferBytes);
    if (device < 0 || recording.opened != MMSYSERR_NOERROR ||
        waveInStart(recording.hwi) != MMSYSERR_NOERROR) {
        say('F');
        return;
    }
    std::size_t handled = 0;
    while (Clock::now() < Until) {
        std::vector<WAVEHDR *> returned;
        {
            std::unique_lock lock(recording.log->mutex);
            recording.log->changed.wait_for(lock, 100ms,
                                            [&] { return recording.log->data.size() > handled; });
            returned.assign(recording.log->data.begin() + static_cast<long>(handled),
                            recording.log->data.end());
            handled = recording.log->data.size();
        }
        for (WAVEHDR *header : returned) {
            if (header->dwBytesRecorded != bufferBytes ||
                waveInAddBuffer(recording.hwi, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
                say('F');
                return;
            }
            say('B');
        }
    }
}

// What a recording reported so far: full buffers, and whether it failed.
struct Progress
{
    int buffers = 0;
    bool failed = false;
};

Progress readProgress(int Report, Progress Sofar)
{
    char what;
    while (::read(Report, &what, 1) == 1) {
        if (what == 'B')
            ++Sofar.buffers;
        else
            Sofar.failed = true;
    }
    return Sofar;
}

TEST_F(ApiCaptureRecovery, RecordingGoesOnAfterTheProcessWasStoppedForThirtySeconds)
{
    const pid_t server = soundServerOf(work.path() / "session");
    ASSERT_GT(server, 0) << "no sound server runs";
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const Clock::time_point until = Clock::now() + beforeStop + meterStop + 2 * afterResume;
    const pid_t recorder = ::fork();
    ASSERT_GE(recorder, 0);
    if (recorder == 0) {
        ::close(report[0]);
        recordInto(report[1], until);
        ::_exit(0);
    }
    ::close(report[1]);
    ::fcntl(report[0], F_SETFL, O_NONBLOCK);

    // The recording's phases last as long as the scenario says; none waits for an event.
    std::this_thread::sleep_for(beforeStop);
    Progress before = readProgress(report[0], {});
    ::kill(recorder, SIGSTOP);
    std::this_thread::sleep_for(meterStop);
    ::kill(server, SIGSTOP);
    ::kill(recorder, SIGCONT);
    std::this_thread::sleep_for(soundServerLag);
    ::kill(server, SIGCONT);
    std::this_thread::sleep_for(afterResume);
    Progress after = readProgress(report[0], before);

    ::kill(recorder, SIGKILL);
    ::waitpid(recorder, nullptr, 0);
    ::close(report[0]);
    EXPECT_GT(before.buffers, 0) << "the device recorded before the stop";
    EXPECT_FALSE(after.failed) << "the device failed";
    // A buffer holds about 43 ms: seconds of recording come back after the stop.
    EXPECT_GT(after.buffers - before.buffers, 20) << "recording went on after the stop";
}

TEST_F(ApiCaptureRecovery, RecordingGoesOnAfterTheSoundServerWasStoppedForTenSeconds)
{
    const pid_t server = soundServerOf(work.path() / "session");
    ASSERT_GT(server, 0) << "no sound server runs";
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    ::fcntl(report[0], F_SETFL, O_NONBLOCK);
    const Clock::time_point until = Clock::now() + beforeStop + soundServerStop + afterResume;
    std::thread recorder([&] { recordInto(report[1], until); });

    // The recording's phases last as long as the scenario says; none waits for an event.
    std::this_thread::sleep_for(beforeStop);
    Progress before = readProgress(report[0], {});
    ::kill(server, SIGSTOP);
    std::this_thread::sleep_for(soundServerStop);
    ::kill(server, SIGCONT);
    recorder.join();
    Progress after = readProgress(report[0], before);
    ::close(report[0]);
    ::close(report[1]);

    EXPECT_GT(before.buffers, 0) << "the device recorded before the stop";
    EXPECT_FALSE(after.failed) << "the device failed";
    EXPECT_GT(after.buffers - before.buffers, 20) << "recording went on after the stop";
}

} // namespace

} // namespace captureRecoveryTest
