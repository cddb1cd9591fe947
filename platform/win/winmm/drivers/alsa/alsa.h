#pragma once

// The ALSA driver: every capture PCM that ALSA's device hints list (hardware, PipeWire,
// PulseAudio, PCMs with hints in an asoundrc), recorded as S16_LE stereo at the asked rate in
// periods of the caller's buffer size.

#include "platform/win/winmm/drivers/capturedevice.h"

#include <memory>
#include <vector>

namespace winmm::alsa {

// The hinted capture PCMs, in hint order; asks ALSA afresh on every call.
std::vector<std::shared_ptr<CaptureDevice>> alsaCaptureDevices();

// ALSA's "default" PCM, whether hinted or not.
std::shared_ptr<CaptureDevice> alsaDefaultDevice();

} // namespace winmm::alsa
