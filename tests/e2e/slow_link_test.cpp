// A capture device that the sound server's session manager links late (on a loaded machine it
// may not run for seconds) records once it is linked: the wait before its first frame is no
// failure. Once frames flowed, a device that stops delivering for a few seconds has failed, as
// when the sound server dies (sound_server_loss_test).

#include "tests/e2e/audio_session.h"
#include "tests/platform/win/winmm/recording.h"
#include "tests/support/temp_folder.h"

#include <thread>

// Its own namespace keeps its file-local names apart in a unity build.
namespace slowLinkTest {

namespace {

using namespace winmmtest;

constexpr DWORD bufferBytes = 8192;
// Longer than a running device may stay silent before it counts as failed.
constexpr auto linkDelay = 5s;

TEST(SlowLink, ADeviceLinkedSecondsAfterItsStartRecords)
{
    TempFolder work("tarvolin-e2e-link");
    e2e::AudioSession session(work.path() / "session");
    if (!session.unavailable().empty())
        GTEST_SKIP() << "no private audio session: " << session.unavailable();
    for (const auto &[name, value] : session.clientEnvironment(work.path()))
        ::setenv(name.c_str(), value.c_str(), 1);
    const std::filesystem::path asoundrc =
        e2e::repositoryRoot() / "tests/platform/win/winmm/asoundrc";
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + asoundrc.string()).c_str(), 1);

    const int device = deviceNamed(e2e::SinkDevices[0]);
    ASSERT_GE(device, 0) << e2e::SinkDevices[0] << " is not listed";
    Recording recording(static_cast<UINT>(device), 48000, 2, bufferBytes);
    ASSERT_EQ(recording.opened, MMSYSERR_NOERROR) << multimediaErrorName(recording.opened);

    ASSERT_TRUE(session.holdSessionManager(true)) << "no session manager runs";
    const MMRESULT started = waveInStart(recording.hwi);
    // The late link is the scenario itself: the device waits this long for it, on purpose.
    std::this_thread::sleep_for(linkDelay);
    session.holdSessionManager(false);
    ASSERT_EQ(started, MMSYSERR_NOERROR) << multimediaErrorName(started);

    ASSERT_TRUE(recording.log->waitForData(2, 20s));
    for (const WAVEHDR &header : recording.headers)
        EXPECT_EQ(header.dwBytesRecorded, bufferBytes)
            << "a failed device hands its buffers back empty";
    EXPECT_MMRESULT(waveInAddBuffer(recording.hwi, &recording.headers[0], sizeof(WAVEHDR)),
                    MMSYSERR_NOERROR);
}

} // namespace

} // namespace slowLinkTest
