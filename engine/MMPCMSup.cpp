/*
 * Converts byte counts, sample frames and milliseconds for a PCM wave format; sizes, copies,
 * checks and fills format records; and scans little-endian PCM buffers for trigger crossings,
 * peaks and extremes. The conversions share a rounding MulDivRound32 step, and the two that yield
 * bytes then round up to whole frames in roundUpToFrames. The trigger search turns the level into
 * a threshold, and searchCrossing picks a start, stride and partner distance for the sample width
 * and channel layout. firstCrossing then tests each pair against the flank's predicate. The peak
 * and min/max scans keep one tracker per channel that remembers where each extreme first occurs.
 */
#include "engine/MMPCMSup.h"

#include "engine/MMMath.h"
#include "platform/classlib/sysutils.h"

#include <bit>
#include <cstdlib>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "PCM samples are read in place as little-endian words");

namespace {

constexpr std::int32_t bytesPerPCMRecord = sizeof(WAVEFORMATEX);
constexpr std::uint32_t lowestPCMRate = 4000;
constexpr std::uint32_t highestPCMRate = 100000;
// Unsigned 8-bit PCM is silent at 128. This value offsets the 8-bit trigger threshold, centres the
// 8-bit peak magnitudes and moves the min/max results back to the raw byte scale.
constexpr std::int32_t silence8Bit = 128;

// Format fields are unsigned; the rounding division takes them as the 32-bit signed values
// they are in memory.
std::int32_t asSigned(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

// Rounds a byte count up to a whole number of frames, in unsigned 32-bit arithmetic.
std::int32_t roundUpToFrames(const WAVEFORMATEX &Format, std::int32_t bytes)
{
    const std::uint32_t blockAlign = Format.nBlockAlign;
    // A zero frame size would divide by zero below, so EDivByZero is raised here, as the
    // conversions do for a zero rate. Example: 5 bytes with nBlockAlign 4 become (5 + 3) / 4 * 4 =
    // 8.
    if (blockAlign == 0) {
        throw EDivByZero();
    }
    const std::uint32_t raw = static_cast<std::uint32_t>(bytes);
    return static_cast<std::int32_t>((raw + blockAlign - 1) / blockAlign * blockAlign);
}

bool is8Bit(const WAVEFORMATEX &Format)
{
    return Format.wBitsPerSample == 8;
}

std::int16_t loadWord(const std::uint8_t *at)
{
    std::int16_t word;
    // memcpy reads the word at any alignment of at, and the static_assert above makes its byte
    // order the buffers' little-endian order.
    std::memcpy(&word, at, sizeof word);
    return word;
}

std::int32_t loadSample8(const std::uint8_t *at)
{
    // 8-bit samples are unsigned, so the value lies in 0..255 with silence at 128.
    return *at;
}
std::int32_t loadSample16(const std::uint8_t *at)
{
    return loadWord(at);
}

// The first pair (a at start + j·pitch, b partner bytes later), j from 0 to count - 1, for which
// crosses(a, b) holds; the result is b's offset, or -1.
template <std::int32_t (*Load)(const std::uint8_t *), typename Crosses>
std::int32_t firstCrossing(const std::uint8_t *buffer, std::int32_t start, std::int32_t pitch,
                           std::int32_t partner, std::int32_t count, Crosses crosses)
{
    const std::uint8_t *a = buffer + start;
    // Example, 8-bit stereo right channel (start 1, pitch 2, partner 2): the loop compares bytes 1
    // and 3, then 3 and 5, and a hit on the first pair returns 3.
    for (std::int32_t j = 0; j < count; ++j, a += pitch) {
        if (crosses(Load(a), Load(a + partner))) {
            return start + j * pitch + partner;
        }
    }
    return -1;
}

template <typename Crosses>
std::int32_t searchCrossing(const WAVEFORMATEX &Format, const std::uint8_t *buffer,
                            std::int32_t Bytes, TMMChannel Channel, Crosses crosses)
{
    const bool left = Channel == TMMChannel::chBoth || Channel == TMMChannel::chLeft;
    const bool right = Channel == TMMChannel::chBoth || Channel == TMMChannel::chRight;
    if (is8Bit(Format)) {
        if (Format.nChannels != 2) {
            // Mono 8-bit pairs are neighbouring bytes; a count of Bytes - 2 stops with b at byte
            // Bytes - 2.
            return firstCrossing<loadSample8>(buffer, 0, 1, 1, Bytes - 2, crosses);
        }
        const std::int32_t steps = Bytes / 2 - 2;
        if (left && right) {
            // Left pair then right pair of each step: the byte pairs (i, i + 2) in byte order.
            return firstCrossing<loadSample8>(buffer, 0, 1, 2, 2 * steps, crosses);
        }
        if (left) {
            // Left alone compares bytes 0 and 2, 2 and 4, and so on; right alone starts one byte
            // later at the odd bytes.
            return firstCrossing<loadSample8>(buffer, 0, 2, 2, steps, crosses);
        }
        if (right) {
            return firstCrossing<loadSample8>(buffer, 1, 2, 2, steps, crosses);
        }
        return -1;
    }
    if (Format.nChannels != 2) {
        // 16-bit mono compares the words at byte offsets 0 and 2, 2 and 4, and so on, for Bytes /
        // 2 - 2 pairs.
        return firstCrossing<loadSample16>(buffer, 0, 2, 2, Bytes / 2 - 2, crosses);
    }
    // Both tests of a step read left samples: the first the frames k and k + 1, the second the
    // frames k + 1 and k + 2.
    const std::int32_t steps = Bytes / 4 - 2;
    // With fewer than three whole frames there is no step to test.
    if (steps < 1) {
        return -1;
    }
    if (left && right) {
        // The second test of step k is the first test of step k + 1, one step early, so the
        // scan visits the frame pairs 0 to steps in order.
        return firstCrossing<loadSample16>(buffer, 0, 4, 4, steps + 1, crosses);
    }
    if (left) {
        return firstCrossing<loadSample16>(buffer, 0, 4, 4, steps, crosses);
    }
    if (right) {
        // Starting at byte 4 begins at frames 1 and 2, still on the left words.
        return firstCrossing<loadSample16>(buffer, 4, 4, 4, steps, crosses);
    }
    return -1;
}

// The peak of one channel: the first sample of the largest magnitude.
template <typename Sample> struct PeakTracker
{
    std::int32_t magnitude = 0;
    Sample sample = 0;

    void see(Sample value, std::int32_t valueMagnitude)
    {
        // Only a strictly larger magnitude replaces the sample, so ties keep the earliest one; if
        // every magnitude is 0, the sample stays 0.
        if (valueMagnitude > magnitude) {
            magnitude = valueMagnitude;
            sample = value;
        }
    }
};

// The extremes of one channel and where they first occur.
struct MinMaxTracker
{
    // min and max have no default: the caller seeds them with the start values of the sample
    // width.
    std::int32_t min;
    std::int32_t max;
    std::int32_t minIndex = 0;
    std::int32_t maxIndex = 0;

    void see(std::int32_t value, std::int32_t index)
    {
        if (value < min) {
            min = value;
            minIndex = index;
        }
        if (value > max) {
            max = value;
            maxIndex = index;
        }
    }

    void report(std::int32_t offset, std::int16_t &first, std::int16_t &second) const
    {
        // When both indices are equal the minimum is reported first. Example: samples 5, -3, 9
        // give min -3 at index 1 and max 9 at index 2, so first is -3 and second is 9.
        const bool maxFirst = maxIndex < minIndex;
        first = static_cast<std::int16_t>((maxFirst ? max : min) + offset);
        second = static_cast<std::int16_t>((maxFirst ? min : max) + offset);
    }
};

} // namespace

std::int32_t BytesToSamples(const WAVEFORMATEX &Format, std::int32_t Bytes)
{
    // Example: 16-bit stereo at 44100 Hz has nAvgBytesPerSec 176400, so 1000 bytes give 1000 *
    // 44100 / 176400 = 250 frames.
    return MulDivRound32(Bytes, asSigned(Format.nSamplesPerSec), asSigned(Format.nAvgBytesPerSec));
}

std::int32_t BytesToMs(const WAVEFORMATEX &Format, std::int32_t Bytes)
{
    return MulDivRound32(Bytes, 1000, asSigned(Format.nAvgBytesPerSec));
}

std::int32_t SamplesToBytes(const WAVEFORMATEX &Format, std::int32_t Samples)
{
    // The rounded product may fall inside a frame; rounding up makes the result a frame boundary.
    return roundUpToFrames(Format, MulDivRound32(Samples, asSigned(Format.nAvgBytesPerSec),
                                                 asSigned(Format.nSamplesPerSec)));
}

std::int32_t SamplesToMs(const WAVEFORMATEX &Format, std::int32_t Samples)
{
    return MulDivRound32(Samples, 1000, asSigned(Format.nSamplesPerSec));
}

std::int32_t MsToSamples(const WAVEFORMATEX &Format, std::int32_t Ms)
{
    return MulDivRound32(Ms, asSigned(Format.nSamplesPerSec), 1000);
}

std::int32_t MsToBytes(const WAVEFORMATEX &Format, std::int32_t Ms)
{
    return roundUpToFrames(Format, MulDivRound32(Ms, asSigned(Format.nAvgBytesPerSec), 1000));
}

std::int32_t WaveFormatSize(const WAVEFORMATEX *Format)
{
    if (Format == nullptr) {
        return 0;
    }
    if (Format->wFormatTag == WAVE_FORMAT_PCM) {
        // For PCM the size is the fixed record alone, whatever cbSize holds; any other tag adds
        // cbSize bytes of extra data after the record.
        return bytesPerPCMRecord;
    }
    return bytesPerPCMRecord + Format->cbSize;
}

WAVEFORMATEX *CopyWaveFormat(const WAVEFORMATEX *Format)
{
    const std::int32_t size = WaveFormatSize(Format);
    if (size <= 0) {
        return nullptr;
    }
    auto *copy = static_cast<WAVEFORMATEX *>(GlobalAllocMem(size));
    std::memcpy(copy, Format, static_cast<std::size_t>(size));
    // The copied PCM record carries the source's cbSize field unchanged. Clearing it makes the
    // copy agree with the size WaveFormatSize gives for PCM.
    if (copy->wFormatTag == WAVE_FORMAT_PCM) {
        copy->cbSize = 0;
    }
    return copy;
}

bool IsValidPCMFormat(const WAVEFORMATEX *Format)
{
    return Format != nullptr && Format->wFormatTag == WAVE_FORMAT_PCM &&
           (Format->wBitsPerSample == 8 || Format->wBitsPerSample == 16) &&
           (Format->nChannels == 1 || Format->nChannels == 2 || Format->nChannels == 4) &&
           Format->nSamplesPerSec >= lowestPCMRate && Format->nSamplesPerSec <= highestPCMRate;
}

void BuildPCMFormat(WAVEFORMATEX &Format, std::uint16_t Bits, std::uint16_t Channels,
                    std::uint32_t SampleRate)
{
    Format.wFormatTag = WAVE_FORMAT_PCM;
    Format.nChannels = Channels;
    Format.nSamplesPerSec = SampleRate;
    Format.wBitsPerSample = Bits;
    // Example: 16 bits in 2 channels give (16 * 2) >> 3 = 4 bytes per frame, so 44100 Hz gives
    // nAvgBytesPerSec 176400.
    Format.nBlockAlign = static_cast<std::uint16_t>((std::uint32_t{Bits} * Channels) >> 3);
    Format.nAvgBytesPerSec = std::uint32_t{Format.nBlockAlign} * SampleRate;
    Format.cbSize = 0;
}

std::int32_t FindPCMTrigger(const WAVEFORMATEX &Format, const void *Buffer, std::int32_t Bytes,
                            TMMChannel Channel, TMMTriggerMode Mode, std::int32_t Level)
{
    // tmNone and an empty or negative byte count find nothing.
    if (Mode == TMMTriggerMode::tmNone || Bytes <= 0) {
        return -1;
    }
    // The down flank mirrors the level; the 32-bit arithmetic wraps as the register does.
    const std::uint32_t level = static_cast<std::uint32_t>(Level);
    const std::uint32_t mirrored = Mode == TMMTriggerMode::tmDownFlank ? 0u - level : level;
    // The threshold on the samples' own scale.
    std::int32_t threshold;
    if (is8Bit(Format)) {
        // Example: Level 50 on 8-bit data gives 50 * 127 / 100 + 128 = 191 for the up flank;
        // mirrored to -50 for the down flank, it gives -6350 / 100 + 128 = 65. On 16-bit data the
        // thresholds are 16350 and -16350.
        threshold = static_cast<std::int32_t>(mirrored * 127u) / 100 + silence8Bit;
    } else {
        threshold = static_cast<std::int32_t>(mirrored * 327u);
    }
    // The first crossing in scan order.
    const auto *buffer = static_cast<const std::uint8_t *>(Buffer);
    switch (Mode) {
    case TMMTriggerMode::tmUpFlank:
        return searchCrossing(Format, buffer, Bytes, Channel,
                              [threshold](std::int32_t a, std::int32_t b) {
                                  // The earlier sample is below the threshold and the later one
                                  // reaches it; the result is the later sample's offset.
                                  return a < threshold && threshold <= b;
                              });
    case TMMTriggerMode::tmDownFlank:
        return searchCrossing(Format, buffer, Bytes, Channel,
                              [threshold](std::int32_t a, std::int32_t b) {
                                  return a > threshold && threshold >= b;
                              });
    default:
        return -1;
    }
}

void FindPCMPeak(const WAVEFORMATEX &Format, const void *Buffer, std::int32_t Bytes,
                 std::int16_t &Left, std::int16_t &Right)
{
    const auto *buffer = static_cast<const std::uint8_t *>(Buffer);
    // Every channel count other than 1 is read as interleaved pairs.
    const bool mono = Format.nChannels == 1;
    if (is8Bit(Format)) {
        PeakTracker<std::uint8_t> left, right;
        if (mono) {
            for (std::int32_t i = 0; i < Bytes; ++i) {
                // The magnitude is the distance from 128, but the tracker keeps the raw byte.
                left.see(buffer[i], std::abs(buffer[i] - silence8Bit));
            }
            // Mono data reports its one channel as both Left and Right.
            right = left;
        } else {
            for (std::int32_t i = 0; i < Bytes / 2; ++i) {
                left.see(buffer[2 * i], std::abs(buffer[2 * i] - silence8Bit));
                right.see(buffer[2 * i + 1], std::abs(buffer[2 * i + 1] - silence8Bit));
            }
        }
        Left = left.sample;
        Right = right.sample;
        return;
    }
    PeakTracker<std::int16_t> left, right;
    if (mono) {
        for (std::int32_t i = 0; i < Bytes / 2; ++i) {
            const std::int16_t s = loadWord(buffer + 2 * i);
            left.see(s, std::abs(std::int32_t{s}));
        }
        right = left;
    } else {
        for (std::int32_t i = 0; i < Bytes / 4; ++i) {
            const std::int16_t l = loadWord(buffer + 4 * i);
            const std::int16_t r = loadWord(buffer + 4 * i + 2);
            left.see(l, std::abs(std::int32_t{l}));
            right.see(r, std::abs(std::int32_t{r}));
        }
    }
    Left = left.sample;
    Right = right.sample;
}

void FindPCMMinMax(const WAVEFORMATEX &Format, const void *Buffer, std::int32_t Bytes,
                   std::int16_t &LeftFirst, std::int16_t &LeftSecond, std::int16_t &RightFirst,
                   std::int16_t &RightSecond)
{
    const auto *buffer = static_cast<const std::uint8_t *>(Buffer);
    const bool mono = Format.nChannels == 1;
    const bool eightBit = is8Bit(Format);
    const std::int32_t bytesPerFrame = (eightBit ? 1 : 2) * (mono ? 1 : 2);
    // Only whole frames are scanned; the bytes of a trailing partial frame are not read.
    const std::int32_t frames = Bytes / bytesPerFrame;

    // Too short a stretch never reaches the scan.
    if (frames <= 0) {
        const std::int16_t none = eightBit ? silence8Bit : 0;
        LeftFirst = LeftSecond = RightFirst = RightSecond = none;
        return;
    }
    // Scan with the start values of the sample width.
    const std::int32_t startMin = eightBit ? 127 : 32767;
    // min starts at the top of the scale and max at its negative (127 and -127 for 8-bit), so the
    // first sample of a usual signal replaces both.
    MinMaxTracker left{startMin, -startMin};
    MinMaxTracker right{startMin, -startMin};
    if (eightBit) {
        for (std::int32_t i = 0; i < frames; ++i) {
            // 8-bit samples are compared on a signed scale around 0; report adds the 128 back.
            left.see(buffer[i * bytesPerFrame] - silence8Bit, i);
            if (!mono) {
                right.see(buffer[2 * i + 1] - silence8Bit, i);
            }
        }
    } else {
        for (std::int32_t i = 0; i < frames; ++i) {
            left.see(loadWord(buffer + i * bytesPerFrame), i);
            if (!mono) {
                right.see(loadWord(buffer + 4 * i + 2), i);
            }
        }
    }
    // Report in order of occurrence, 8-bit data on the raw byte scale.
    const std::int32_t offset = eightBit ? silence8Bit : 0;
    // For mono data the left tracker also gives the Right pair.
    left.report(offset, LeftFirst, LeftSecond);
    (mono ? left : right).report(offset, RightFirst, RightSecond);
}
