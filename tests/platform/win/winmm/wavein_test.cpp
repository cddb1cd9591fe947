/*
 * Exercises the wave-in API against the built-in test-signal devices. The tests cover error texts,
 * the device list and its capabilities, how open validates its arguments, calls on stale handles,
 * notifications through a function and through a window, and the recorded programme's levels and
 * phases. They also check real-time pacing on a single shared capture thread, recording in a
 * forked child, and playback of a WAV file named by an environment variable. Most tests open
 * devices through Recording, start them, wait on its CallbackLog, then read the channels back.
 */
#include "platform/win/winmm/wavein.h"

#include "platform/win/user32/message.h"
#include "platform/win/user32/window.h"
#include "platform/win/winmm/drivers/testsignal/programme.h"
#include "platform/win/winmm/drivers/testsignal/testsignal.h"
#include "tests/platform/win/winmm/recording.h"
#include "tests/support/contained_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace ts = winmm::testsignal;
using namespace winmmtest;

// The pair index must be 0, 1 or 2; the result is -1 when no device carries that name.
int testSignalDevice(int pair)
{
    static const std::array<const char *, 3> names{"Test Signal L/R", "Test Signal C/LFE",
                                                   "Test Signal LS/RS"};
    return deviceNamed(names[static_cast<std::size_t>(pair)]);
}

// This is a normalized correlation at zero lag with no mean removed. Over many periods, two sines
// of one frequency that differ in phase by d give about cos d. An all-zero input makes the
// denominator zero, so the result is not finite.
double correlation(const std::vector<double> &x, const std::vector<double> &y)
{
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += x[i] * y[i];
        sxx += x[i] * x[i];
        syy += y[i] * y[i];
    }
    return sxy / std::sqrt(sxx * syy);
}

double amplitude(ts::Channel channel)
{
    // A dBFS peak becomes a linear amplitude: -6 dBFS gives 10^(-0.3), about 0.501 times full
    // scale.
    return std::pow(10.0, ts::programme[static_cast<std::size_t>(channel)].peakDbfs / 20.0) *
           ts::fullScale;
}

TEST(WaveInErrorText, GivesTheTextOfKnownCodesAndRefusesUnknownOnes)
{
    char text[MAXERRORLENGTH];
    EXPECT_MMRESULT(waveInGetErrorTextA(WAVERR_BADFORMAT, text, sizeof text), MMSYSERR_NOERROR);
    EXPECT_STREQ(text, "The device cannot record in the requested wave format.");
    EXPECT_MMRESULT(waveInGetErrorTextA(MMSYSERR_NODRIVER, text, sizeof text), MMSYSERR_NOERROR);
    EXPECT_STRNE(text, "");

    // Windows truncates to the buffer and always terminates it.
    char shortText[5];
    EXPECT_MMRESULT(waveInGetErrorTextA(WAVERR_BADFORMAT, shortText, sizeof shortText),
                    MMSYSERR_NOERROR);
    // The five-byte buffer receives four characters plus the terminator.
    EXPECT_STREQ(shortText, "The ");

    // Neither code has a text, so both are refused.
    EXPECT_MMRESULT(waveInGetErrorTextA(25, text, sizeof text), MMSYSERR_BADERRNUM);
    EXPECT_MMRESULT(waveInGetErrorTextA(WAVERR_LASTERROR + 1, text, sizeof text),
                    MMSYSERR_BADERRNUM);
}

// The test-signal devices are always there, first, before every ALSA device, and record 16-bit
// stereo at every rate band.
TEST(WaveInDevices, ListTheTestSignalDevicesFirstWithTheirCapabilities)
{
    UINT count = waveInGetNumDevs();
    // The three test-signal devices take numbers 0 to 2 regardless of what ALSA adds after them.
    ASSERT_GE(count, 3u);
    for (int pair = 0; pair < 3; ++pair)
        EXPECT_EQ(testSignalDevice(pair), pair);

    WAVEINCAPSA caps{};
    ASSERT_EQ(waveInGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Test Signal C/LFE");
    EXPECT_EQ(caps.wChannels, 2);
    EXPECT_EQ(caps.dwFormats, WAVE_FORMAT_1S16 | WAVE_FORMAT_2S16 | WAVE_FORMAT_4S16 |
                                  WAVE_FORMAT_48S16 | WAVE_FORMAT_96S16);
    EXPECT_NE(caps.vDriverVersion, 0u);

    // count is one past the last valid device number.
    EXPECT_MMRESULT(waveInGetDevCapsA(count, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_MMRESULT(waveInGetDevCapsA(0, nullptr, sizeof caps), MMSYSERR_INVALPARAM);

    // The mapper answers to WAVE_MAPPER and to -1 widened by a signed caller.
    for (UINT_PTR mapper : {static_cast<UINT_PTR>(WAVE_MAPPER), static_cast<UINT_PTR>(-1)}) {
        WAVEINCAPSA mapped{};
        ASSERT_EQ(waveInGetDevCapsA(mapper, &mapped, sizeof mapped), MMSYSERR_NOERROR);
        EXPECT_EQ(std::string(mapped.szPname).rfind("Wave Mapper", 0), 0u) << mapped.szPname;
        EXPECT_NE(mapped.dwFormats, 0u);
    }

    // A short record gets the leading part only.
    WAVEINCAPSA partial{};
    std::memset(&partial, 0x55, sizeof partial);
    // Eight bytes cover only wMid, wPid and vDriverVersion, so the name keeps the 0x55 fill.
    ASSERT_EQ(waveInGetDevCapsA(count - 1, &partial, 8), MMSYSERR_NOERROR);
    EXPECT_EQ(static_cast<unsigned char>(partial.szPname[0]), 0x55);
}

struct OpenCase
{
    const char *what;
    WAVEFORMATEX format;
    DWORD flags;
    MMRESULT expected;
};

TEST(WaveInOpen, RefusesWhatItCannotRecordWithTheWindowsCodes)
{
    // Every case is checked against the L/R test-signal device.
    const UINT device = static_cast<UINT>(testSignalDevice(0));
    WAVEFORMATEX stereo = pcmFormat(44100);
    WAVEFORMATEX badAverage = stereo;
    // A consistent 44100 Hz stereo format would give 176400 here.
    badAverage.nAvgBytesPerSec = 1;
    const std::array cases{
        OpenCase{"stereo 16-bit query", stereo, WAVE_FORMAT_QUERY, MMSYSERR_NOERROR},
        OpenCase{"mono 8-bit", pcmFormat(11025, 1, 8), WAVE_FORMAT_QUERY, WAVERR_BADFORMAT},
        OpenCase{"mono 16-bit", pcmFormat(44100, 1, 16), WAVE_FORMAT_QUERY, WAVERR_BADFORMAT},
        OpenCase{"inconsistent byte rate", badAverage, WAVE_FORMAT_QUERY, WAVERR_BADFORMAT},
        OpenCase{"rate below any device", pcmFormat(4000), WAVE_FORMAT_QUERY, WAVERR_BADFORMAT},
        OpenCase{"unknown flag", stereo, WAVE_FORMAT_QUERY | 0x100, MMSYSERR_INVALFLAG},
        OpenCase{"unknown callback kind", stereo, 0x00040000, MMSYSERR_INVALFLAG},
        OpenCase{"event callback", stereo, CALLBACK_EVENT, MMSYSERR_NOTSUPPORTED},
        OpenCase{"function callback without function", stereo, CALLBACK_FUNCTION,
                 MMSYSERR_INVALPARAM},
    };
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.what);
        HWAVEIN hwi = nullptr;
        // With WAVE_FORMAT_QUERY, and on every refusal, no handle is produced, so hwi must stay
        // null.
        EXPECT_MMRESULT(waveInOpen(&hwi, device, &c.format, 0, 0, c.flags), c.expected);
        EXPECT_EQ(hwi, nullptr);
    }
    HWAVEIN hwi = nullptr;
    EXPECT_MMRESULT(waveInOpen(&hwi, waveInGetNumDevs(), &stereo, 0, 0, WAVE_FORMAT_QUERY),
                    MMSYSERR_BADDEVICEID);
    EXPECT_MMRESULT(waveInOpen(&hwi, device, nullptr, 0, 0, WAVE_FORMAT_QUERY),
                    MMSYSERR_INVALPARAM);
}

TEST(WaveInHandles, CallsOnAClosedOrUnknownHandleAnswerInvalidHandle)
{
    // One 4096-byte buffer is queued but never started, so the device still holds it for the close
    // and unprepare checks below.
    Recording recording(static_cast<UINT>(testSignalDevice(1)), 44100, 1, 4096);
    ASSERT_EQ(recording.opened, MMSYSERR_NOERROR);
    // This value is used as a handle that no open has returned.
    HWAVEIN stale = reinterpret_cast<HWAVEIN>(0x7fff0000);
    WAVEHDR header{};
    MMTIME time{};
    UINT id = 0;
    EXPECT_MMRESULT(waveInStart(stale), MMSYSERR_INVALHANDLE);
    EXPECT_MMRESULT(waveInStop(stale), MMSYSERR_INVALHANDLE);
    EXPECT_MMRESULT(waveInReset(stale), MMSYSERR_INVALHANDLE);
    EXPECT_MMRESULT(waveInClose(stale), MMSYSERR_INVALHANDLE);
    EXPECT_MMRESULT(waveInAddBuffer(stale, &header, sizeof header), MMSYSERR_INVALHANDLE);
    EXPECT_MMRESULT(waveInGetPosition(stale, &time, sizeof time), MMSYSERR_INVALHANDLE);
    EXPECT_MMRESULT(waveInGetID(stale, &id), MMSYSERR_INVALHANDLE);

    // Windows refuses to close a device that still holds buffers, and to unprepare a queued one.
    EXPECT_MMRESULT(waveInClose(recording.hwi), WAVERR_STILLPLAYING);
    // The Recording destructor later resets first, after which the same unprepare and close
    // succeed.
    EXPECT_MMRESULT(waveInUnprepareHeader(recording.hwi, &recording.headers[0], sizeof(WAVEHDR)),
                    WAVERR_STILLPLAYING);
    EXPECT_MMRESULT(waveInGetID(recording.hwi, &id), MMSYSERR_NOERROR);
    EXPECT_EQ(id, static_cast<UINT>(testSignalDevice(1)));
}

// The open and close notifications reach the callback once each; the position counts what was
// recorded, in samples or bytes, and any other unit is answered in bytes.
TEST(WaveInOpen, NotifiesOpenDataCloseAndCountsThePosition)
{
    std::shared_ptr<CallbackLog> log;
    {
        // Two buffers of 400 bytes hold 100 stereo frames each at 8000 Hz, so both filled give 200
        // samples, which is 800 bytes.
        Recording recording(static_cast<UINT>(testSignalDevice(2)), 8000, 2, 400);
        ASSERT_EQ(recording.opened, MMSYSERR_NOERROR);
        log = recording.log;
        EXPECT_EQ(log->opens, 1);
        ASSERT_EQ(waveInStart(recording.hwi), MMSYSERR_NOERROR);
        ASSERT_TRUE(log->waitForData(2));
        EXPECT_EQ(recording.headers[0].dwBytesRecorded, 400u);
        // A returned buffer is done and still prepared, and is no longer queued.
        EXPECT_EQ(recording.headers[0].dwFlags, WHDR_PREPARED | WHDR_DONE);

        MMTIME time{};
        time.wType = TIME_SAMPLES;
        ASSERT_EQ(waveInGetPosition(recording.hwi, &time, sizeof time), MMSYSERR_NOERROR);
        EXPECT_EQ(time.wType, TIME_SAMPLES);
        EXPECT_EQ(time.u.sample, 200u);
        time.wType = TIME_MS;
        ASSERT_EQ(waveInGetPosition(recording.hwi, &time, sizeof time), MMSYSERR_NOERROR);
        // TIME_MS is not served; the answer is given in bytes and wType is changed to say so.
        EXPECT_EQ(time.wType, TIME_BYTES);
        EXPECT_EQ(time.u.cb, 800u);
        // Four bytes is shorter than an MMTIME.
        EXPECT_MMRESULT(waveInGetPosition(recording.hwi, &time, 4), MMSYSERR_INVALPARAM);
        EXPECT_EQ(log->closes, 0);
    }
    EXPECT_EQ(log->opens, 1);
    EXPECT_EQ(log->closes, 1);
}

// The messages a window of the open's CALLBACK_WINDOW receives.
struct WindowLog
{
    // A window procedure has no instance pointer, so the entries go into a static vector. They are
    // appended on whichever thread dispatches, which here is the test thread inside pumpUntil.
    static LRESULT procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == MM_WIM_OPEN || message == MM_WIM_DATA || message == MM_WIM_CLOSE) {
            messages.push_back({message, wParam, lParam});
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }

    struct Entry
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    static inline std::vector<Entry> messages;
};

// Poll done, dispatch every pending message for this thread, and sleep briefly between passes. It
// gives up after 5 s without failing, so callers check the outcome themselves.
void pumpUntil(const std::function<bool()> &done)
{
    auto deadline = std::chrono::steady_clock::now() + 5s;
    MSG msg{};
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
        std::this_thread::sleep_for(1ms);
    }
}

// With CALLBACK_WINDOW the driver posts MM_WIM_OPEN, MM_WIM_DATA and MM_WIM_CLOSE to the window,
// the handle in wParam and the header in lParam.
TEST(WaveInOpen, PostsTheNotificationsToTheCallbackWindow)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &WindowLog::procedure;
    windowClass.lpszClassName = "WaveInTestWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "WaveInTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    WindowLog::messages.clear();

    WAVEFORMATEX format = pcmFormat(8000);
    HWAVEIN hwi = nullptr;
    const auto device = static_cast<UINT>(testSignalDevice(0));
    // CALLBACK_WINDOW without a window handle is refused.
    EXPECT_MMRESULT(waveInOpen(&hwi, device, &format, 0, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    ASSERT_EQ(
        waveInOpen(&hwi, device, &format, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW),
        MMSYSERR_NOERROR);
    // 200 samples make 400 bytes, which is 100 stereo frames.
    std::vector<std::int16_t> samples(200);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(samples.data());
    header.dwBufferLength = 400;
    ASSERT_EQ(waveInPrepareHeader(hwi, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(hwi, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    // Wait for the open and data messages before resetting; the close message is waited for only
    // after waveInClose.
    pumpUntil([] { return WindowLog::messages.size() >= 2; });
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInUnprepareHeader(hwi, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    pumpUntil([] { return WindowLog::messages.size() >= 3; });

    // Exactly three messages: one data message for the single buffer, and none left unreported
    // after the close.
    ASSERT_EQ(WindowLog::messages.size(), 3u);
    const UINT expected[] = {MM_WIM_OPEN, MM_WIM_DATA, MM_WIM_CLOSE};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(WindowLog::messages[i].message, expected[i]);
        EXPECT_EQ(WindowLog::messages[i].wParam, reinterpret_cast<WPARAM>(hwi));
    }
    EXPECT_EQ(WindowLog::messages[1].lParam, reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(header.dwBytesRecorded, 400u);
    DestroyWindow(window);
}

// Half a second from the three test-signal devices at once: each channel carries its tone at
// its level, lifted by the pan at most to its full level and lowered at most to the pan's floor;
// the LFE is steady; the pairs keep their phase relations.
TEST(TestSignal, ThreeDevicesDeliverTheProgramme)
{
    constexpr DWORD rate = 48000;
    constexpr DWORD bufferBytes = 8192;
    // 12 buffers of 8192 bytes hold 12 * 2048 = 24576 frames, about 0.512 s at 48000 Hz, which is
    // the basis of the 500 ms check below.
    constexpr std::size_t buffers = 12; // a little over half a second
    std::vector<std::unique_ptr<Recording>> pairs;
    for (int pair = 0; pair < 3; ++pair) {
        pairs.push_back(std::make_unique<Recording>(static_cast<UINT>(testSignalDevice(pair)), rate,
                                                    buffers, bufferBytes));
        ASSERT_EQ(pairs.back()->opened, MMSYSERR_NOERROR);
    }
    // The time is taken before the first start, so the elapsed time is an upper bound on the
    // recording time.
    auto started = std::chrono::steady_clock::now();
    for (auto &recording : pairs) {
        ASSERT_EQ(waveInStart(recording->hwi), MMSYSERR_NOERROR);
    }
    for (auto &recording : pairs) {
        ASSERT_TRUE(recording->log->waitForData(buffers));
    }
    // Paced by the clock: the buffers cannot have come faster than real time.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms);

    const double tolerance = 0.01 * ts::fullScale;
    for (int pair = 0; pair < 3; ++pair) {
        for (int side = 0; side < 2; ++side) {
            // Pair p side s is programme channel 2p + s, so pair 1 carries centre and LFE.
            auto channel = static_cast<ts::Channel>(2 * pair + side);
            SCOPED_TRACE(testing::Message() << "channel " << 2 * pair + side);
            double got = peak(pairs[static_cast<std::size_t>(pair)]->channel(side));
            double full = amplitude(channel);
            if (channel == ts::Channel::lfe) {
                EXPECT_NEAR(got, full, tolerance);
            } else {
                // Panned channels may have dipped to the pan floor or reached their full level
                // within the half second; the LFE is unpanned, so it must sit at its level.
                EXPECT_GE(got, full * ts::panFloorGain - tolerance);
                EXPECT_LE(got, full + tolerance);
            }
        }
    }
    auto phaseCorrelation = [](ts::Channel a, ts::Channel b) {
        double degrees = ts::programme[static_cast<std::size_t>(b)].phaseDeg -
                         ts::programme[static_cast<std::size_t>(a)].phaseDeg;
        // A phase difference of 90 degrees gives about 0, and 180 degrees gives about -1.
        return std::cos(degrees * 3.14159265358979 / 180.0);
    };
    EXPECT_NEAR(correlation(pairs[0]->channel(0), pairs[0]->channel(1)),
                phaseCorrelation(ts::Channel::left, ts::Channel::right), 0.05);
    EXPECT_NEAR(correlation(pairs[2]->channel(0), pairs[2]->channel(1)),
                phaseCorrelation(ts::Channel::leftSurround, ts::Channel::rightSurround), 0.05);
    EXPECT_NEAR(correlation(pairs[1]->channel(0), pairs[1]->channel(1)), 0.0, 0.05)
        << "centre and LFE carry unrelated tones";
}

// Three devices started apart share one capture thread, and each hands back its buffers in
// queue order, none before its last frame is due.
TEST(TestSignal, DevicesStartedApartHandBackNoBufferEarly)
{
    constexpr DWORD rate = 48000;
    constexpr DWORD bufferBytes = 8192;
    // Six buffers of 2048 frames each make about 256 ms per device.
    constexpr std::size_t buffers = 6;
    std::vector<std::unique_ptr<Recording>> pairs;
    std::vector<std::chrono::steady_clock::time_point> started;
    for (int pair = 0; pair < 3; ++pair) {
        pairs.push_back(std::make_unique<Recording>(static_cast<UINT>(testSignalDevice(pair)), rate,
                                                    buffers, bufferBytes));
        ASSERT_EQ(pairs.back()->opened, MMSYSERR_NOERROR);
    }
    for (auto &recording : pairs) {
        // The start time is read before waveInStart, so every deadline computed from it is at or
        // before the true one.
        started.push_back(std::chrono::steady_clock::now());
        ASSERT_EQ(waveInStart(recording->hwi), MMSYSERR_NOERROR);
        // A 7 ms stagger gives each device deadlines that do not line up with the others'.
        std::this_thread::sleep_for(7ms);
    }
    std::set<std::thread::id> threads;
    for (std::size_t pair = 0; pair < pairs.size(); ++pair) {
        CallbackLog &log = *pairs[pair]->log;
        ASSERT_TRUE(log.waitForData(buffers));
        std::lock_guard lock(log.mutex);
        for (std::size_t k = 0; k < buffers; ++k) {
            SCOPED_TRACE(testing::Message() << "pair " << pair << ", buffer " << k);
            // Buffers come back in the order they were queued.
            EXPECT_EQ(log.data[k], &pairs[pair]->headers[k]);
            const auto lastFrameDue =
                std::chrono::nanoseconds(1'000'000'000LL * (k + 1) * (bufferBytes / 4) / rate);
            EXPECT_GE(log.dataTimes[k], started[pair] + lastFrameDue);
        }
        threads.insert(log.dataThreads.begin(), log.dataThreads.end());
    }
    EXPECT_EQ(threads.size(), 1u) << "one capture thread serves the test-signal devices";
}

// A child forked while the parent records (as a test case run apart is) has no capture thread
// of its parent's: its own test-signal devices still play.
TEST(TestSignal, AForkedChildPlaysWhileItsParentRecords)
{
    // The parent keeps device 0 recording throughout, so the child's device 1 runs while another
    // capture is live.
    Recording parent(static_cast<UINT>(testSignalDevice(0)), 48000, 2, 8192);
    ASSERT_EQ(parent.opened, MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(parent.hwi), MMSYSERR_NOERROR);
    const ContainedOutcome outcome = RunContained(
        [] {
            Recording child(static_cast<UINT>(testSignalDevice(1)), 48000, 2, 8192);
            // Any failure is reported as a string, which then fails the comparison against the
            // expected description.
            if (child.opened != MMSYSERR_NOERROR || waveInStart(child.hwi) != MMSYSERR_NOERROR)
                return std::string("did not start");
            return std::string(child.log->waitForData(2) ? "played" : "stopped playing");
        },
        ContainedLimits{.time = 20s});
    EXPECT_EQ(outcome.describe(), "returned \"played\"");
    // The total of two data notifications also counts any that arrived before the child ran.
    EXPECT_TRUE(parent.log->waitForData(2)) << "the parent records on";
}

// Writes a 6-channel 16-bit WAV whose sample at frame f of channel c is 1000 c + f.
std::string writeNumberedWav(DWORD rate, std::uint32_t frames)
{
    std::string path = testing::TempDir() + "numbered.wav";
    std::FILE *file = std::fopen(path.c_str(), "wb");
    auto put32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto put16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, file); };
    // Six channels of 2 bytes each make 12 bytes per frame. The RIFF size is 36 header bytes plus
    // the data, and the fmt chunk gives PCM, six channels, rate * 12 bytes per second, 12-byte
    // frames and 16 bits.
    std::uint32_t dataBytes = frames * 12;
    std::fwrite("RIFF", 1, 4, file);
    put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put32(16);
    put16(1);
    put16(6);
    put32(rate);
    put32(rate * 12);
    put16(12);
    put16(16);
    std::fwrite("data", 1, 4, file);
    put32(dataBytes);
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint16_t c = 0; c < 6; ++c) {
            // With 500 frames the largest value is 5000 + 499, which fits in 16 bits.
            put16(static_cast<std::uint16_t>(1000 * c + f));
        }
    }
    std::fclose(file);
    return path;
}

// With the driver's variable set, the devices play the file's channel pairs, looping.
TEST(TestSignal, PlaysTheNamedWavFileLooping)
{
    // The file is 500 frames at 8000 Hz. The driver's variable is set to it here and cleared at
    // the end, so the other tests get the built-in programme.
    constexpr std::uint32_t fileFrames = 500;
    ::setenv(ts::wavFileVariable, writeNumberedWav(8000, fileFrames).c_str(), 1);
    {
        // The C/LFE device plays file channels 2 and 3. One buffer of 1200 frames is more than two
        // passes through the 500-frame file, so the loop is exercised.
        Recording recording(static_cast<UINT>(testSignalDevice(1)), 8000, 1, 4 * 1200);
        ASSERT_EQ(recording.opened, MMSYSERR_NOERROR);
        ASSERT_EQ(waveInStart(recording.hwi), MMSYSERR_NOERROR);
        ASSERT_TRUE(recording.log->waitForData(1));
        std::vector<double> centre = recording.channel(0);
        std::vector<double> lfe = recording.channel(1);
        ASSERT_EQ(centre.size(), 1200u);
        // Playback may begin mid-file, so the first centre value fixes the starting frame. For
        // example, a first value of 2497 gives 497, and frame i = 3 then wraps to file frame 0,
        // value 2000.
        auto first = static_cast<std::uint32_t>(centre[0]) - 2000;
        for (std::uint32_t i = 0; i < centre.size(); ++i) {
            std::uint32_t f = (first + i) % fileFrames;
            ASSERT_EQ(centre[i], 2000 + f) << "frame " << i;
            ASSERT_EQ(lfe[i], 3000 + f) << "frame " << i;
        }
    }
    ::setenv(ts::wavFileVariable, (testing::TempDir() + "missing.wav").c_str(), 1);
    WAVEFORMATEX format = pcmFormat(8000);
    HWAVEIN hwi = nullptr;
    CallbackLog log;
    // While the variable names a missing file, opening a test-signal device fails with
    // MMSYSERR_NOTENABLED.
    EXPECT_MMRESULT(waveInOpen(&hwi, static_cast<UINT>(testSignalDevice(0)), &format,
                               reinterpret_cast<DWORD_PTR>(&CallbackLog::record),
                               reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
                    MMSYSERR_NOTENABLED);
    ::unsetenv(ts::wavFileVariable);
}

} // namespace
