/*
 * Three capture devices, one per channel pair, render the built-in programme or a WAV file named
 * by the environment, paced by the steady clock. open checks the rate and gets the file from a
 * per-path cache. A stream's start numbers its frames from one process-wide origin and publishes
 * its beat. readyAt then aligns each buffer's return to the beat of the stream started last, and
 * read renders only the frames the clock has reached.
 */
#include "platform/win/winmm/drivers/testsignal/testsignal.h"

#include "platform/win/winmm/drivers/openrefusal.h"
#include "platform/win/winmm/drivers/testsignal/pacing.h"
#include "platform/win/winmm/drivers/testsignal/programme.h"
#include "platform/win/winmm/drivers/testsignal/wavfile.h"
#include "platform/win/winmm/mmresult.h"
#include "platform/win/winmm/wavein.h"

#include <array>
#include <cstdlib>
#include <mutex>

namespace winmm::testsignal {

namespace {

constexpr DWORD lowestRate = WavFile::lowestRate;
constexpr DWORD highestRate = WavFile::highestRate;
constexpr DWORD testSignalFormats =
    WAVE_FORMAT_1S16 | WAVE_FORMAT_2S16 | WAVE_FORMAT_4S16 | WAVE_FORMAT_48S16 | WAVE_FORMAT_96S16;
constexpr UINT testSignalDriverVersion = 0x0100;

constexpr std::array<const char *, devicePairs> deviceNames{"Test Signal L/R", "Test Signal C/LFE",
                                                            "Test Signal LS/RS"};

// Every device counts its frames from one origin, so the pairs play the same moment.
Clock::time_point programmeOrigin()
{
    // The origin is taken at the first call, and testSignalDevices makes that call when the
    // devices are listed, so it does not wait for the first start.
    static const Clock::time_point origin = Clock::now();
    return origin;
}

// The beat of the device started last, which every device at its rate and period keeps.
std::mutex latestBeatMutex;
// Each stream's start writes it and each stream's readyAt reads it, hence the mutex.
Beat latestBeat;

// The file named by the environment, loaded once per name and shared by the devices.
MMRESULT programmeFile(std::shared_ptr<const WavFile> &file)
{
    static std::mutex mutex;
    static std::string loadedPath;
    static std::shared_ptr<const WavFile> loaded;
    static std::string refusal;

    const char *path = std::getenv(wavFileVariable);
    // An unset or empty variable selects the built-in programme: file is emptied and the open goes
    // on.
    if (!path || !*path) {
        file.reset();
        return MMSYSERR_NOERROR;
    }
    std::lock_guard lock(mutex);
    // A failed load leaves loaded empty, so every later open with the same path tries the file
    // again. A changed path replaces the shared file, while streams already open keep the one they
    // hold.
    if (!loaded || loadedPath != path) {
        // load treats any text in reason as failure, so an earlier failure's text must go first.
        refusal.clear();
        loaded = WavFile::load(path, refusal);
        loadedPath = path;
    }
    file = loaded;
    // A file that cannot be played leaves the devices disabled rather than silently playing
    // something else, and the error text says why.
    if (!file) {
        refuseOpen(MMSYSERR_NOTENABLED, refusal);
        return MMSYSERR_NOTENABLED;
    }
    return MMSYSERR_NOERROR;
}

// Served by the capture clock's thread alone, so it needs no lock: it says when the next
// buffer is ready and renders at once whatever is due.
class TestSignalStream final : public CaptureStream
{
public:
    TestSignalStream(int pair, DWORD rate, std::shared_ptr<const WavFile> file)
        : pair_(pair), rate_(rate), file_(std::move(file))
    {
    }

    bool clocked() const override { return true; }

    MMRESULT start(DWORD periodFrames) override
    {
        start_ = Clock::now();
        // Counting from the shared origin makes firstFrame_ the programme frame at this start, so
        // streams at one rate started at different times render the same instant alike.
        firstFrame_ = framesBetween(programmeOrigin(), start_, rate_);
        produced_ = 0;
        periodFrames_ = periodFrames;
        std::lock_guard lock(latestBeatMutex);
        latestBeat = {start_, rate_, periodFrames_};
        return MMSYSERR_NOERROR;
    }

    void stop() override {}

    Clock::time_point readyAt(DWORD frames) const override
    {
        // The moment the next buffer's last frame falls due, frames past those already read;
        // onBeat may move it later to the latest beat, never earlier.
        const Clock::time_point due = frameTime(start_, produced_ + frames, rate_);
        std::lock_guard lock(latestBeatMutex);
        return onBeat(latestBeat, rate_, periodFrames_, due);
    }

    MMRESULT read(std::int16_t *frames, DWORD maxFrames, DWORD &framesRead) override
    {
        // Frames the clock has reached, less those already handed out, capped at maxFrames. For
        // example, at 48000 Hz, 10 ms after start with none read and maxFrames 256, due is 480 and
        // count is 256, leaving 224 for the next call.
        std::uint64_t due = framesBetween(start_, Clock::now(), rate_);
        DWORD count = due > produced_
                          ? static_cast<DWORD>(std::min<std::uint64_t>(due - produced_, maxFrames))
                          : 0;
        std::uint64_t first = firstFrame_ + produced_;
        produced_ += count;

        if (file_) {
            file_->render(pair_, first, rate_, frames, count);
        } else {
            renderProgramme(pair_, first, rate_, frames, count);
        }
        framesRead = count;
        return MMSYSERR_NOERROR;
    }

    void wake() override {}

private:
    const int pair_;
    const DWORD rate_;
    const std::shared_ptr<const WavFile> file_;

    Clock::time_point start_ = Clock::now();
    std::uint64_t firstFrame_ = 0;
    std::uint64_t produced_ = 0;
    DWORD periodFrames_ = 0;
};

class TestSignalDevice final : public CaptureDevice
{
public:
    explicit TestSignalDevice(int pair) : pair_(pair) {}

    std::string name() const override { return deviceNames[static_cast<std::size_t>(pair_)]; }

    UINT driverVersion() const override { return testSignalDriverVersion; }

    MMRESULT capabilities(CaptureCapabilities &caps) override
    {
        caps.formats = testSignalFormats;
        caps.channels = 2;
        return MMSYSERR_NOERROR;
    }

    MMRESULT open(DWORD sampleRate, std::unique_ptr<CaptureStream> *stream) override
    {
        if (sampleRate < lowestRate || sampleRate > highestRate) {
            return WAVERR_BADFORMAT;
        }
        std::shared_ptr<const WavFile> file;
        if (MMRESULT result = programmeFile(file); result != MMSYSERR_NOERROR) {
            return result;
        }
        if (!file) {
            prepareProgramme(sampleRate);
        }
        // A null stream only asks whether the open would succeed, and nothing is created.
        if (stream) {
            *stream = std::make_unique<TestSignalStream>(pair_, sampleRate, std::move(file));
        }
        return MMSYSERR_NOERROR;
    }

private:
    const int pair_;
};

} // namespace

std::vector<std::shared_ptr<CaptureDevice>> testSignalDevices()
{
    static const std::vector<std::shared_ptr<CaptureDevice>> devices{
        std::make_shared<TestSignalDevice>(0), std::make_shared<TestSignalDevice>(1),
        std::make_shared<TestSignalDevice>(2)};
    programmeOrigin();
    return devices;
}

} // namespace winmm::testsignal
