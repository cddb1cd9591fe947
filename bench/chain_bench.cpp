// The meter's three capture chains end to end (wave-in component, peak detector, connector,
// the displays the connector feeds):
// - throughput: a driver that hands every queued buffer back at once, filled with the built-in
//   programme, and the connectors stepped by hand as often as one buffer feeds its displays;
// - live cost: the test-signal devices at 48 kHz for 20 s with the refresh loop running, as the
//   meter runs, measured as CPU seconds of the whole process per wall-clock second.

#include "controls/MMConect.h"
#include "controls/MMLevel.h"
#include "controls/MMOscope.h"
#include "engine/MMPeak.h"
#include "engine/MMWavIn.h"
#include "platform/classlib/application.h"
#include "platform/classlib/forms.h"
#include "platform/win/winmm/drivers/testsignal/programme.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr DWORD rate = 48000;
constexpr std::int32_t bufferBytes = 8192;
// Each frame is two 16-bit channels, or four bytes, so an 8192-byte buffer holds 2048 frames; at
// 48000 Hz the three devices together fill 3 × 48000 × 4 / 8192 = 70.3125 buffers a second.
constexpr std::int32_t framesPerBuffer = bufferBytes / 4;
// Steps that feed one buffer to the displays: 20 level blocks, then the step that finds none.
constexpr int stepsPerBuffer = 21;
// Buffers per second that 5.1 at 48 kHz brings: three stereo devices.
constexpr double realTimeBuffersPerSecond = 3.0 * rate * 4 / bufferBytes;

// CPU time of all the process's threads so far; only the difference between two calls is used, so
// the starting point of the clock does not matter.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A driver without a clock: a buffer queued to it comes back, full of the programme's next
// frames, as soon as deliver() is called.
class InstantWaveIn : public TMMCustomWaveIn
{
public:
    // Pair goes to renderProgramme as its first argument, so each of the three drivers (0 to 2)
    // renders with its own pair number.
    explicit InstantWaveIn(int Pair) : TMMCustomWaveIn(nullptr), pair_(Pair) { FinishCreate(); }
    // Closes the device before the base class goes, so the chain gets its buffers back while this
    // driver's queue still exists.
    ~InstantWaveIn() override { Close(); }

    // Hands back the oldest queued buffer.
    void deliver()
    {
        // With nothing queued the call does nothing, so a buffer that the chain has not yet added
        // back is simply skipped for that call.
        if (!queued_.empty()) {
            WAVEHDR *header = queued_.front();
            queued_.pop_front();
            // The programme resumes at frame_, so consecutive buffers of one driver carry one
            // unbroken signal.
            winmm::testsignal::renderProgramme(pair_, frame_, rate,
                                               reinterpret_cast<std::int16_t *>(header->lpData),
                                               framesPerBuffer);
            frame_ += framesPerBuffer;
            header->dwBytesRecorded = bufferBytes;
            header->dwFlags |= WHDR_DONE;
            // The buffer reaches the chain only when the message loop handles this message, which
            // is why the benchmark calls ProcessMessages after each round of deliver().
            post(MM_WIM_DATA, reinterpret_cast<LPARAM>(header));
        }
    }

protected:
    void InitWaveInAPI() override
    {
        EntryPoints.waveInGetNumDevs = [] { return 1u; };
        EntryPoints.waveInGetDevCapsA = [](UINT_PTR, LPWAVEINCAPSA caps, UINT) {
            *caps = {};
            std::snprintf(caps->szPname, sizeof caps->szPname, "Instant");
            // Only 16-bit stereo formats at 48 kHz and 44.1 kHz are reported, which covers the
            // chain's 48 kHz format.
            caps->dwFormats = WAVE_FORMAT_48S16 | WAVE_FORMAT_4S16;
            caps->wChannels = 2;
            return MMSYSERR_NOERROR;
        };
        EntryPoints.waveInGetErrorTextA = [](MMRESULT code, LPSTR text, UINT size) {
            return waveInGetErrorTextA(code, text, size);
        };
        // A format query succeeds without opening; a real open takes the callback as the window
        // that will receive every later message.
        EntryPoints.waveInOpen = [this](LPHWAVEIN phwi, UINT, LPCWAVEFORMATEX, DWORD_PTR callback,
                                        DWORD_PTR, DWORD flags) {
            if (flags & WAVE_FORMAT_QUERY)
                return MMSYSERR_NOERROR;
            window_ = reinterpret_cast<HWND>(callback);
            *phwi = handle_;
            post(MM_WIM_OPEN, 0);
            return MMSYSERR_NOERROR;
        };
        EntryPoints.waveInClose = [this](HWAVEIN) {
            post(MM_WIM_CLOSE, 0);
            return MMSYSERR_NOERROR;
        };
        EntryPoints.waveInPrepareHeader = [](HWAVEIN, LPWAVEHDR header, UINT) {
            header->dwFlags |= WHDR_PREPARED;
            return MMSYSERR_NOERROR;
        };
        EntryPoints.waveInUnprepareHeader = [](HWAVEIN, LPWAVEHDR header, UINT) {
            header->dwFlags &= ~WHDR_PREPARED;
            return MMSYSERR_NOERROR;
        };
        // Adding a buffer only queues it; nothing is filled until deliver() takes it from the
        // front.
        EntryPoints.waveInAddBuffer = [this](HWAVEIN, LPWAVEHDR header, UINT) {
            queued_.push_back(header);
            return MMSYSERR_NOERROR;
        };
        // Start and stop do nothing, as this driver has no clock and moves only on deliver().
        EntryPoints.waveInStart = [](HWAVEIN) { return MMSYSERR_NOERROR; };
        EntryPoints.waveInStop = [](HWAVEIN) { return MMSYSERR_NOERROR; };
        // Every queued buffer comes back marked done with zero bytes recorded, oldest first.
        EntryPoints.waveInReset = [this](HWAVEIN) {
            while (!queued_.empty()) {
                WAVEHDR *header = queued_.front();
                queued_.pop_front();
                header->dwBytesRecorded = 0;
                header->dwFlags |= WHDR_DONE;
                post(MM_WIM_DATA, reinterpret_cast<LPARAM>(header));
            }
            return MMSYSERR_NOERROR;
        };
        // The position is always reported as sample 0.
        EntryPoints.waveInGetPosition = [](HWAVEIN, LPMMTIME time, UINT) {
            time->u.sample = 0;
            return MMSYSERR_NOERROR;
        };
        EntryPoints.waveInGetID = [](HWAVEIN, UINT *) { return MMSYSERR_NOTSUPPORTED; };
    }

private:
    // Every message carries handle_ as wParam, the same value that open hands out, so the receiver
    // can match it to this device.
    void post(UINT message, LPARAM lParam)
    {
        PostMessageA(window_, message, reinterpret_cast<WPARAM>(handle_), lParam);
    }

    int pair_;
    // Frames rendered so far; it advances by 2048 for each delivered buffer.
    std::uint64_t frame_ = 0;
    std::deque<WAVEHDR *> queued_;
    HWND window_ = nullptr;
    // A fixed non-null value that only travels through open and the posted messages; this class
    // never dereferences it.
    HWAVEIN handle_ = reinterpret_cast<HWAVEIN>(0x5151);
};

// The name must match exactly; -1 when none of the probe's devices is named so.
int deviceNamed(const std::string &name)
{
    TMMWaveIn probe(nullptr);
    for (int id = 0; id < probe.NumDevs; ++id) {
        std::string found;
        WaveInDeviceName(id, found);
        if (found == name)
            return id;
    }
    return -1;
}

// The meter's displays: six peak bars on the level window, and the oscilloscopes hidden but
// for a strip of the main window's corner.
struct Displays
{
    Displays()
    {
        // The six bars alternate left and right channel by index, so bars 2p and 2p+1 form the
        // pair that chain p feeds.
        levelWindow.SetBounds(0, 0, 400, 600);
        levelWindow.Show();
        for (int b = 0; b < 6; ++b) {
            auto *bar = new TMMLevel(&levelWindow);
            bar->SetParent(&levelWindow);
            bar->SetBounds(20 + 50 * b, 20, 12, 565);
            // 99 samples per level block, the block size that stepsPerBuffer assumes.
            bar->SetSamples(99);
            bar->SetChannel(b % 2 == 0 ? TMMChannel::chLeft : TMMChannel::chRight);
            bars[static_cast<std::size_t>(b)] = bar;
        }
        mainWindow.SetBounds(0, 0, 800, 600);
        mainWindow.Show();
        for (int s = 0; s < 5; ++s) {
            auto *scope = new TMMOscope(&mainWindow);
            scope->SetParent(&mainWindow);
            // Each scope is 300 × 300 at x -298, so only two columns show; for s = 0 the bottom
            // edge is at y 10, for s = 4 at y 18.
            scope->SetBounds(-298, -290 + 2 * s, 300, 300);
            scope->SetKind(TMMOscopeKind::okConLines);
            scope->SetChannel(s % 2 == 0 ? TMMChannel::chLeft : TMMChannel::chRight);
            scope->SetFFTLength(1024);
            scope->LowPass = true;
            scopes[static_cast<std::size_t>(s)] = scope;
        }
    }

    TForm levelWindow{nullptr};
    TForm mainWindow{nullptr};
    std::array<TMMLevel *, 6> bars{};
    std::array<TMMOscope *, 5> scopes{};
};

// One chain as the meter's main window holds it.
struct Chain
{
    // Data flows from the input through the peak detector to the connector, which drives the two
    // bars and up to two scopes.
    Chain(std::unique_ptr<TMMCustomWaveIn> Input, TMMLevel *Bar1, TMMLevel *Bar2, TMMOscope *Scope1,
          TMMOscope *Scope2)
        : input(std::move(Input))
    {
        input->SetBufferSize(bufferBytes);
        input->SetNumBuffers(2);
        input->SetMode(TMMMode::mStereo);
        input->SetBitLength(TMMBits::b16Bit);
        input->SetSampleRate(rate);
        peaks.SetFFTLength(8192);
        peaks.SetWindow(TMMFFTWindow::fwHanning);
        peaks.OnPeakReady = [this](TObject *, std::int32_t, std::int32_t) {
            // Keeps the largest left peak seen, so that a zero at the end of a run shows the
            // detector never produced a peak.
            peakSeen = std::max<std::int32_t>(peakSeen, peaks.PeakLeft);
        };
        // The input feeds the peak detector, and the connector is then attached to the detector.
        peaks.SetInput(input.get());
        connector.SetSynchronize(false);
        connector.SetTriggerMode(TMMTriggerMode::tmUpFlank);
        connector.SetInput(&peaks);
        connector.SetLevel1(Bar1);
        connector.SetLevel2(Bar2);
        connector.SetOscope1(Scope1);
        connector.SetOscope2(Scope2);
        // Counts connector steps; threeChainsLive replaces this handler on the last chain.
        connector.OnTrigger = [this](TObject *) { ++steps; };
    }
    // The destructor body runs before the members are destroyed, so the input closes while the
    // peak detector and connector still exist.
    ~Chain() { input->Close(); }

    std::unique_ptr<TMMCustomWaveIn> input;
    TMMPeakDetect peaks{nullptr};
    TMMConnector connector{nullptr};
    std::int32_t peakSeen = 0;
    std::int64_t steps = 0;
};

void threeChainsThroughput(benchmark::State &state)
{
    Displays displays;
    std::array<InstantWaveIn *, 3> drivers{};
    std::vector<std::unique_ptr<Chain>> chains;
    // Pair 0 gets scopes 0 and 1, pair 1 only scope 2 (-1 means no second scope, passed as
    // nullptr), and pair 2 gets scopes 3 and 4.
    const std::array<std::array<int, 2>, 3> scopeOf{{{0, 1}, {2, -1}, {3, 4}}};
    for (int pair = 0; pair < 3; ++pair) {
        auto driver = std::make_unique<InstantWaveIn>(pair);
        drivers[static_cast<std::size_t>(pair)] = driver.get();
        const auto &s = scopeOf[static_cast<std::size_t>(pair)];
        chains.push_back(std::make_unique<Chain>(
            std::move(driver), displays.bars[static_cast<std::size_t>(2 * pair)],
            displays.bars[static_cast<std::size_t>(2 * pair + 1)],
            displays.scopes[static_cast<std::size_t>(s[0])],
            s[1] < 0 ? nullptr : displays.scopes[static_cast<std::size_t>(s[1])]));
        // Stepped by hand below, as often as a buffer feeds the displays.
        chains.back()->connector.SetAutoTrigger(false);
        // With the auto trigger and HiTimer off, only the TimerTrigger calls in the loop step the
        // connectors.
        chains.back()->connector.HiTimer->SetEnabled(false);
        chains.back()->input->Start();
    }
    // Handles the messages the drivers have posted so far, before timing begins.
    Application->ProcessMessages();

    std::int64_t buffers = 0;
    // On a shared machine wall time says more about the neighbours than about the meter: the
    // throughput is also given per CPU second of the whole process.
    const double cpuBefore = processCpuSeconds();
    // One iteration is one buffer per driver, the messages that hand those buffers to the chains,
    // and then 21 steps for each connector.
    for (auto _ : state) {
        for (InstantWaveIn *driver : drivers)
            driver->deliver();
        Application->ProcessMessages();
        for (auto &chain : chains)
            for (int step = 0; step < stepsPerBuffer; ++step)
                chain->connector.TimerTrigger();
        buffers += 3;
    }
    const double cpu = processCpuSeconds() - cpuBefore;
    state.counters["buffers_per_cpu_s"] = static_cast<double>(buffers) / cpu;
    // For example, 700 buffers per CPU second / 70.3125 ≈ 9.96 times what 5.1 at 48 kHz needs.
    state.counters["realtime_factor_per_cpu"] =
        static_cast<double>(buffers) / cpu / realTimeBuffersPerSecond;
    // kIsRate divides by the measured time, which is wall time because of UseRealTime.
    state.counters["buffers_per_s"] =
        benchmark::Counter(static_cast<double>(buffers), benchmark::Counter::kIsRate);
    state.counters["realtime_factor_5_1_48k"] = benchmark::Counter(
        static_cast<double>(buffers) / realTimeBuffersPerSecond, benchmark::Counter::kIsRate);
    // A chain that was never stepped, or never saw a non-zero left peak, makes the whole result an
    // error.
    for (auto &chain : chains)
        if (chain->steps == 0 || chain->peakSeen == 0)
            state.SkipWithError("a chain did not run");
}
BENCHMARK(threeChainsThroughput)->Unit(benchmark::kMicrosecond)->UseRealTime();

void threeChainsLive(benchmark::State &state)
{
    const std::array<const char *, 3> names{"Test Signal L/R", "Test Signal C/LFE",
                                            "Test Signal LS/RS"};
    const auto runFor = std::chrono::seconds(20);
    for (auto _ : state) {
        Displays displays;
        std::vector<std::unique_ptr<Chain>> chains;
        const std::array<std::array<int, 2>, 3> scopeOf{{{0, 1}, {2, -1}, {3, 4}}};
        for (int pair = 0; pair < 3; ++pair) {
            const int device = deviceNamed(names[static_cast<std::size_t>(pair)]);
            // Returning here destroys the chains already made, and each of them closes its input.
            if (device < 0) {
                state.SkipWithError("the test-signal devices are missing");
                return;
            }
            auto input = std::make_unique<TMMWaveIn>(nullptr);
            input->SetDeviceID(device);
            const auto &s = scopeOf[static_cast<std::size_t>(pair)];
            chains.push_back(std::make_unique<Chain>(
                std::move(input), displays.bars[static_cast<std::size_t>(2 * pair)],
                displays.bars[static_cast<std::size_t>(2 * pair + 1)],
                displays.scopes[static_cast<std::size_t>(s[0])],
                s[1] < 0 ? nullptr : displays.scopes[static_cast<std::size_t>(s[1])]));
        }
        const auto start = std::chrono::steady_clock::now();
        // Replaces the last chain's counting handler, so it counts steps itself; after 20 s from
        // start it disables every connector.
        chains.back()->connector.OnTrigger = [&](TObject *) {
            ++chains.back()->steps;
            if (std::chrono::steady_clock::now() - start >= runFor)
                for (auto &chain : chains)
                    chain->connector.SetEnabled(false);
        };
        const double cpuBefore = processCpuSeconds();
        // As the meter starts them: one after another, the loop running from the first on.
        for (auto &chain : chains)
            chain->input->Start();
        // Wall and CPU figures cover everything from start until this call returns, including the
        // inputs' start-up.
        Application->ProcessMessages();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = processCpuSeconds() - cpuBefore;
        // For example, 0.05 means the process used 5% of one core.
        state.counters["cpu_s_per_wall_s"] = cpu / wall;
        // Only the surround chain's steps are counted.
        state.counters["steps_per_s"] = static_cast<double>(chains.back()->steps) / wall;
        for (auto &chain : chains)
            chain->input->Close();
    }
}
BENCHMARK(threeChainsLive)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Headless unless the caller chose a display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The forms in Displays need a Qt application, so it exists before any benchmark runs.
    QApplication application(argc, argv);
    // Takes the benchmark's own flags out of argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
