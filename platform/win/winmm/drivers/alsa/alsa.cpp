#include "platform/win/winmm/drivers/alsa/alsa.h"

#include "platform/win/winmm/mmresult.h"
#include "platform/win/winmm/wavein.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace winmm::alsa {

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT alsaDriverVersion = 0x0100;
constexpr unsigned int captureChannels = 2;
constexpr unsigned int periodsPerBuffer = 4;

// A device that delivers nothing for this long while running is looked at again: it has failed
// when it can no longer be opened. Only time that the capture thread spent waiting for it counts,
// so that a process held still (a debugger, a suspended laptop) does not make its device look
// stalled.
constexpr auto shortestStall = std::chrono::seconds(3);
// Until its first frame after a start, a device may be waiting for the sound server's session
// manager to link it to its source, which takes seconds on a loaded machine.
constexpr auto firstFrameStall = std::chrono::seconds(15);
constexpr int stallPeriods = 4;
constexpr int pollMilliseconds = 250;
// The most that one wait adds to a stall: a longer one means the process itself was stopped.
constexpr auto longestWait = std::chrono::milliseconds(2 * pollMilliseconds);
// Far below a period (about 43 ms at 48 kHz) and a sound server's cycle.
constexpr int restMilliseconds = 5;
// Between two recoveries of a stream that fails again at once (a sound server that went away
// leaves its stream in overrun however often it is prepared).
constexpr int retryMilliseconds = 20;

struct RateBit
{
    unsigned int rate;
    DWORD bit;
};

constexpr std::array<RateBit, 5> probedRates{{
    {11025, WAVE_FORMAT_1S16},
    {22050, WAVE_FORMAT_2S16},
    {44100, WAVE_FORMAT_4S16},
    {48000, WAVE_FORMAT_48S16},
    {96000, WAVE_FORMAT_96S16},
}};

// ALSA prints every failed open to stderr; the caller gets the result code instead.
void quietErrors(const char *, int, const char *, int, const char *, ...) {}

void silenceAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quietErrors); });
}

MMRESULT openResult(int error)
{
    switch (-error) {
    case EBUSY:
        return MMSYSERR_ALLOCATED;
    case ENOMEM:
        return MMSYSERR_NOMEM;
    default:
        return MMSYSERR_NODRIVER;
    }
}

// Owns a PCM handle.
struct PcmCloser
{
    void operator()(snd_pcm_t *pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

MMRESULT openPcm(const std::string &name, PcmHandle &pcm)
{
    silenceAlsa();
    snd_pcm_t *raw = nullptr;
    // Never blocking: a busy hardware device would otherwise hold the caller until it is free.
    int error = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (error < 0) {
        return openResult(error);
    }
    pcm.reset(raw);
    return MMSYSERR_NOERROR;
}

// Restricts params to interleaved S16_LE stereo; false when the PCM cannot record that.
bool restrictToStereo16(snd_pcm_t *pcm, snd_pcm_hw_params_t *params)
{
    return snd_pcm_hw_params_any(pcm, params) >= 0 &&
           snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
           snd_pcm_hw_params_set_format(pcm, params, SND_PCM_FORMAT_S16_LE) >= 0 &&
           snd_pcm_hw_params_set_channels(pcm, params, captureChannels) >= 0;
}

class AlsaStream final : public CaptureStream
{
public:
    AlsaStream(std::string pcmName, PcmHandle pcm, DWORD rate, int wakeFd)
        : pcmName_(std::move(pcmName)), rate_(rate), wakeFd_(wakeFd)
    {
        use(std::move(pcm));
    }

    ~AlsaStream() override { ::close(wakeFd_); }

    MMRESULT start(DWORD periodFrames) override
    {
        if (periodFrames != installedPeriod_) {
            if (MMRESULT result = install(periodFrames); result != MMSYSERR_NOERROR) {
                return result;
            }
        }
        int error = snd_pcm_prepare(pcm_.get());
        if (error >= 0) {
            error = snd_pcm_start(pcm_.get());
        }
        if (error < 0) {
            return MMSYSERR_NODRIVER;
        }
        stalled_ = Clock::duration::zero();
        delivered_ = false;
        failing_ = false;
        return MMSYSERR_NOERROR;
    }

    void stop() override
    {
        if (pcm_) {
            snd_pcm_drop(pcm_.get());
        }
    }

    MMRESULT read(std::int16_t *frames, DWORD maxFrames, DWORD &framesRead) override
    {
        framesRead = 0;
        // Time spent outside read belongs to the caller, not to the device.
        Clock::time_point lastLook = Clock::now();
        for (;;) {
            snd_pcm_sframes_t got = snd_pcm_readi(pcm_.get(), frames, maxFrames);
            if (got > 0) {
                framesRead = static_cast<DWORD>(got);
                stalled_ = Clock::duration::zero();
                delivered_ = true;
                failing_ = false;
                return MMSYSERR_NOERROR;
            }
            const Clock::time_point now = Clock::now();
            stalled_ += std::min<Clock::duration>(now - lastLook, longestWait);
            lastLook = now;

            if (got == -ENODEV || snd_pcm_state(pcm_.get()) == SND_PCM_STATE_DISCONNECTED) {
                return MMSYSERR_NODRIVER;
            }
            if (got < 0 && got != -EAGAIN) {
                // An overrun (the caller queued no buffer in time, or the process was stopped)
                // loses data, as on Windows, and recording goes on: the stream is recovered as
                // ALSA's own tools do. One that fails again at once is tried again a little
                // later, until the device is looked at again.
                if (failing_ && rest(retryMilliseconds)) {
                    return MMSYSERR_NOERROR;
                }
                failing_ = true;
                if (snd_pcm_recover(pcm_.get(), static_cast<int>(got), 1) >= 0) {
                    snd_pcm_start(pcm_.get());
                }
            } else if (MMRESULT woken = await(); woken != MMSYSERR_NOERROR || wokenUp_) {
                wokenUp_ = false;
                return woken;
            }
            if (stalled_ > stallLimit()) {
                if (MMRESULT result = lookAgain(); result != MMSYSERR_NOERROR) {
                    return result;
                }
                stalled_ = Clock::duration::zero();
            }
        }
    }

    void wake() override { eventfd_write(wakeFd_, 1); }

private:
    void use(PcmHandle pcm)
    {
        pcm_ = std::move(pcm);
        int count = snd_pcm_poll_descriptors_count(pcm_.get());
        fds_.assign(static_cast<std::size_t>(std::max(count, 0)) + 1, pollfd{});
        fds_[0] = {wakeFd_, POLLIN, 0};
        snd_pcm_poll_descriptors(pcm_.get(), fds_.data() + 1, static_cast<unsigned>(count));
    }

    // True when wake() ended the wait.
    bool consumeWake()
    {
        if (fds_[0].revents & POLLIN) {
            eventfd_t ignored;
            eventfd_read(wakeFd_, &ignored);
            return true;
        }
        return false;
    }

    // Waits for frames, an error of the stream or wake(); sets wokenUp_ for a wake-up.
    MMRESULT await()
    {
        // Asked afresh before every wait, as snd_pcm_wait does: PipeWire's plugin then clears the
        // readiness its last cycle left, which would otherwise wake this thread many times per
        // period.
        snd_pcm_poll_descriptors(pcm_.get(), fds_.data() + 1,
                                 static_cast<unsigned>(fds_.size() - 1));
        int ready = ::poll(fds_.data(), fds_.size(), pollMilliseconds);
        if (ready < 0 && errno != EINTR) {
            return MMSYSERR_NODRIVER;
        }
        if (ready > 0 && consumeWake()) {
            wokenUp_ = true;
            return MMSYSERR_NOERROR;
        }
        unsigned short events = 0;
        if (ready > 0 &&
            snd_pcm_poll_descriptors_revents(pcm_.get(), fds_.data() + 1,
                                             static_cast<unsigned>(fds_.size() - 1), &events) < 0) {
            return MMSYSERR_NODRIVER;
        }
        if (ready > 0 && !(events & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) {
            // A descriptor that is ready with no frame due (PipeWire's plugin keeps its own
            // ready between the server's cycles) would turn the wait into a busy loop: rest a
            // little, woken by wake() all the same.
            wokenUp_ = rest(restMilliseconds);
        }
        // An error event is told apart by the next read: an overrun goes on, a device that
        // went away reports so.
        return MMSYSERR_NOERROR;
    }

    // Waits for milliseconds or wake(); true when woken.
    bool rest(int milliseconds)
    {
        return ::poll(fds_.data(), 1, milliseconds) > 0 && consumeWake();
    }

    // A device silent for a while is there as long as it opens: a stopped sound server, or one
    // that has not linked the stream yet, keeps the stream, which records once the server runs.
    // A stream that keeps failing although the device opens (its sound server was started
    // again) is replaced by a new one on the same device.
    MMRESULT lookAgain()
    {
        if (!failing_) {
            PcmHandle probe;
            MMRESULT opened = openPcm(pcmName_, probe);
            return opened == MMSYSERR_ALLOCATED ? MMSYSERR_NOERROR : opened;
        }
        pcm_.reset();
        PcmHandle fresh;
        if (MMRESULT result = openPcm(pcmName_, fresh); result != MMSYSERR_NOERROR) {
            return MMSYSERR_NODRIVER;
        }
        use(std::move(fresh));
        const DWORD period = installedPeriod_;
        installedPeriod_ = 0;
        if (start(period) != MMSYSERR_NOERROR) {
            return MMSYSERR_NODRIVER;
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT install(DWORD periodFrames)
    {
        snd_pcm_hw_params_t *params = nullptr;
        snd_pcm_hw_params_alloca(&params);
        snd_pcm_uframes_t period = periodFrames;
        unsigned int periods = periodsPerBuffer;
        if (!restrictToStereo16(pcm_.get(), params) ||
            snd_pcm_hw_params_set_rate(pcm_.get(), params, rate_, 0) < 0) {
            return WAVERR_BADFORMAT;
        }
        snd_pcm_hw_params_set_period_size_near(pcm_.get(), params, &period, nullptr);
        snd_pcm_hw_params_set_periods_near(pcm_.get(), params, &periods, nullptr);
        if (snd_pcm_hw_params(pcm_.get(), params) < 0) {
            return MMSYSERR_NOTSUPPORTED;
        }
        snd_pcm_hw_params_get_period_size(params, &period, nullptr);
        installedPeriod_ = periodFrames;
        actualPeriod_ = period;
        return MMSYSERR_NOERROR;
    }

    Clock::duration stallLimit() const
    {
        auto periodTime = std::chrono::microseconds(actualPeriod_ * 1'000'000 / rate_);
        return std::max<Clock::duration>(delivered_ ? shortestStall : firstFrameStall,
                                         stallPeriods * periodTime);
    }

    const std::string pcmName_;
    PcmHandle pcm_;
    const DWORD rate_;
    const int wakeFd_;
    std::vector<pollfd> fds_;
    DWORD installedPeriod_ = 0;
    snd_pcm_uframes_t actualPeriod_ = 0;
    // Waiting time without a frame since the last frame, start or look at the device.
    Clock::duration stalled_ = Clock::duration::zero();
    // Whether a frame came since the last start.
    bool delivered_ = false;
    // Whether the stream failed since its last frame or start.
    bool failing_ = false;
    bool wokenUp_ = false;
};

class AlsaDevice final : public CaptureDevice
{
public:
    explicit AlsaDevice(std::string pcmName) : pcmName_(std::move(pcmName)) {}

    std::string name() const override { return pcmName_; }

    UINT driverVersion() const override { return alsaDriverVersion; }

    MMRESULT capabilities(CaptureCapabilities &caps) override
    {
        std::lock_guard lock(mutex_);
        if (!caps_) {
            PcmHandle pcm;
            if (MMRESULT result = openPcm(pcmName_, pcm); result != MMSYSERR_NOERROR) {
                return result;
            }
            snd_pcm_hw_params_t *params = nullptr;
            snd_pcm_hw_params_alloca(&params);
            CaptureCapabilities probed{0, captureChannels};
            if (restrictToStereo16(pcm.get(), params)) {
                for (const RateBit &entry : probedRates) {
                    if (snd_pcm_hw_params_test_rate(pcm.get(), params, entry.rate, 0) == 0) {
                        probed.formats |= entry.bit;
                    }
                }
            }
            // Only an answer from the opened PCM is kept; a busy or absent device is asked again.
            caps_ = probed;
        }
        caps = *caps_;
        return MMSYSERR_NOERROR;
    }

    MMRESULT open(DWORD sampleRate, std::unique_ptr<CaptureStream> *stream) override
    {
        PcmHandle pcm;
        if (MMRESULT result = openPcm(pcmName_, pcm); result != MMSYSERR_NOERROR) {
            return result;
        }
        snd_pcm_hw_params_t *params = nullptr;
        snd_pcm_hw_params_alloca(&params);
        if (!restrictToStereo16(pcm.get(), params) ||
            snd_pcm_hw_params_set_rate(pcm.get(), params, sampleRate, 0) < 0) {
            return WAVERR_BADFORMAT;
        }
        if (stream) {
            int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wakeFd < 0) {
                return MMSYSERR_NOMEM;
            }
            *stream = std::make_unique<AlsaStream>(pcmName_, std::move(pcm), sampleRate, wakeFd);
        }
        return MMSYSERR_NOERROR;
    }

private:
    const std::string pcmName_;
    std::mutex mutex_;
    std::optional<CaptureCapabilities> caps_;
};

// One device object per PCM name for the life of the process, so that a probed answer is kept
// across enumerations.
std::shared_ptr<CaptureDevice> deviceNamed(const std::string &name)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<CaptureDevice>> devices;
    std::lock_guard lock(mutex);
    auto &device = devices[name];
    if (!device) {
        device = std::make_shared<AlsaDevice>(name);
    }
    return device;
}

// A hint string, freed by the holder.
struct HintString
{
    explicit HintString(char *text) : text(text) {}
    ~HintString() { std::free(text); }
    HintString(const HintString &) = delete;
    HintString &operator=(const HintString &) = delete;
    char *text;
};

} // namespace

std::vector<std::shared_ptr<CaptureDevice>> alsaCaptureDevices()
{
    silenceAlsa();
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) {
        return devices;
    }
    std::vector<std::string> seen;
    for (void **hint = hints; *hint; ++hint) {
        HintString name(snd_device_name_get_hint(*hint, "NAME"));
        HintString direction(snd_device_name_get_hint(*hint, "IOID"));
        // No direction means the PCM plays and records.
        if (!name.text || (direction.text && std::string(direction.text) != "Input")) {
            continue;
        }
        if (std::find(seen.begin(), seen.end(), name.text) != seen.end()) {
            continue;
        }
        seen.emplace_back(name.text);
        devices.push_back(deviceNamed(name.text));
    }
    snd_device_name_free_hint(hints);
    return devices;
}

std::shared_ptr<CaptureDevice> alsaDefaultDevice()
{
    return deviceNamed("default");
}

} // namespace winmm::alsa
