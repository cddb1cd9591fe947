#pragma once

// The numbered wave-in devices: the three test-signal devices (0 to 2), then ALSA's hinted capture
// PCMs; and the mapper, which is ALSA's "default" where it opens, else the first test-signal device.

#include "platform/win/winmm/drivers/capturedevice.h"

#include <memory>

namespace winmm {

// Asks the drivers afresh and numbers their devices; returns how many there are.
UINT enumerateCaptureDevices();

// Device id of the last enumeration (enumerating once if there was none), or the mapper for
// WAVE_MAPPER; nullptr when the id is out of range.
std::shared_ptr<CaptureDevice> captureDevice(UINT id);

} // namespace winmm
