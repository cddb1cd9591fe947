// One block of 99 stereo frames through a peak bar of the level window (22 x 554, vertical, no
// bevel, one-pixel spots, step-up decay, three peak spots): ProcessSamples with its repaint to
// the shown window. The meter feeds six such bars about 2,800 blocks a second at 48 kHz; the
// counter "core_share_at_2800_blocks_per_s" gives the share of one core that load costs.

#include "controls/MMLevel.h"
#include "platform/classlib/forms.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

constexpr int frames = 99;
constexpr int blocksPerBuffer = 20; // 8192-byte buffers give 20 whole blocks of 396 bytes
constexpr double meterBlocksPerSecond = 2800;

enum class Signal
{
    alternating, // -6 and -26 dB in turn, without decay: every block moves the bar far
    steady,      // a steady -6 dB tone: every block repaints for the peak it captures again
    stepping     // 40 dB stepped through in a scrambled order, with the level window's decay
};

// Four buffers of a 1 kHz tone at the levels of the signal, block by block.
std::vector<std::uint8_t> toneBuffers(Signal signal)
{
    std::vector<std::uint8_t> data;
    long phase = 0;
    for (int block = 0; block < 4 * blocksPerBuffer; ++block) {
        const double dB = signal == Signal::alternating ? (block % 2 == 0 ? -6 : -26)
                          : signal == Signal::steady    ? -6
                                                        : -((block * 7) % 40);
        const double amplitude = 32767 * std::pow(10.0, dB / 20);
        for (int i = 0; i < frames; ++i, ++phase) {
            const double s = std::sin(2 * std::numbers::pi * (phase % 48) / 48);
            const auto sample = static_cast<std::uint16_t>(std::lround(amplitude * s));
            for (int channel = 0; channel < 2; ++channel) {
                data.push_back(static_cast<std::uint8_t>(sample & 0xFF));
                data.push_back(static_cast<std::uint8_t>(sample >> 8));
            }
        }
    }
    return data;
}

void configurePeakBar(TMMLevel &bar)
{
    bar.Bevel()->SetBevelOuter(TBevelCut::bvNone);
    bar.SetKind(TMMLevelKind::lkVertical);
    bar.SetBounds(52, 123, 22, 554);
    bar.SetSpotSpace(0);
    bar.SetBar1Color(clYellow);
    bar.SetBar2Color(clYellow);
    bar.SetBar3Color(clRed);
    bar.SetInactive1Color(clBlack);
    bar.SetInactive2Color(clBlack);
    bar.SetInactive3Color(clBlack);
    bar.SetPoint1(57);
    bar.SetPoint2(90);
    bar.SetBitLength(TMMBits::b16Bit);
    bar.SetMode(TMMMode::mStereo);
    bar.SetChannel(TMMChannel::chLeft);
    bar.SetSamples(frames);
    bar.SetSensitivy(-72);
    bar.SetPeakDelay(25);
    bar.SetPeakSpeed(25);
    bar.SetDecayMode(TMMDecayMode::dmStepUp);
    bar.SetDecay(12);
    bar.SetNumPeaks(3);
}

void runBlocks(benchmark::State &state, TMMLevel &bar)
{
    const auto signal = static_cast<Signal>(state.range(0));
    if (signal == Signal::alternating)
        bar.SetDecayMode(TMMDecayMode::dmNone);
    const std::vector<std::uint8_t> data = toneBuffers(signal);
    const std::size_t blocks = data.size() / static_cast<std::size_t>(bar.BlockBytes);
    std::size_t block = 0;
    std::int64_t repaints = 0;
    bar.OnPaint = [&repaints](TObject *) { ++repaints; };
    for (auto _ : state) {
        bar.ProcessSamples(data.data() + block * static_cast<std::size_t>(bar.BlockBytes));
        block = (block + 1) % blocks;
    }
    state.SetItemsProcessed(state.iterations());
    const char *const labels[] = {"alternating -6/-26 dB", "steady tone", "stepping levels"};
    state.SetLabel(labels[state.range(0)]);
    state.counters["repaints_per_block"] =
        benchmark::Counter(static_cast<double>(repaints) / static_cast<double>(state.iterations()));
    // Seconds per block times the meter's blocks per second.
    state.counters["core_share_at_2800_blocks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / meterBlocksPerSecond,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole path: the block, the level, the repaint through the window's device context.
void ProcessAndRepaintBlock(benchmark::State &state)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 649, 748);
    form.Show();
    auto *bar = new TMMLevel(&form);
    bar->SetParent(&form);
    configurePeakBar(*bar);
    runBlocks(state, *bar);
}
BENCHMARK(ProcessAndRepaintBlock)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
// A fixed number of blocks, for instruction counts (callgrind) that compare from run to run.
BENCHMARK(ProcessAndRepaintBlock)
    ->Name("ProcessAndRepaintBlock/fixed")
    ->DenseRange(0, 2)
    ->Iterations(4000)
    ->Unit(benchmark::kMicrosecond);

// The same bar without a window: the processing alone; the paint is skipped.
void ProcessBlockOnly(benchmark::State &state)
{
    TMMLevel bar(nullptr);
    configurePeakBar(bar);
    runBlocks(state, bar);
}
BENCHMARK(ProcessBlockOnly)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

// The window needs a Qt application; headless unless the caller chose a platform.
int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
