// One 8192-byte capture buffer (16-bit stereo, 2048 frames) through the meter's peak detector:
// the peak search, the averaging, the Hanning-weighted 8192-point FFT and 4096 OnPeakReady
// calls to a trivial handler; and the bare 8192-point transform for comparison.

#include "engine/MMFFT.h"
#include "engine/MMPeak.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr std::int32_t bufferBytes = 8192;
// Each stereo 16-bit frame takes 4 bytes, so 8192 bytes hold 2048 frames.
constexpr std::int32_t frames = bufferBytes / 4;

// A mix of two tones, so that the buffer is not silence.
std::vector<std::int16_t> tones()
{
    std::vector<std::int16_t> samples(2 * frames);
    for (std::int32_t t = 0; t < frames; ++t) {
        // Multiplying the phase by 440 or by 1000 gives a 440 Hz left tone of amplitude 12000 and
        // a 1000 Hz right tone of amplitude 9000.
        const double phase = 2 * std::numbers::pi * t / 44100.0;
        samples[2 * t] = static_cast<std::int16_t>(12000 * std::sin(440 * phase));
        samples[2 * t + 1] = static_cast<std::int16_t>(9000 * std::sin(1000 * phase));
    }
    return samples;
}

void PeakDetectBuffer(benchmark::State &state)
{
    TMMPeakDetect detector(nullptr);
    detector.SetFFTLength(8192);
    detector.SetWindow(TMMFFTWindow::fwHanning);
    // Argument 0 turns averaging off; 299 turns it on with a length of 299.
    detector.IntegrationOn = state.range(0) != 0;
    detector.IntegrationLength = static_cast<std::int32_t>(state.range(0));
    std::int64_t sum = 0;
    // The handler sums the values, so the 4096 calls do observable work that DoNotOptimize keeps.
    detector.OnPeakReady = [&sum](TObject *, std::int32_t, std::int32_t Value) { sum += Value; };
    // Fields: PCM, 2 channels, 44100 Hz, 176400 bytes per second, 4-byte block align, 16 bits per
    // sample, no extra bytes.
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    detector.SetWaveFormat(&format);
    detector.SetBufferSize(bufferBytes);
    // The detector goes through Opened and then Started before any buffer arrives, in the same
    // order a capture takes.
    detector.Opened();
    detector.Started();

    std::vector<std::int16_t> samples = tones();
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(samples.data());
    header.dwBufferLength = bufferBytes;
    // The full 8192 bytes are marked as recorded, so each BufferReady call processes the whole
    // buffer.
    header.dwBytesRecorded = bufferBytes;
    for (auto _ : state) {
        detector.BufferReady(&header);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * bufferBytes);
    state.SetLabel(state.range(0) ? "averaging over " + std::to_string(state.range(0))
                                  : std::string("no averaging"));
}
BENCHMARK(PeakDetectBuffer)->Arg(0)->Arg(299);

void RealFFT8192(benchmark::State &state)
{
    // An order of 13 gives 2^13 = 8192 points, which matches the input length.
    FFTRecordPtr fft(CreateFFT(13));
    std::vector<float> input(8192);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
    std::vector<float> data(input.size());
    for (auto _ : state) {
        // The same input is restored before every transform, since RealFFT is handed data's
        // storage directly.
        data = input;
        RealFFT(fft.get(), data.data(), 1);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RealFFT8192);

} // namespace
