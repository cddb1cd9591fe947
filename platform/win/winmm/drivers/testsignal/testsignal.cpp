#include "platform/win/winmm/drivers/testsignal/testsignal.h"

#include "platform/win/winmm/drivers/openrefusal.h"
#include "platform/win/winmm/drivers/testsignal/programme.h"
#include "platform/win/winmm/drivers/testsignal/wavfile.h"
#include "platform/win/winmm/mmresult.h"
#include "platform/win/winmm/wavein.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace winmm::testsignal {

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD lowestRate = WavFile::lowestRate;
constexpr DWORD highestRate = WavFile::highestRate;
constexpr DWORD testSignalFormats =
    WAVE_FORMAT_1S16 | WAVE_FORMAT_2S16 | WAVE_FORMAT_4S16 | WAVE_FORMAT_48S16 | WAVE_FORMAT_96S16;
constexpr UINT testSignalDriverVersion = 0x0100;
constexpr std::uint64_t nanosPerSecond = 1'000'000'000;

constexpr std::array<const char *, devicePairs> deviceNames{"Test Signal L/R", "Test Signal C/LFE",
                                                            "Test Signal LS/RS"};

// Every device counts its frames from one origin, so the pairs play the same moment.
Clock::time_point programmeOrigin()
{
    static const Clock::time_point origin = Clock::now();
    return origin;
}

// Whole frames at rate in the span from..to, without overflow over long runs.
std::uint64_t framesBetween(Clock::time_point from, Clock::time_point to, DWORD rate)
{
    if (to <= from) {
        return 0;
    }
    auto nanos = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
    return nanos / nanosPerSecond * rate + nanos % nanosPerSecond * rate / nanosPerSecond;
}

// The moment the frame with the given index is due, rounded up.
Clock::time_point frameTime(Clock::time_point start, std::uint64_t frame, DWORD rate)
{
    std::uint64_t nanos =
        frame / rate * nanosPerSecond + (frame % rate * nanosPerSecond + rate - 1) / rate;
    return start + std::chrono::nanoseconds(nanos);
}

// The file named by the environment, loaded once per name and shared by the devices.
MMRESULT programmeFile(std::shared_ptr<const WavFile> &file)
{
    static std::mutex mutex;
    static std::string loadedPath;
    static std::shared_ptr<const WavFile> loaded;
    static std::string refusal;

    const char *path = std::getenv(wavFileVariable);
    if (!path || !*path) {
        file.reset();
        return MMSYSERR_NOERROR;
    }
    std::lock_guard lock(mutex);
    if (!loaded || loadedPath != path) {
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

class TestSignalStream final : public CaptureStream
{
public:
    TestSignalStream(int pair, DWORD rate, std::shared_ptr<const WavFile> file)
        : pair_(pair), rate_(rate), file_(std::move(file))
    {
    }

    MMRESULT start(DWORD) override
    {
        std::lock_guard lock(mutex_);
        start_ = Clock::now();
        firstFrame_ = framesBetween(programmeOrigin(), start_, rate_);
        produced_ = 0;
        return MMSYSERR_NOERROR;
    }

    void stop() override {}

    MMRESULT read(std::int16_t *frames, DWORD maxFrames, DWORD &framesRead) override
    {
        std::unique_lock lock(mutex_);
        Clock::time_point deadline = frameTime(start_, produced_ + maxFrames, rate_);
        woken_.wait_until(lock, deadline, [this] { return wakeRequested_; });
        wakeRequested_ = false;
        std::uint64_t due = framesBetween(start_, Clock::now(), rate_);
        DWORD count = due > produced_
                          ? static_cast<DWORD>(std::min<std::uint64_t>(due - produced_, maxFrames))
                          : 0;
        std::uint64_t first = firstFrame_ + produced_;
        produced_ += count;
        lock.unlock();

        if (file_) {
            file_->render(pair_, first, rate_, frames, count);
        } else {
            renderProgramme(pair_, first, rate_, frames, count);
        }
        framesRead = count;
        return MMSYSERR_NOERROR;
    }

    void wake() override
    {
        std::lock_guard lock(mutex_);
        wakeRequested_ = true;
        woken_.notify_all();
    }

private:
    const int pair_;
    const DWORD rate_;
    const std::shared_ptr<const WavFile> file_;

    std::mutex mutex_;
    std::condition_variable woken_;
    bool wakeRequested_ = false;
    Clock::time_point start_ = Clock::now();
    std::uint64_t firstFrame_ = 0;
    std::uint64_t produced_ = 0;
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
