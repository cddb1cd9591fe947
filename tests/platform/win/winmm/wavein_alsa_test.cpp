#include "platform/win/winmm/wavein.h"

#include "tests/platform/win/winmm/recording.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace winmmtest;
namespace fs = std::filesystem;

// Per-channel peaks of a 16-bit stereo WAV with the plain 44-byte header that
// scripts/audio-session writes.
std::array<double, 2> filePeaks(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::array<double, 2> peaks{0, 0};
    if (bytes.size() < 44 || std::string(bytes.data() + 36, 4) != "data") {
        ADD_FAILURE() << path << " is not the WAV file the session writes";
        return peaks;
    }
    const auto *samples = reinterpret_cast<const std::int16_t *>(bytes.data() + 44);
    std::size_t count = (bytes.size() - 44) / 2;
    for (std::size_t i = 0; i < count; ++i) {
        peaks[i % 2] = std::max(peaks[i % 2], std::abs(static_cast<double>(samples[i])));
    }
    return peaks;
}

struct SinkCase
{
    const char *pcm;
    const char *file;
};

// Through ALSA from a real sound server: the private PipeWire session of scripts/audio-session
// plays a known file into each of three sinks; the asoundrc beside this test names a capture PCM
// on each sink's monitor. Every one of them must show up as a wave-in device and record its
// file's peaks.
TEST(AlsaCapture, EachSinkMonitorDeliversItsFilesPeaks)
{
    const char *session = std::getenv("TARVOLIN_AUDIO_SESSION");
    if (!session || !*session) {
        GTEST_SKIP() << "no private audio session: TARVOLIN_AUDIO_SESSION is not set "
                        "(scripts/test starts one with scripts/audio-session)";
    }
    const fs::path sessionDir(session);
    if (!fs::exists(sessionDir / "runtime" / "pipewire-0")) {
        GTEST_SKIP() << "the audio session in " << sessionDir << " is not running";
    }
    const fs::path asoundrc = fs::path(__FILE__).parent_path() / "asoundrc";
    ASSERT_TRUE(fs::exists(asoundrc)) << asoundrc;
    ::setenv("PIPEWIRE_RUNTIME_DIR", (sessionDir / "runtime").c_str(), 1);
    ::setenv("PIPEWIRE_PROPS", "{ stream.capture.sink = true }", 1);
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + asoundrc.string()).c_str(), 1);

    const std::array sinks{SinkCase{"tarvolin_front", "front.wav"},
                           SinkCase{"tarvolin_centre", "centre.wav"},
                           SinkCase{"tarvolin_surround", "surround.wav"}};
    constexpr DWORD rate = 48000;
    constexpr DWORD bufferBytes = 8192;
    // About four seconds: on a loaded machine the session may take a second or more to link a
    // new capture stream to its sink's monitor, and the silence before that must not hide the
    // peaks.
    constexpr std::size_t buffers = 96;
    for (const SinkCase &sink : sinks) {
        SCOPED_TRACE(sink.pcm);
        int device = deviceNamed(sink.pcm);
        ASSERT_GE(device, 0) << "ALSA does not list " << sink.pcm;
        WAVEINCAPSA caps{};
        ASSERT_EQ(waveInGetDevCapsA(static_cast<UINT>(device), &caps, sizeof caps),
                  MMSYSERR_NOERROR);
        EXPECT_TRUE(caps.dwFormats & WAVE_FORMAT_48S16);

        Recording recording(static_cast<UINT>(device), rate, buffers, bufferBytes);
        ASSERT_EQ(recording.opened, MMSYSERR_NOERROR) << multimediaErrorName(recording.opened);
        ASSERT_EQ(waveInStart(recording.hwi), MMSYSERR_NOERROR);
        ASSERT_TRUE(recording.log->waitForData(buffers, 20s));

        std::array<double, 2> expected = filePeaks(sessionDir / sink.file);
        for (int side = 0; side < 2; ++side) {
            EXPECT_NEAR(peak(recording.channel(side)), expected[static_cast<std::size_t>(side)],
                        0.01 * expected[static_cast<std::size_t>(side)])
                << (side ? "right" : "left");
        }
    }
}

} // namespace
