#pragma once

// Wave-format records and buffers of PCM samples: conversions between bytes, sample frames and
// milliseconds; the size, copy, check and construction of a format record; and the trigger, peak
// and minimum/maximum searches over a stretch of samples. Nothing here keeps state.

#include "engine/MMUtils.h"
#include "platform/win/winmm/waveformat.h"

#include <cstdint>

// Samples means sample frames. All six round to the nearest value, halves away from zero; a
// zero rate raises EDivByZero.
std::int32_t BytesToSamples(const WAVEFORMATEX &Format, std::int32_t Bytes);
std::int32_t BytesToMs(const WAVEFORMATEX &Format, std::int32_t Bytes);
// Rounded up to a whole number of frames.
std::int32_t SamplesToBytes(const WAVEFORMATEX &Format, std::int32_t Samples);
std::int32_t SamplesToMs(const WAVEFORMATEX &Format, std::int32_t Samples);
std::int32_t MsToSamples(const WAVEFORMATEX &Format, std::int32_t Ms);
// Rounded up to a whole number of frames.
std::int32_t MsToBytes(const WAVEFORMATEX &Format, std::int32_t Ms);

// Bytes of the record with its extra data; 0 for nil.
std::int32_t WaveFormatSize(const WAVEFORMATEX *Format);

// A copy in a new global-memory block, which the caller frees with GlobalFreeMem; nil for nil.
// A PCM copy has cbSize 0. Raises EOutOfMemory when no block can be had.
WAVEFORMATEX *CopyWaveFormat(const WAVEFORMATEX *Format);

// PCM with 8 or 16 bits, 1, 2 or 4 channels and 4000 to 100000 frames per second.
bool IsValidPCMFormat(const WAVEFORMATEX *Format);

// Fills the record for PCM; validates nothing.
void BuildPCMFormat(WAVEFORMATEX &Format, std::uint16_t Bits, std::uint16_t Channels,
                    std::uint32_t SampleRate);

// The byte offset of the later sample of the first crossing of Level (percent of full scale)
// in the direction Mode, or -1. On 16-bit stereo data the search follows the left channel
// whatever Channel is, and every result is the start of a frame.
std::int32_t FindPCMTrigger(const WAVEFORMATEX &Format, const void *Buffer, std::int32_t Bytes,
                            TMMChannel Channel, TMMTriggerMode Mode, std::int32_t Level);

// Per channel, the first sample of the largest magnitude, with its sign (8-bit data: its raw
// byte value); 0 for a silent channel.
void FindPCMPeak(const WAVEFORMATEX &Format, const void *Buffer, std::int32_t Bytes,
                 std::int16_t &Left, std::int16_t &Right);

// Per channel, the smallest and the largest sample, in the order in which they occur (8-bit
// data on the raw byte scale).
void FindPCMMinMax(const WAVEFORMATEX &Format, const void *Buffer, std::int32_t Bytes,
                   std::int16_t &LeftFirst, std::int16_t &LeftSecond, std::int16_t &RightFirst,
                   std::int16_t &RightSecond);
