#include "platform/win/winmm/drivers/devicelist.h"

#include "platform/win/winmm/drivers/alsa/alsa.h"
#include "platform/win/winmm/drivers/testsignal/testsignal.h"
#include "platform/win/winmm/mmresult.h"
#include "platform/win/winmm/wavein.h"

#include <mutex>
#include <vector>

namespace winmm {

namespace {

constexpr UINT mapperDriverVersion = 0x0100;

// Routes every call to ALSA's default PCM where it opens, else to the first test-signal device.
class MapperDevice final : public CaptureDevice
{
public:
    std::string name() const override
    {
        std::lock_guard lock(mutex_);
        return "Wave Mapper (" + targetName_ + ")";
    }

    UINT driverVersion() const override { return mapperDriverVersion; }

    MMRESULT capabilities(CaptureCapabilities &caps) override
    {
        std::shared_ptr<CaptureDevice> alsaDefault = alsa::alsaDefaultDevice();
        CaptureCapabilities probed;
        std::shared_ptr<CaptureDevice> target =
            alsaDefault->capabilities(probed) == MMSYSERR_NOERROR && probed.formats != 0
                ? alsaDefault
                : testsignal::testSignalDevices().front();
        remember(target == alsaDefault ? "ALSA default" : target->name());
        return target->capabilities(caps);
    }

    MMRESULT open(DWORD sampleRate, std::unique_ptr<CaptureStream> *stream) override
    {
        std::shared_ptr<CaptureDevice> alsaDefault = alsa::alsaDefaultDevice();
        if (alsaDefault->open(sampleRate, stream) == MMSYSERR_NOERROR) {
            remember("ALSA default");
            return MMSYSERR_NOERROR;
        }
        std::shared_ptr<CaptureDevice> fallback = testsignal::testSignalDevices().front();
        remember(fallback->name());
        return fallback->open(sampleRate, stream);
    }

private:
    void remember(const std::string &name)
    {
        std::lock_guard lock(mutex_);
        targetName_ = name;
    }

    mutable std::mutex mutex_;
    std::string targetName_ = "ALSA default";
};

std::mutex listMutex;
std::vector<std::shared_ptr<CaptureDevice>> devices;
bool enumerated = false;

// The test-signal devices come first, so that a change of the ALSA devices never moves them: a
// stored position of an ALSA device then names an ALSA device or lies beyond the list, and is
// never taken for the test signal.
UINT enumerateLocked()
{
    devices = testsignal::testSignalDevices();
    for (const std::shared_ptr<CaptureDevice> &device : alsa::alsaCaptureDevices()) {
        devices.push_back(device);
    }
    enumerated = true;
    return static_cast<UINT>(devices.size());
}

} // namespace

UINT enumerateCaptureDevices()
{
    std::lock_guard lock(listMutex);
    return enumerateLocked();
}

std::shared_ptr<CaptureDevice> captureDevice(UINT id)
{
    static const std::shared_ptr<CaptureDevice> mapper = std::make_shared<MapperDevice>();
    if (id == WAVE_MAPPER) {
        return mapper;
    }
    std::lock_guard lock(listMutex);
    if (!enumerated) {
        enumerateLocked();
    }
    return id < devices.size() ? devices[id] : nullptr;
}

} // namespace winmm
