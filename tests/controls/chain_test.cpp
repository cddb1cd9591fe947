// The meter's three capture chains, headless: the built-in test-signal devices, a peak detector
// and a connector each, feeding oscilloscopes on a shown window through the one refresh loop.

#include "controls/MMConect.h"
#include "controls/MMLevel.h"
#include "controls/MMOscope.h"
#include "engine/MMPeak.h"
#include "engine/MMUtils.h"
#include "engine/MMWavIn.h"
#include "tests/controls/connector_fixtures.h"

#include "platform/classlib/forms.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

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
            ++log.peakEventsPerBuffer.back();
        };
        input->OnBufferReady = [this](TObject *, PWAVEHDR) {
            log.peakEventsPerBuffer.push_back(0);
        };
        connector->OnBufferReady = [this](TObject *, PWAVEHDR header) {
            // The buffers a stop hands back empty are not data.
            if (header->dwBytesRecorded == 0 || !connector->GetEnabled())
                return;
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(header->lpData);
            log.heldTheNewBuffer.push_back(
                held(*connector) ==
                std::vector<std::uint8_t>(bytes, bytes + header->dwBytesRecorded));
            log.intervals.emplace_back();
        };
        // Started one after another, the inputs must not enter the loop before all are started.
        connector->SetEnabled(false);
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
};

TEST(CaptureChain, ThreeTestSignalChainsRunSideBySideThroughOneLoop)
{
    TForm form(nullptr);
    form.SetBounds(40, 40, 400, 420);
    form.Show();
    TForm levelWindow(nullptr);
    levelWindow.SetBounds(460, 40, 200, 340);
    levelWindow.Show();
    std::array<std::unique_ptr<Chain>, 3> chains{
        std::make_unique<Chain>("Test Signal L/R", form, levelWindow, 10, 2),
        std::make_unique<Chain>("Test Signal C/LFE", form, levelWindow, 50, 1),
        std::make_unique<Chain>("Test Signal LS/RS", form, levelWindow, 90, 2)};
    // The window's own repaints are over before the run, so every later pass is a trace.
    for (int i = 0; i < 20; ++i) {
        pump();
        DelayMs(5, true);
    }

    std::vector<TObject *> senders;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (auto &chain : chains) {
        Chain *self = chain.get();
        self->connector->OnTrigger = [&, self](TObject *Sender) {
            senders.push_back(Sender);
            self->stepped();
            if (self != chains.back().get())
                return;
            bool enough = true;
            for (auto &c : chains)
                enough = enough && c->log.intervals.size() > buffersToSee;
            if (enough || std::chrono::steady_clock::now() > deadline)
                for (auto &c : chains)
                    c->connector->SetEnabled(false);
        };
        chain->input->Start();
    }
    for (auto &chain : chains)
        chain->connector->SetEnabled(true);
    pump();
    for (auto &chain : chains)
        chain->input->Close();

    EXPECT_EQ(RunningConnectors(), 0);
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

} // namespace
