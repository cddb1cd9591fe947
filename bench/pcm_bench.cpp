// The three searches over one capture buffer: 8192 bytes of 16-bit stereo at 44100 Hz.

#include "engine/MMPCMSup.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr std::int32_t bufferBytes = 8192;
// Each stereo 16-bit frame is 2 channels × 2 bytes, so 8192 bytes hold 2048 frames.
constexpr int frames = bufferBytes / 4;

WAVEFORMATEX stereo16()
{
    WAVEFORMATEX format{};
    // Filled for 16 bits, 2 channels and 44100 Hz, matching the interleaved samples built below.
    BuildPCMFormat(format, 16, 2, 44100);
    return format;
}

// Music-like material: a 440 Hz tone under noise, left and right apart.
std::vector<std::int16_t> programme()
{
    // A fixed seed gives every run the same buffer, so results stay comparable from run to run.
    std::mt19937 random(2016);
    std::uniform_int_distribution<int> noise(-4000, 4000);
    // The samples are interleaved left, right: 2 × 2048 = 4096 samples, which is exactly
    // bufferBytes.
    std::vector<std::int16_t> samples(2 * frames);
    for (int i = 0; i < frames; ++i) {
        const double tone = 20000 * std::sin(2 * std::numbers::pi * 440 * i / 44100.0);
        // A left peak of 20000 + 4000 = 24000 and a right peak of 14000 + 4000 = 18000 both stay
        // inside the int16 range.
        samples[2 * i] = static_cast<std::int16_t>(tone + noise(random));
        samples[2 * i + 1] = static_cast<std::int16_t>(-0.7 * tone + noise(random));
    }
    return samples;
}

void FindPCMPeakBuffer(benchmark::State &state)
{
    const WAVEFORMATEX format = stereo16();
    const auto samples = programme();
    for (auto _ : state) {
        std::int16_t left, right;
        FindPCMPeak(format, samples.data(), bufferBytes, left, right);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    // Throughput is counted in bytes: iterations × 8192.
    state.SetBytesProcessed(state.iterations() * bufferBytes);
}
BENCHMARK(FindPCMPeakBuffer);

// The connector's search (both channels, up flank, level 0) on a buffer whose only crossing
// is at its end, so that the whole buffer is scanned.
void FindPCMTriggerFullScan(benchmark::State &state)
{
    const WAVEFORMATEX format = stereo16();
    auto samples = programme();
    for (int i = 0; i < frames; ++i) {
        // The low 14 bits give 0..16383, so each left sample becomes a value from -1 down to
        // -16384 and never reaches zero or above.
        samples[2 * i] = static_cast<std::int16_t>(-1 - (samples[2 * i] & 0x3FFF));
    }
    // Frame 2047 is the first left sample at or above zero, so the left channel's only up-flank is
    // at the very end.
    samples[2 * (frames - 1)] = 100;
    for (auto _ : state) {
        const std::int32_t offset = FindPCMTrigger(
            format, samples.data(), bufferBytes, TMMChannel::chBoth, TMMTriggerMode::tmUpFlank, 0);
        benchmark::DoNotOptimize(offset);
    }
    state.SetBytesProcessed(state.iterations() * bufferBytes);
}
BENCHMARK(FindPCMTriggerFullScan);

void FindPCMMinMaxBuffer(benchmark::State &state)
{
    const WAVEFORMATEX format = stereo16();
    const auto samples = programme();
    for (auto _ : state) {
        std::int16_t leftFirst, leftSecond, rightFirst, rightSecond;
        // A single call yields four values, two for each channel, and each is kept live below.
        FindPCMMinMax(format, samples.data(), bufferBytes, leftFirst, leftSecond, rightFirst,
                      rightSecond);
        benchmark::DoNotOptimize(leftFirst);
        benchmark::DoNotOptimize(leftSecond);
        benchmark::DoNotOptimize(rightFirst);
        benchmark::DoNotOptimize(rightSecond);
    }
    state.SetBytesProcessed(state.iterations() * bufferBytes);
}
BENCHMARK(FindPCMMinMaxBuffer);

} // namespace
