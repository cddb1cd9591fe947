// The detector's bin magnitudes against the arithmetic they are defined by: the window weighting
// through MulDiv32 and the square root taken in extended precision. The detector computes both
// faster; these tests hold it to the same numbers.

#include "engine/MMFFT.h"
#include "engine/MMMath.h"
#include "engine/MMPeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The square root cut to a whole number as the detector defines it.
std::int64_t extendedRoot(float p)
{
    return static_cast<std::int64_t>(std::sqrt(static_cast<long double>(p)));
}

std::int64_t doubleRoot(float p)
{
    return static_cast<std::int64_t>(std::sqrt(static_cast<double>(p)));
}

// Both roots are correctly rounded and so never decrease as p grows; their whole parts can only
// differ just below or at a square n * n. Checking the largest float below every square and the
// smallest one at or above it therefore covers every float up to the last square checked.
// A bin's p is at most 2 * 65534^2 < 2^34 (a frame of full-scale samples, divided by half its
// length), so squares up to 2^40 cover it with room to spare.
TEST(PeakDetectBinRoot, DoubleAndExtendedRootsCutToTheSameWholeNumberForEveryReachableFloat)
{
    constexpr std::int64_t lastRoot = std::int64_t{1} << 20;
    std::int64_t mismatches = 0;
    for (std::int64_t n = 1; n <= lastRoot; ++n) {
        const double square = static_cast<double>(n * n);
        float atOrAbove = static_cast<float>(square);
        if (static_cast<double>(atOrAbove) < square)
            atOrAbove = std::nextafter(atOrAbove, INFINITY);
        const float below = std::nextafter(atOrAbove, 0.0f);
        if (doubleRoot(atOrAbove) != n || extendedRoot(atOrAbove) != n ||
            doubleRoot(below) != n - 1 || extendedRoot(below) != n - 1) {
            if (++mismatches <= 5)
                ADD_FAILURE() << "around " << n << "^2: below " << below << " gives "
                              << doubleRoot(below) << " (double) and " << extendedRoot(below)
                              << " (extended), at " << atOrAbove << " gives "
                              << doubleRoot(atOrAbove) << " and " << extendedRoot(atOrAbove);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The bins of one frame computed the defining way: MulDiv32 weighting, the transform, the
// extended-precision root.
std::vector<std::int32_t> referenceBins(const std::vector<std::int16_t> &frame, int channels,
                                        TMMChannel channel, std::int32_t length)
{
    std::vector<std::int32_t> window(static_cast<std::size_t>(length));
    BuildWindowTable(window.data(), TMMFFTWindow::fwHanning,
                     static_cast<std::uint8_t>(std::log2(length)));
    std::vector<float> x(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i) {
        std::int32_t s;
        if (channels == 1)
            s = frame[static_cast<std::size_t>(i)];
        else if (channel == TMMChannel::chBoth)
            s = (frame[static_cast<std::size_t>(2 * i)] +
                 frame[static_cast<std::size_t>(2 * i + 1)]) /
                2;
        else
            s = frame[static_cast<std::size_t>(2 * i + static_cast<int>(channel) - 1)];
        x[static_cast<std::size_t>(i)] =
            static_cast<float>(MulDiv32(s, window[static_cast<std::size_t>(i)], 32768));
    }
    FFTRecordPtr fft(CreateFFT(static_cast<std::int32_t>(std::log2(length))));
    RealFFT(fft.get(), x.data(), 1);
    std::vector<std::int32_t> bins;
    const float half = static_cast<float>(length / 2);
    for (std::int32_t i = 0; i < length / 2; ++i) {
        const float re = x[static_cast<std::size_t>(2 * i)] / half;
        const float im = x[static_cast<std::size_t>(2 * i + 1)] / half;
        float p = re * re + im * im;
        if (!(p >= 0))
            p = 0;
        bins.push_back(static_cast<std::int32_t>(extendedRoot(p)));
    }
    return bins;
}

// Random buffers from quiet to full scale (both extremes of a 16-bit sample included), in
// every channel choice, mono and stereo, give exactly the reference bins.
TEST(PeakDetectBins, RandomBuffersGiveTheReferenceBins)
{
    std::mt19937 random(22);
    struct Case
    {
        int channels;
        TMMChannel channel;
        std::int32_t length;
    };
    const Case cases[] = {{2, TMMChannel::chBoth, 8192},  {2, TMMChannel::chLeft, 8192},
                          {2, TMMChannel::chRight, 8192}, {1, TMMChannel::chBoth, 8192},
                          {2, TMMChannel::chBoth, 1024},  {2, TMMChannel::chLeft, 32768}};
    for (const Case &c : cases) {
        for (int amplitude : {3, 700, 32768}) {
            SCOPED_TRACE(testing::Message()
                         << c.channels << " channels, channel " << static_cast<int>(c.channel)
                         << ", length " << c.length << ", amplitude " << amplitude);
            TMMPeakDetect detector(nullptr);
            detector.SetFFTLength(c.length);
            detector.SetWindow(TMMFFTWindow::fwHanning);
            detector.SetChannel(c.channel);
            const auto channels = static_cast<std::uint16_t>(c.channels);
            const WAVEFORMATEX format{WAVE_FORMAT_PCM,
                                      channels,
                                      48000,
                                      48000u * 2 * channels,
                                      static_cast<std::uint16_t>(2 * channels),
                                      16,
                                      0};
            detector.SetWaveFormat(&format);
            detector.SetBufferSize(8192);
            detector.Opened();
            detector.Started();
            std::vector<std::int32_t> got;
            detector.OnPeakReady = [&got](TObject *, std::int32_t, std::int32_t Value) {
                got.push_back(Value);
            };

            // One 8192-byte buffer.
            std::uniform_int_distribution<int> sample(-amplitude, amplitude - 1);
            std::vector<std::int16_t> samples(4096);
            for (auto &s : samples)
                s = static_cast<std::int16_t>(sample(random));
            if (amplitude == 32768) {
                samples[10] = -32768;
                samples[11] = 32767;
            }
            WAVEHDR header{};
            header.lpData = reinterpret_cast<LPSTR>(samples.data());
            header.dwBufferLength = 8192;
            header.dwBytesRecorded = 8192;
            detector.BufferReady(&header);

            // Frames of the buffer, the last one padded with silence as the detector pads it.
            std::vector<std::int32_t> expected;
            const auto frameSamples = static_cast<std::size_t>(c.length * c.channels);
            for (std::size_t first = 0; first < samples.size(); first += frameSamples) {
                std::vector<std::int16_t> frame(frameSamples, 0);
                std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first),
                          samples.begin() + static_cast<std::ptrdiff_t>(
                                                std::min(samples.size(), first + frameSamples)),
                          frame.begin());
                const auto bins = referenceBins(frame, c.channels, c.channel, c.length);
                expected.insert(expected.end(), bins.begin(), bins.end());
            }
            EXPECT_EQ(got, expected);
        }
    }
}

// A buffer that ends inside a sample frame: the frame's missing bytes read as silence, and so do
// the frames after it. Byte counts that end a frame of the transform, a sample frame, and inside
// a sample (stereo 16-bit, a 1024-point transform; the window weighs the first and last sample
// frames with 0, so the cut comes further in).
TEST(PeakDetectBins, ABufferCutShortIsPaddedWithSilence)
{
    constexpr std::int32_t length = 1024;
    constexpr std::int32_t frameBytes = length * 4;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::int32_t recorded :
         {frameBytes, frameBytes + 400, frameBytes + 403, 2 * frameBytes - 9}) {
        SCOPED_TRACE(testing::Message() << recorded << " bytes");
        TMMPeakDetect detector(nullptr);
        detector.SetFFTLength(length);
        detector.SetWindow(TMMFFTWindow::fwHanning);
        detector.SetChannel(TMMChannel::chBoth);
        const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 48000 * 4, 4, 16, 0};
        detector.SetWaveFormat(&format);
        detector.SetBufferSize(8192);
        detector.Opened();
        detector.Started();
        std::vector<std::int32_t> got;
        detector.OnPeakReady = [&got](TObject *, std::int32_t, std::int32_t Value) {
            got.push_back(Value);
        };

        std::vector<std::uint8_t> bytes(8192);
        for (auto &b : bytes)
            b = static_cast<std::uint8_t>(byte(random));
        WAVEHDR header{};
        header.lpData = reinterpret_cast<LPSTR>(bytes.data());
        header.dwBufferLength = 8192;
        header.dwBytesRecorded = static_cast<DWORD>(recorded);
        detector.BufferReady(&header);

        std::vector<std::int32_t> expected;
        for (std::int32_t first = 0; first < recorded; first += frameBytes) {
            std::vector<std::uint8_t> frameBytesPadded(frameBytes, 0);
            std::copy(bytes.begin() + first, bytes.begin() + std::min(recorded, first + frameBytes),
                      frameBytesPadded.begin());
            std::vector<std::int16_t> frame(2 * length);
            std::memcpy(frame.data(), frameBytesPadded.data(), frameBytesPadded.size());
            const auto bins = referenceBins(frame, 2, TMMChannel::chBoth, length);
            expected.insert(expected.end(), bins.begin(), bins.end());
        }
        EXPECT_EQ(got, expected);
    }
}

} // namespace
