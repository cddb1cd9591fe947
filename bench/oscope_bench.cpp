// The cost of one refresh block on an oscilloscope: ProcessSamples of 298 stereo 16-bit frames
// on a 300 x 300 scope, which takes the trace, filters it, draws the connected lines with their
// amplitude record and copies the picture to the window.

#include "controls/MMOscope.h"
#include "platform/classlib/forms.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

namespace {

std::vector<std::int16_t> sineBlock()
{
    std::vector<std::int16_t> frames;
    for (std::int32_t i = 0; i < 298; ++i) {
        const double phase = 2 * std::numbers::pi * i / 37.0;
        frames.push_back(static_cast<std::int16_t>(std::lround(24000 * std::sin(phase))));
        frames.push_back(static_cast<std::int16_t>(std::lround(12000 * std::cos(phase))));
    }
    return frames;
}

// Left -298 puts the scope where the meter keeps its hidden ones; 0 shows the whole trace.
void processOneBlock(benchmark::State &state)
{
    const auto left = static_cast<std::int32_t>(state.range(0));
    auto form = std::make_unique<TForm>(nullptr);
    form->SetClientWidth(640);
    form->SetClientHeight(480);
    form->Show();
    auto *scope = new TMMOscope(form.get());
    scope->SetParent(form.get());
    scope->SetBounds(left, left == 0 ? 0 : -290, 300, 300);
    scope->SetKind(TMMOscopeKind::okConLines);
    scope->SetBitLength(TMMBits::b16Bit);
    scope->SetMode(TMMMode::mStereo);
    scope->SetChannel(TMMChannel::chLeft);
    scope->SetSampleRate(44100);
    scope->LowPass = true;
    const auto block = sineBlock();

    for (auto _ : state) {
        scope->ProcessSamples(block.data());
        benchmark::DoNotOptimize(scope->PointValues[297]);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(processOneBlock)->Arg(-298)->Arg(0)->ArgName("left");

} // namespace

int main(int argc, char **argv)
{
    // Headless unless the caller chose a display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
