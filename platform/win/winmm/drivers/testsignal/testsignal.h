#pragma once

// The test-signal driver: three devices (front L/R, centre/LFE, surround LS/RS) that together
// play the built-in 5.1 programme, or the 6-channel WAV file that the environment names, paced
// by the clock, so that the meter runs where no sound device is.

#include "platform/win/winmm/drivers/capturedevice.h"

#include <memory>
#include <vector>

namespace winmm::testsignal {

// Names a 6-channel 16-bit WAV file to play, looping, in place of the built-in programme.
constexpr const char *wavFileVariable = "TARVOLIN_TEST_SIGNAL_WAV";

// The three devices, in channel-pair order.
std::vector<std::shared_ptr<CaptureDevice>> testSignalDevices();

} // namespace winmm::testsignal
