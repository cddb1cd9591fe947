// Devices are stored by their position in the list. When the ALSA devices change between two runs
// (a card unplugged, an asoundrc entry gone), a stored position of an ALSA device must never name
// a test-signal device: the meter would then show the built-in programme as the live input.

#include "tests/platform/win/winmm/recording.h"
#include "tests/support/contained_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Its own namespace keeps its file-local names apart in a unity build.
namespace deviceOrderTest {
namespace {

using namespace winmmtest;
namespace fs = std::filesystem;

bool isTestSignal(const std::string &name)
{
    return name.rfind("Test Signal", 0) == 0;
}

// An asoundrc whose hinted capture PCMs are the given names, each recording silence.
fs::path writeAsoundrc(const fs::path &folder, const std::string &file,
                       const std::vector<std::string> &pcms)
{
    const fs::path path = folder / file;
    std::ofstream out(path);
    for (const std::string &pcm : pcms)
        out << "pcm." << pcm << " {\n    type null\n    hint {\n        show on\n"
            << "        description \"" << pcm << "\"\n    }\n}\n";
    return path;
}

// Runs body in a process of its own that sees the ALSA devices of asoundrc, as one run of the
// meter does.
ContainedOutcome inRun(const fs::path &asoundrc, const std::function<std::string()> &body)
{
    return RunContained([&] {
        ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + asoundrc.string()).c_str(), 1);
        return body();
    });
}

std::string deviceName(UINT id)
{
    WAVEINCAPSA caps{};
    return waveInGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname : "";
}

TEST(WaveInDeviceOrder, AStoredAlsaDeviceNeverOpensATestSignalDeviceAfterTheListShrinks)
{
    TempFolder folder("tarvolin-device-order");
    const fs::path before = writeAsoundrc(
        folder.path(), "before",
        {"order_card_a", "order_card_b", "order_card_c", "order_card_d", "order_card_e"});
    const fs::path after = writeAsoundrc(folder.path(), "after", {"order_card_e"});

    // The first run: the positions a user could have stored for the ALSA devices, and the
    // test-signal devices' positions.
    const ContainedOutcome first = inRun(before, [] {
        std::ostringstream stored;
        const UINT count = waveInGetNumDevs();
        for (UINT id = 0; id < count; ++id)
            stored << (isTestSignal(deviceName(id)) ? "T" : "A") << id << ' ';
        return stored.str();
    });
    ASSERT_TRUE(first.returned()) << first.describe();
    std::vector<UINT> alsaPositions;
    std::string testSignalPositions;
    {
        std::istringstream words(first.result);
        std::string word;
        while (words >> word) {
            if (word[0] == 'A')
                alsaPositions.push_back(static_cast<UINT>(std::stoul(word.substr(1))));
            else
                testSignalPositions += word + ' ';
        }
    }
    ASSERT_GE(alsaPositions.size(), 5u) << "the asoundrc's devices are listed: " << first.result;
    EXPECT_EQ(testSignalPositions, "T0 T1 T2 ") << "right after the mapper";

    // The second run, four ALSA devices fewer: each stored ALSA position names an ALSA device or
    // none (an open then fails, whatever the reason), and opens no test-signal device; the
    // test-signal devices stay where they were.
    const ContainedOutcome second = inRun(after, [&] {
        std::ostringstream faults;
        for (int pair = 0; pair < 3; ++pair)
            if (!isTestSignal(deviceName(static_cast<UINT>(pair))))
                faults << "position " << pair << " is no longer a test-signal device; ";
        for (UINT id : alsaPositions) {
            const std::string name = deviceName(id);
            if (isTestSignal(name))
                faults << "stored ALSA position " << id << " names " << name << "; ";
            const WAVEFORMATEX format = pcmFormat(48000);
            HWAVEIN hwi = nullptr;
            const MMRESULT opened = waveInOpen(&hwi, id, &format, 0, 0, CALLBACK_NULL);
            if (opened == MMSYSERR_NOERROR) {
                UINT openedId = 0;
                waveInGetID(hwi, &openedId);
                if (isTestSignal(deviceName(openedId)))
                    faults << "stored ALSA position " << id << " opened " << name << "; ";
                waveInClose(hwi);
            }
        }
        return faults.str();
    });
    ASSERT_TRUE(second.returned()) << second.describe();
    EXPECT_EQ(second.result, "");
}

} // namespace

} // namespace deviceOrderTest
