// The cost of the analysis that runs after every refresh step, on the meter's own windows: each
// connector's trigger handler (three or four correlations over the hidden scopes' traces with
// their bars, the ball step on the front pair, two RMS bars) per call, and the three handlers
// as they run live on the test signal, with the loop's step rate and their share of one core.

#include "engine/MMUtils.h"
#include "engine/MMWavIn.h"
#include "meter/MeterWindows.h"
#include "meter/Settings.h"
#include "meter/registration.h"
#include "meter/uInfo.h"
#include "meter/uLevel.h"
#include "meter/uMain.h"
#include "platform/classlib/application.h"
#include "platform/classlib/screen.h"
#include "platform/win/winmm/wavein.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The meter's windows as the program makes them, on a settings store in a temporary folder,
// after the start-up of a first run (no capture yet).
void createMeter()
{
    static bool created = false;
    if (created)
        return;
    created = true;
    std::string folder = "/tmp/tarvolin-analysis-bench.XXXXXX";
    if (!::mkdtemp(folder.data()))
        throw std::runtime_error("no temporary settings folder");
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    RegisterMeterClasses();
    Screen->SetWidth(1280);
    Screen->SetHeight(1024);
    FrmInfo = new TFrmInfo(Application);
    CreateMeterWindows(*Application);
    Form1->Show();
}

// A 997 Hz tone as a hidden scope records it, at its own phase and level; the five peak bars
// at levels of their own, as the test signal leaves them.
void fillTracesAndLevels()
{
    const std::array<TMMOscope *, 5> scopes{Form1->os_L, Form1->Os_R, Form1->Os_C, Form1->os_S_L,
                                            Form1->Os_S_R};
    const std::array<double, 5> phases{0, 60, 30, 135, 210};
    const std::array<std::int32_t, 5> levels{23197, 16422, 11626, 5827, 4125};
    for (std::size_t c = 0; c < scopes.size(); ++c)
        for (std::size_t x = 0; x < TMMOscope::PointValueCount; ++x)
            scopes[c]->PointValues[x] =
                0.7L * std::sin(2 * std::numbers::pi * 997 * static_cast<double>(x) / 48000 +
                                phases[c] * std::numbers::pi / 180);
    const auto peaks = fLevel->PeakBars();
    for (std::size_t c = 0; c < peaks.size(); ++c) {
        const std::int32_t level = c < levels.size() ? levels[c] : 8000;
        peaks[c]->LastValue = level;
        for (int i = 0; i < 73; ++i)
            peaks[c]->PeakHistory[i] = level;
    }
}

using Handler = void (TForm1::*)(TObject *);
constexpr std::array<Handler, 3> handlers{
    &TForm1::MMConnector1Trigger, &TForm1::mmConnector2Trigger, &TForm1::MMConnector3Trigger};

// One connector's trigger handler per call: 0 the front pair's, 1 the centre's, 2 the surround's.
void triggerHandler(benchmark::State &state)
{
    createMeter();
    fillTracesAndLevels();
    const Handler handler = handlers.at(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        (Form1->*handler)(Form1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(triggerHandler)->DenseRange(0, 2)->ArgName("connector")->Unit(benchmark::kMicrosecond);

// One refresh step of every connector: the three handlers in a row, on traces that stay the same
// (as in most steps of the loop: a scope records a new trace in about one step in six).
void allThreeHandlers(benchmark::State &state)
{
    createMeter();
    fillTracesAndLevels();
    for (auto _ : state)
        for (const Handler handler : handlers)
            (Form1->*handler)(Form1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(allThreeHandlers)->Unit(benchmark::kMicrosecond);

// The same, with every scope recording a new trace before every step (one column changed): the
// most the correlations can cost, as none of them can be kept.
void allThreeHandlersNewTraces(benchmark::State &state)
{
    createMeter();
    fillTracesAndLevels();
    const std::array<TMMOscope *, 5> scopes{Form1->os_L, Form1->Os_R, Form1->Os_C, Form1->os_S_L,
                                            Form1->Os_S_R};
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        for (TMMOscope *scope : scopes)
            scope->PointValues[100] = odd ? 0.25L : -0.25L;
        for (const Handler handler : handlers)
            (Form1->*handler)(Form1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(allThreeHandlersNewTraces)->Unit(benchmark::kMicrosecond);

std::int32_t deviceNamed(const std::string &Name)
{
    const auto count = static_cast<std::int32_t>(waveInGetNumDevs());
    for (std::int32_t id = 0; id < count; ++id) {
        std::string found;
        WaveInDeviceName(id, found);
        if (found == Name)
            return id;
    }
    throw std::runtime_error("no wave-in device " + Name);
}

// The three handlers as they run in the meter's refresh loop on the test signal, for five
// seconds: every call timed. Reported per loop step (one refresh of each connector): the steps
// per second, the microseconds the handlers take, and their share of one core.
void liveOnTheTestSignal(benchmark::State &state)
{
    createMeter();
    const std::array<TMMConnector *, 3> connectors{Form1->MMConnector1, Form1->mmConnector2,
                                                   Form1->MMConnector3};
    std::array<std::int64_t, 3> calls{};
    Clock::duration inHandlers{};
    for (std::size_t c = 0; c < connectors.size(); ++c)
        connectors[c]->OnTrigger = [&, c, bound = connectors[c]->OnTrigger](TObject *Sender) {
            const Clock::time_point start = Clock::now();
            bound(Sender);
            inHandlers += Clock::now() - start;
            ++calls[c];
        };
    Form1->In_12->SetDeviceID(deviceNamed("Test Signal L/R"));
    Form1->In_34->SetDeviceID(deviceNamed("Test Signal C/LFE"));
    Form1->In_56->SetDeviceID(deviceNamed("Test Signal LS/RS"));
    Form1->StartInput(Form1->In_12, &TForm1::In_12Error);
    Form1->StartInput(Form1->In_34, &TForm1::In_34Error);
    Form1->StartInput(Form1->In_56, &TForm1::In_56Error);
    // The loop settles before the count begins.
    DelayMs(1000, true);

    constexpr std::uint32_t runMs = 5000;
    double seconds = 0;
    for (auto _ : state) {
        calls.fill(0);
        inHandlers = {};
        const Clock::time_point start = Clock::now();
        DelayMs(runMs, true);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    Form1->In_56->Close();
    Form1->In_34->Close();
    Form1->In_12->Close();

    const double steps = static_cast<double>(calls[0]);
    const double busy = std::chrono::duration<double>(inHandlers).count();
    state.counters["steps_per_s"] = steps / seconds;
    state.counters["us_per_step"] = steps > 0 ? busy / steps * 1e6 : 0;
    state.counters["core_percent"] = busy / seconds * 100;
    state.counters["centre_calls"] = static_cast<double>(calls[1]);
    state.counters["surround_calls"] = static_cast<double>(calls[2]);
}
BENCHMARK(liveOnTheTestSignal)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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
