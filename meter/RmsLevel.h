#pragma once

// The level of an RMS bar: the root of the mean square of a peak bar's recent peaks, never
// above the peak bar's current value.

#include <array>
#include <cstdint>

// RmsLength entries of PeakHistory (newest first) are averaged, the ones the peak bar does not
// keep current included: they read 0.
std::int32_t rmsLevel(const std::array<std::int32_t, 151> &PeakHistory, std::int32_t LastValue,
                      std::uint16_t RmsLength);
