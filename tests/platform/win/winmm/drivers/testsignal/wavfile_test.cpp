// The test-signal file named by the driver's variable: whatever stands there, and whatever
// happens to it while it plays, the devices play it or refuse it with a text that says why.

#include "platform/win/winmm/drivers/testsignal/testsignal.h"
#include "platform/win/winmm/wavein.h"
#include "tests/platform/win/winmm/recording.h"
#include "tests/support/contained_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace winmmtest;

// The defaults describe 4800 frames of six-channel 16-bit PCM at 48 kHz.
struct WavShape
{
    DWORD rate = 48000;
    std::uint16_t channels = 6;
    std::uint32_t frames = 4800;
    // The size the data chunk claims; the true size when zero.
    std::uint32_t claimedDataBytes = 0;
};

// Writes a 44-byte RIFF/WAVE header with a 16-byte PCM fmt chunk, then the samples. With six
// channels a frame is 12 bytes, so 4800 frames make 57600 data bytes and a RIFF size of 57636.
void writeWav(const fs::path &path, const WavShape &shape)
{
    std::ofstream file(path, std::ios::binary);
    auto put32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char *>(&v), 2); };
    const std::uint16_t frameBytes = static_cast<std::uint16_t>(2 * shape.channels);
    const std::uint32_t dataBytes = shape.frames * frameBytes;
    file.write("RIFF", 4);
    put32(36 + dataBytes);
    file.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(shape.channels);
    put32(shape.rate);
    put32(shape.rate * frameBytes);
    put16(frameBytes);
    put16(16);
    file.write("data", 4);
    // Only the data chunk's size field takes the claimed value. The RIFF size and the bytes
    // actually written stay true.
    put32(shape.claimedDataBytes ? shape.claimedDataBytes : dataBytes);
    for (std::uint32_t i = 0; i < dataBytes / 2; ++i)
        put16(static_cast<std::uint16_t>(i * 97));
}

// Opens the front pair on the file, records a few buffers, does what may happen to the file
// while it plays, and records on; answers how it went.
std::string playFile(const std::string &path, const std::function<void()> &whilePlaying)
{
    ::setenv(winmm::testsignal::wavFileVariable, path.c_str(), 1);
    // The variable is set before this lookup and the open below, so the open reads the file path
    // set here.
    const int device = deviceNamed("Test Signal L/R");
    if (device < 0)
        return "no test-signal device";
    constexpr std::size_t buffers = 8;
    // Eight buffers of 4800 bytes each.
    Recording recording(static_cast<UINT>(device), 48000, buffers, 4 * 1200);
    if (recording.opened != MMSYSERR_NOERROR) {
        char text[MAXERRORLENGTH] = {};
        waveInGetErrorTextA(recording.opened, text, sizeof text);
        // A refusal becomes the code's name, a colon and its error text. The cases compare against
        // that form.
        return std::string(multimediaErrorName(recording.opened)) + ": " + text;
    }
    // Two filled buffers show that playback is under way before whilePlaying alters the file.
    if (waveInStart(recording.hwi) != MMSYSERR_NOERROR || !recording.log->waitForData(2))
        return "did not start";
    whilePlaying();
    // All eight buffers must then fill, so playback has to survive what whilePlaying did.
    if (!recording.log->waitForData(buffers))
        return "stopped playing";
    return "played";
}

TEST(TestSignalFile, DamagedOrHostileFilesArePlayedSafelyOrRefusedWithTheReason)
{
    TempFolder folder;
    const fs::path wav = folder.path() / "programme.wav";
    struct Case
    {
        const char *name;
        std::function<void()> setUp;
        std::function<void()> whilePlaying;
        std::string answer; // the start of the answer
    };
    const auto nothing = [] {};
    // Returns a setUp that writes the given shape. The shape is captured by value because the
    // argument is gone before setUp runs.
    const auto write = [&](WavShape shape) { return [&wav, shape] { writeWav(wav, shape); }; };
    // The reason the driver gives follows this prefix.
    const std::string refused = "MMSYSERR_NOTENABLED: The driver could not be enabled. ";
    const Case cases[] = {
        {"an intact file", write({}), nothing, "played"},
        {"a file cut to nothing while it plays", write({}), [&] { fs::resize_file(wav, 0); },
         "played"},
        {"a file rewritten while it plays", write({}),
         [&] { std::ofstream(wav, std::ios::binary) << "no longer a WAV file"; }, "played"},
        {"a data chunk claiming more than the file holds", write({.claimedDataBytes = ~0u}),
         nothing, "played"},
        {"a pipe", [&] { ::mkfifo(wav.c_str(), 0600); }, nothing,
         refused + "The test-signal file is not a regular file: " + wav.string()},
        {"a folder", [&] { fs::create_directory(wav); }, nothing,
         refused + "The test-signal file is not a regular file"},
        {"a missing file", nothing, nothing,
         refused + "The test-signal file cannot be opened (No such file or directory)"},
        {"a sample rate of 1 Hz", write({.rate = 1}), nothing,
         refused + "The test-signal file's sample rate of 1 Hz is outside 8000 to 192000 Hz"},
        {"a sample rate of 4294967295 Hz", write({.rate = 4294967295u}), nothing,
         refused +
             "The test-signal file's sample rate of 4294967295 Hz is outside 8000 to 192000 Hz"},
        {"a stereo file", write({.channels = 2}), nothing,
         refused + "The test-signal file is not a 6-channel 16-bit PCM WAV file"},
        {"garbage", [&] { std::ofstream(wav, std::ios::binary) << "RIFF....WAVEjunk"; }, nothing,
         refused + "The test-signal file is not a 6-channel 16-bit PCM WAV file"},
        {"a file larger than 256 MiB",
         [&] {
             writeWav(wav, {});
             // One byte past 256 MiB, so the header stays valid and only the size check can refuse
             // the file.
             fs::resize_file(wav, (std::uintmax_t{256} << 20) + 1);
         },
         nothing, refused + "The test-signal file is larger than 256 MiB"},
    };
    for (const Case &c : cases) {
        std::error_code ignored;
        // Errors are ignored because the path may be absent, or may be a file, a pipe or a folder
        // left by the previous case.
        fs::remove_all(wav, ignored);
        c.setUp();
        const ContainedOutcome outcome =
            RunContained([&] { return playFile(wav.string(), c.whilePlaying); });
        // A run that did not return is reported with describe(), and the loop moves on to the next
        // case.
        if (!outcome.returned()) {
            ADD_FAILURE() << c.name << ": " << outcome.describe();
            continue;
        }
        // Only the start of the answer is compared, so text after the expected reason does not
        // matter.
        EXPECT_EQ(outcome.result.substr(0, c.answer.size()), c.answer)
            << c.name << ": got \"" << outcome.result << "\"";
    }
}

// The text a refusal adds belongs to that open: the next open, and other codes, give the plain
// text of Windows.
TEST(TestSignalFile, TheReasonIsGivenOnlyForTheRefusedOpen)
{
    TempFolder folder;
    ::setenv(winmm::testsignal::wavFileVariable, (folder.path() / "missing.wav").c_str(), 1);
    const int device = deviceNamed("Test Signal L/R");
    ASSERT_GE(device, 0);
    WAVEFORMATEX format = pcmFormat(48000);
    HWAVEIN hwi = nullptr;
    EXPECT_MMRESULT(waveInOpen(&hwi, static_cast<UINT>(device), &format, 0, 0, CALLBACK_NULL),
                    MMSYSERR_NOTENABLED);
    char text[MAXERRORLENGTH] = {};
    ASSERT_EQ(waveInGetErrorTextA(MMSYSERR_NOTENABLED, text, sizeof text), MMSYSERR_NOERROR);
    // The text for the refused code names the file.
    EXPECT_NE(std::string(text).find("missing.wav"), std::string::npos) << text;
    ASSERT_EQ(waveInGetErrorTextA(MMSYSERR_NOMEM, text, sizeof text), MMSYSERR_NOERROR);
    EXPECT_EQ(std::string(text), multimediaErrorText(MMSYSERR_NOMEM));

    ::unsetenv(winmm::testsignal::wavFileVariable);
    EXPECT_MMRESULT(
        waveInOpen(nullptr, static_cast<UINT>(device), &format, 0, 0, WAVE_FORMAT_QUERY),
        MMSYSERR_NOERROR);
    ASSERT_EQ(waveInGetErrorTextA(MMSYSERR_NOTENABLED, text, sizeof text), MMSYSERR_NOERROR);
    EXPECT_EQ(std::string(text), "The driver could not be enabled.");
}

} // namespace
