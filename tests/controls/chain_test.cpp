// The meter's three capture chains, headless: the built-in test-signal devices, a peak detector
// and a connector each, feeding oscilloscopes on a shown window through the one refresh loop.

#include "controls/MMConect.h"
#include "controls/MMLevel.h"
#include "controls/MMOscope.h"
#include "engine/MMPeak.h"
#include "engine/MMUtils.h"
#include "engine/MMWavIn.h"
#include "tests/controls/connector_fixtures.h"

#include "platform/classlib/application.h"
#include "platform/classlib/forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Its own namespace keeps its file-local names apart in a unity build.
namespace chainTest {

namespace {

using namespace connector_fixtures;

constexpr int buffersToSee = 8;
constexpr std::int32_t scopeBlockBytes = 4 * 298;
constexpr std::int32_t levelBlockBytes = 4 * 99;
// A value no block leaves in a bar's history, whose entries are magnitudes.
constexpr std::int32_t notFed = -1;
// The programme's 997 Hz tone crosses zero upwards at least once in this many frames at 48 kHz.
constexpr std::int32_t longestEdgeGap = 49;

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

// What one chain's connector saw, step by step.
struct ChainLog
{
    struct Interval
    {
        int steps = 0;
        int traces = 0;
        std::array<int, 2> blocks{};
        std::int32_t scopePosAfterFirstStep = -1;
        std::int32_t levelPosAfterFirstStep = -1;
    };
    std::vector<Interval> intervals; // one per buffer that reached the connector
    std::vector<bool> heldTheNewBuffer;
    std::vector<int> peakEventsPerBuffer;
    int tracesSinceStep = 0;
};

struct Chain
{
    Chain(const char *deviceName, TForm &form, TForm &levelWindow, int firstBarLeft, int scopes)
    {
        const int device = deviceNamed(deviceName);
        EXPECT_GE(device, 0) << deviceName;
        input->SetBufferSize(bufferBytes);
        input->SetNumBuffers(2);
        input->SetMode(TMMMode::mStereo);
        input->SetBitLength(TMMBits::b16Bit);
        input->SetSampleRate(48000);
        input->SetDeviceID(device);
        peaks->SetFFTLength(8192);
        peaks->SetWindow(TMMFFTWindow::fwHanning);
        peaks->SetInput(input.get());
        connector->SetSynchronize(false);
        connector->SetTriggerMode(TMMTriggerMode::tmUpFlank);
        connector->SetInput(peaks.get());
        for (int b = 0; b < 2; ++b) {
            auto *bar = new TMMLevel(&levelWindow);
            bar->SetParent(&levelWindow);
            bar->SetBounds(firstBarLeft + 20 * b, 10, 12, 300);
            bar->SetSamples(99);
            bar->SetChannel(b == 0 ? TMMChannel::chLeft : TMMChannel::chRight);
            bar->PeakHistory[0] = notFed;
            bars[static_cast<std::size_t>(b)] = bar;
        }
        connector->SetLevel1(bars[0]);
        connector->SetLevel2(bars[1]);
        const int firstScopeTop = 10 + firstBarLeft * 3;
        for (int s = 0; s < scopes; ++s) {
            auto *scope = new TMMOscope(&form);
            scope->Bevel()->SetBevelOuter(TBevelCut::bvNone);
            scope->SetParent(&form);
            scope->SetBounds(10, firstScopeTop + 70 * s, 298, 60);
            scope->SetKind(TMMOscopeKind::okConLines);
            scope->SetChannel(s == 0 ? TMMChannel::chLeft : TMMChannel::chRight);
            (s == 0 ? connector->SetOscope1(scope) : connector->SetOscope2(scope));
        }
        if (TMMOscope *scope = connector->GetOscope1())
            scope->OnPostPaint = [this](TObject *) { ++log.tracesSinceStep; };
        peaks->OnPeakReady = [this](TObject *, std::int32_t, std::int32_t) {
            if (!log.peakEventsPerBuffer.empty())
                ++log.peakEventsPerBuffer.back();
        };
        input->OnBufferReady = [this](TObject *, PWAVEHDR) {
            ++buffers;
            if (recording)
                log.peakEventsPerBuffer.push_back(0);
        };
        connector->OnBufferReady = [this](TObject *, PWAVEHDR header) {
            // The buffers a stop hands back empty are not data.
            if (header->dwBytesRecorded == 0 || !recording)
                return;
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(header->lpData);
            log.heldTheNewBuffer.push_back(
                held(*connector) ==
                std::vector<std::uint8_t>(bytes, bytes + header->dwBytesRecorded));
            log.intervals.emplace_back();
        };
    }

    // Called by OnTrigger after every step of this chain's connector.
    void stepped()
    {
        std::array<bool, 2> fed{};
        for (std::size_t b = 0; b < 2; ++b) {
            fed[b] = bars[b]->PeakHistory[0] != notFed;
            bars[b]->PeakHistory[0] = notFed;
        }
        if (log.intervals.empty()) {
            log.tracesSinceStep = 0;
            return;
        }
        ChainLog::Interval &interval = log.intervals.back();
        for (std::size_t b = 0; b < 2; ++b)
            interval.blocks[b] += fed[b] ? 1 : 0;
        if (interval.steps++ == 0) {
            interval.scopePosAfterFirstStep = connector->ScopePos;
            interval.levelPosAfterFirstStep = connector->LevelPos;
        }
        interval.traces += log.tracesSinceStep;
        log.tracesSinceStep = 0;
    }

    std::unique_ptr<TMMWaveIn> input = std::make_unique<TMMWaveIn>(nullptr);
    std::unique_ptr<TMMPeakDetect> peaks = std::make_unique<TMMPeakDetect>(nullptr);
    ConnectorPtr connector = newConnector();
    std::array<TMMLevel *, 2> bars{};
    ChainLog log;
    // Buffers delivered since the chain was made; the log covers only those while recording.
    int buffers = 0;
    bool recording = false;
};

// The Start and Close calls of the meter's handlers, each timed. A Start opens the device and
// waits up to 100 times 10 ms for it; a Close drains the buffers and waits for the close, up to
// 100 times 10 ms each. The bounds leave a second more for a loaded machine.
constexpr auto startBound = std::chrono::milliseconds(2000);
constexpr auto closeBound = std::chrono::milliseconds(3000);
// A call still running after this has hung: the loop is ended so that the test fails.
constexpr auto hungAfter = std::chrono::seconds(15);

using Clock = std::chrono::steady_clock;

struct Call
{
    std::string what;
    Clock::duration took;
    bool started; // the input records afterwards (Start only)
};

// Three chains as the meter's main window holds them, with the connectors enabled as stored,
// and a hidden window that runs the meter's handlers as messages, so that they run inside the
// refresh loop as a click or the window's show does.
class MeterChains : public testing::Test
{
protected:
    MeterChains()
    {
        form.SetBounds(40, 40, 400, 420);
        form.Show();
        levelWindow.SetBounds(460, 40, 200, 340);
        levelWindow.Show();
        // The windows' own repaints are over before the run, so every later pass is a trace.
        for (int i = 0; i < 20; ++i) {
            pump();
            DelayMs(5, true);
        }
        handlers = AllocateHWnd([this](TMessage &message) {
            if (message.Msg != WM_HANDLER)
                return;
            const std::size_t index = static_cast<std::size_t>(message.WParam);
            std::function<void()> action = std::move(pending[index]);
            action();
        });
        for (auto &chain : chains)
            chain->connector->OnTrigger = [this, self = chain.get()](TObject *Sender) {
                watchForHang();
                stepped(*self, Sender);
            };
    }
    ~MeterChains() override
    {
        for (auto &chain : chains)
            chain->input->Close();
        DeallocateHWnd(handlers);
    }

    // Runs Action as a handler, once the loop's pump gets to it.
    void post(std::function<void()> Action)
    {
        pending.push_back(std::move(Action));
        PostMessageA(handlers, WM_HANDLER, pending.size() - 1, 0);
    }

    void timedStart(std::size_t Chain)
    {
        TMMWaveIn &input = *chains[Chain]->input;
        const auto start = Clock::now();
        callStarted = start;
        input.Start();
        calls.push_back({"Start " + std::to_string(Chain), Clock::now() - start,
                         input.GetState().Contains(TMMWaveInState::wsStarted)});
        callStarted.reset();
    }

    void timedClose(std::size_t Chain)
    {
        const auto start = Clock::now();
        callStarted = start;
        chains[Chain]->input->Close();
        calls.push_back({"Close " + std::to_string(Chain), Clock::now() - start, false});
        callStarted.reset();
    }

    // The start-up's order (and the sound dialog's after its closes): In_12, In_34, In_56.
    void startInTheMetersOrder()
    {
        for (std::size_t c = 0; c < chains.size(); ++c)
            timedStart(c);
    }

    // The shut-down's order (and the sound dialog's): In_56, In_34, In_12.
    void closeInTheMetersOrder()
    {
        for (std::size_t c = chains.size(); c-- > 0;)
            timedClose(c);
    }

    void expectEveryCallWithinItsBound()
    {
        ASSERT_FALSE(calls.empty());
        for (const Call &call : calls) {
            const bool isStart = call.what.rfind("Start", 0) == 0;
            EXPECT_LE(call.took, isStart ? startBound : closeBound)
                << call.what << " took "
                << std::chrono::duration_cast<std::chrono::milliseconds>(call.took).count()
                << " ms";
            if (isStart) {
                EXPECT_TRUE(call.started) << call.what;
            }
        }
    }

    // Called after every step of every connector.
    virtual void stepped(Chain &, TObject *) {}

    // The displays' windows, made before the chains and gone after them.
    TForm form{nullptr};
    TForm levelWindow{nullptr};
    std::array<std::unique_ptr<Chain>, 3> chains{
        std::make_unique<Chain>("Test Signal L/R", form, levelWindow, 10, 2),
        std::make_unique<Chain>("Test Signal C/LFE", form, levelWindow, 50, 1),
        std::make_unique<Chain>("Test Signal LS/RS", form, levelWindow, 90, 2)};
    std::vector<Call> calls;

private:
    static constexpr UINT WM_HANDLER = WM_USER + 7;

    void watchForHang()
    {
        if (callStarted && Clock::now() - *callStarted > hungAfter)
            for (auto &chain : chains)
                chain->connector->SetEnabled(false);
    }

    HWND handlers = nullptr;
    std::vector<std::function<void()>> pending;
    std::optional<Clock::time_point> callStarted;
};

// The start-up starts the three inputs one after another in one handler with the loop already
// running for the first; once all three run, the loop steps each connector once per cycle, in
// creation order, and feeds every buffer to its displays; the shut-down closes them again.
class CaptureChain : public MeterChains
{
protected:
    void stepped(Chain &Stepped, TObject *Sender) override
    {
        if (!recordingStarted && allStarted && &Stepped == chains.front().get() &&
            chains.back()->connector->IsRunning) {
            recordingStarted = true;
            for (auto &chain : chains)
                chain->recording = true;
        }
        if (!chains.front()->recording)
            return;
        senders.push_back(Sender);
        Stepped.stepped();
        if (&Stepped != chains.back().get() || shutDownPosted)
            return;
        bool enough = true;
        for (auto &c : chains)
            enough = enough && c->log.intervals.size() > buffersToSee;
        if (enough) {
            shutDownPosted = true;
            post([this] {
                for (auto &chain : chains)
                    chain->recording = false;
                closeInTheMetersOrder();
            });
        }
    }

    std::vector<TObject *> senders;
    bool allStarted = false;
    bool recordingStarted = false;
    bool shutDownPosted = false;
};

TEST_F(CaptureChain, ThreeTestSignalChainsRunSideBySideThroughOneLoop)
{
    post([this] {
        startInTheMetersOrder();
        allStarted = true;
    });
    pump();

    expectEveryCallWithinItsBound();
    EXPECT_EQ(calls.size(), 6u);
    EXPECT_EQ(RunningConnectors(), 0);
    EXPECT_EQ(LoopNesting(), 0);
    // One step per connector per cycle, in creation order.
    ASSERT_FALSE(senders.empty());
    EXPECT_EQ(senders.size() % 3, 0u);
    for (std::size_t i = 0; i < senders.size(); ++i)
        ASSERT_EQ(senders[i], chains[i % 3]->connector.get()) << "step " << i;

    for (std::size_t c = 0; c < chains.size(); ++c) {
        const ChainLog &log = chains[c]->log;
        SCOPED_TRACE("chain " + std::to_string(c + 1));
        ASSERT_GT(log.intervals.size(), static_cast<std::size_t>(buffersToSee));
        for (bool held : log.heldTheNewBuffer)
            EXPECT_TRUE(held);
        for (std::size_t b = 0; b + 1 < log.peakEventsPerBuffer.size(); ++b)
            EXPECT_EQ(log.peakEventsPerBuffer[b], 4096) << "buffer " << b;
        // The last interval was cut short by the end of the run.
        for (std::size_t b = 0; b + 1 < log.intervals.size(); ++b) {
            const ChainLog::Interval &interval = log.intervals[b];
            SCOPED_TRACE("buffer " + std::to_string(b));
            // Each step feeds both bars the next block until 20 are fed; the tail never is.
            for (int blocks : interval.blocks)
                EXPECT_EQ(blocks, std::min(interval.steps, 20));
            EXPECT_LE(interval.traces, 6);
            if (interval.steps >= 7) {
                EXPECT_GE(interval.traces, 5);
            }
            // The first step after an arrival traces the new buffer from its first edge on.
            if (interval.steps > 0) {
                EXPECT_EQ(interval.levelPosAfterFirstStep, levelBlockBytes);
                EXPECT_GE(interval.scopePosAfterFirstStep, scopeBlockBytes);
                EXPECT_LE(interval.scopePosAfterFirstStep, scopeBlockBytes + 4 * longestEdgeGap);
            }
        }
    }
}

// The sound dialog's OK action while the loop runs: the three inputs closed one after another,
// then started again in the start-up's order, all in one handler; later the shut-down's closes.
// Every call returns within its bound, the inputs record again, and the restarted connectors
// leave the loop no deeper than there are connectors.
class MeterRestart : public MeterChains
{
protected:
    void stepped(Chain &, TObject *) override
    {
        deepest = std::max(deepest, LoopNesting());
        if (phase == Phase::restarted)
            runningAfterRestart = std::max(runningAfterRestart, RunningConnectors());
        const int fewest = std::min({chains[0]->buffers, chains[1]->buffers, chains[2]->buffers});
        if (phase == Phase::started && fewest >= 3) {
            phase = Phase::restarting;
            post([this] {
                closeInTheMetersOrder();
                for (auto &chain : chains)
                    chain->buffers = 0;
                startInTheMetersOrder();
                phase = Phase::restarted;
            });
        } else if (phase == Phase::restarted && fewest >= 3) {
            phase = Phase::closing;
            post([this] { closeInTheMetersOrder(); });
        }
    }

    enum class Phase
    {
        starting,
        started,
        restarting,
        restarted,
        closing
    };
    Phase phase = Phase::starting;
    int deepest = 0;
    int runningAfterRestart = 0;
};

TEST_F(MeterRestart, ClosedAndStartedAgainInOneHandlerEachCallWithinItsBound)
{
    post([this] {
        startInTheMetersOrder();
        phase = Phase::started;
    });
    pump();

    expectEveryCallWithinItsBound();
    EXPECT_EQ(phase, Phase::closing);
    EXPECT_EQ(calls.size(), 12u);
    for (auto &chain : chains)
        EXPECT_GE(chain->buffers, 3) << "buffers after the restart";
    EXPECT_EQ(runningAfterRestart, 3);
    EXPECT_GE(deepest, 1);
    EXPECT_LE(deepest, ConnectorCount());
    EXPECT_EQ(RunningConnectors(), 0);
    EXPECT_EQ(LoopNesting(), 0);
}

} // namespace

} // namespace chainTest
