#pragma once

// The meter and Brundle as programs on a virtual desktop, capturing from a private PipeWire
// session through ALSA, with a settings store, runtime folder and home of the test's own. The
// test works them as a user does: it sees windows by their titles and clicks and types.

#include "tests/e2e/audio_session.h"
#include "tests/e2e/desktop.h"
#include "tests/support/config_home.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <memory>

namespace e2e {

// Window titles, as patterns.
inline constexpr const char *MainTitle = "^VELMOR TARVOLIN 5\\.1";
inline constexpr const char *LevelTitle = "^SURROUND LEVELS";
inline constexpr const char *SoundTitle = "^SOUND DRIVER SETTINGS";
inline constexpr const char *SplashTitle = "^Programm Info";
inline constexpr const char *CorrelationTitle = "^CORRELATION$";
inline constexpr const char *ScopeTitle = "^SURROUND SCOPE";
inline constexpr const char *BrundleTitle = "^Resetting the Audio Driver";
// A second start's refusal comes before the application has a title: its box carries the
// program's name.
inline constexpr const char *RefusalTitle = "^tarvolin$";
// The application's message box carries the application's title alone.
inline constexpr const char *MessageBoxTitle = "^Tarvolin 5\\.1$";

// Brundle's refusal is a warning box; its success box carries its program's name, as no title is
// set.
inline constexpr const char *BrundleRefusalTitle = "^Warning$";
inline constexpr const char *BrundleDoneTitle = "^brundle$";
// Brundle's buttons, in its client area: "Reset Audio Settings" and "Close".
inline constexpr int BrundleResetX = 215;
inline constexpr int BrundleResetY = 188;
inline constexpr int BrundleCloseX = 213;
inline constexpr int BrundleCloseY = 236;

// The level window's place in its definition, before a stored one replaces it.
inline constexpr int LevelDefinedLeft = 533;
inline constexpr int LevelDefinedTop = 55;

class MeterDesktop : public testing::Test
{
protected:
    // Skips, saying why, where the display or the audio session cannot start; Files as for
    // AudioSession.
    void StartDesktop(const std::array<std::filesystem::path, 3> *Files = nullptr);
    // The display alone, without a sound server: the meter offers its test-signal devices.
    void StartDisplay();

    // What a program started on the test's display sees: the display, the settings store, Home
    // and Runtime, the session's sound server or none at all, and a session bus that does not
    // exist. Without any bus address the bus library would launch a bus of its own, forking the
    // program each time the sound library asks for one (every device query), which under load
    // made a dialog's OK take seconds.
    Environment DesktopEnvironment(const std::filesystem::path &Home,
                                   const std::filesystem::path &Runtime) const;
    std::unique_ptr<ChildProcess> StartMeter(const std::string &LogName);
    std::unique_ptr<ChildProcess> StartBrundle(const std::string &LogName);

    // Waits until the meter's start-up is over (the main window shows and the splash has
    // gone), and gives the main window.
    std::string WaitForStartUp();
    // Types the three devices into the sound dialog's lists, as a user chooses them.
    void ChooseDevices(const std::string &Dialog, const std::array<const char *, 3> &Devices);
    // The sound dialog's OK button.
    void ClickOk(const std::string &Dialog);
    // The main window's exit button.
    void ClickExit(const std::string &Main);
    // Dismisses every message box the meter shows, and says how many there were.
    int DismissMessageBoxes();
    // The level window's name of its meter standard ("DIN 45406", "BBC"), cut from the screen; the
    // top of the window must not be covered. A null image when it cannot be read.
    QImage MeterStandardName(const std::string &Level);
    // Presses Key (one of F1 to F8, choosing another standard than the one shown) in Window and
    // waits until the level window shows another meter standard's name: the key has then taken
    // effect, and so has every input the program got before it, such as a window's move. False,
    // with the test failed saying why, when it did not.
    bool SelectMeterStandard(const std::string &Window, const std::string &Key);
    // Waits until the session has Count capture streams.
    bool WaitForCaptureStreams(int Count, std::chrono::milliseconds Time);
    // Waits until Count capture streams record: sound flows to the meter.
    bool WaitForRecordingStreams(int Count, std::chrono::milliseconds Time);
    // Waits for the program to end and checks that it ended normally.
    void ExpectNormalExit(ChildProcess &Program);
    // Answers a second start's refusal as a user does, and checks that the second start then
    // ends normally while the first runs on untouched, with the one main window.
    void ExpectSecondStartRefused(ChildProcess &First, ChildProcess &Second);
    // Clicks the reset of Brundle, started while a meter runs on the store: nothing may be reset,
    // and a warning says why. Then answers the warning and closes Brundle, which must end
    // normally.
    void ExpectBrundleToResetNothing(ChildProcess &Brundle);

    ScopedConfigHome config;
    TempFolder work{"tarvolin-e2e"};
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<AudioSession> session;

private:
    std::unique_ptr<ChildProcess> Start(const char *Program, const std::string &LogName);
};

} // namespace e2e
