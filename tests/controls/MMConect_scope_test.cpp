#include "controls/MMConect.h"
#include "controls/MMOscope.h"
#include "tests/controls/MMOscope_fixtures.h"
#include "tests/controls/connector_fixtures.h"

#include "platform/classlib/forms.h"
#include "platform/classlib/typinfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

// Its own namespace keeps its file-local names apart in a unity build.
namespace mmConectScopeTest {

namespace {

using namespace connector_fixtures;
using namespace oscope_fixtures;
using namespace std::chrono_literals;

constexpr std::int32_t frames = bufferBytes / 4;
constexpr std::int32_t traceFrames = 298;

// 16-bit stereo with both channels equal, so that a scope showing their mean shows the value.
CaptureBuffer stereo(const std::vector<std::int16_t> &values)
{
    std::vector<std::uint8_t> bytes(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::memcpy(&bytes[4 * i], &values[i], 2);
        std::memcpy(&bytes[4 * i + 2], &values[i], 2);
    }
    return CaptureBuffer(std::move(bytes));
}

// Frame f holds the value Base + f, so a trace's first sample names its first frame.
CaptureBuffer ramp(std::int16_t base = 0)
{
    std::vector<std::int16_t> values(frames);
    for (std::int32_t f = 0; f < frames; ++f)
        values[static_cast<std::size_t>(f)] = static_cast<std::int16_t>(base + f);
    return stereo(values);
}

// Two scopes of 298 columns on a shown window, linked to a connector that is refreshed only
// on request, so that every step is the test's.
struct ScopeChain : testing::Test
{
    ScopeChain()
    {
        second = &scopes.AddScope(TraceSize{traceFrames, 60});
        connector->SetAutoTrigger(false);
        connector->SetSynchronize(false);
        connector->SetBufferSize(bufferBytes);
        const WAVEFORMATEX format = pcm16Stereo();
        connector->SetWaveFormat(&format);
        connector->SetOscope1(first);
        connector->SetOscope2(second);
        for (TMMOscope *scope : {first, second})
            scope->OnPostPaint = [this, scope](TObject *) {
                starts[scope == first ? 0 : 1].push_back(scope->GetSampleBuffer()[0]);
            };
        connector->OnTrigger = [this](TObject *) { ++triggers; };
        connector->HiTimer->SetEnabled(false);
        connector->Opened();
        connector->Started();
        pump();
        starts[0].clear();
        starts[1].clear();
    }
    ~ScopeChain() override { connector->Stopped(); }

    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            connector->TimerTrigger();
    }

    PlainScopeFixture scopes{TraceSize{traceFrames, 60}};
    TMMOscope *first = &scopes.Scope();
    TMMOscope *second = nullptr;
    ConnectorPtr connector = newConnector();
    std::vector<std::int32_t> starts[2];
    int triggers = 0;
};

TEST_F(ScopeChain, LinksHandTheFormatOverAndIgnoreTheOtherLinksScope)
{
    EXPECT_EQ(first->Mode, TMMMode::mStereo);
    EXPECT_EQ(first->SampleRate, 48000);
    EXPECT_EQ(first->BlockBytes, 4 * traceFrames);
    EXPECT_EQ(GetObjectProp(connector.get(), "Oscope2"), second);

    connector->SetOscope2(first);
    EXPECT_EQ(connector->GetOscope2(), second);
    connector->SetOscope1(second);
    EXPECT_EQ(connector->GetOscope1(), first);

    // A scope on another window that goes first leaves no stale link.
    delete second;
    EXPECT_EQ(connector->GetOscope2(), nullptr);
    EXPECT_EQ(connector->GetOscope1(), first);
}

TEST_F(ScopeChain, WithoutATriggerModeTracesFollowEachOtherAndAtMostSixFit)
{
    CaptureBuffer buffer = ramp();
    connector->BufferReady(buffer.header());
    steps(8);
    EXPECT_EQ(triggers, 8);
    const std::vector<std::int32_t> expected{0, 298, 596, 894, 1192, 1490};
    EXPECT_EQ(starts[0], expected);
    EXPECT_EQ(starts[1], expected);
    EXPECT_FALSE(connector->ScopeData);
}

// Each trace starts at the rising edge found from the read position, or at the read position
// when there is none.
TEST_F(ScopeChain, AnUpFlankTraceStartsAtTheNextRisingEdge)
{
    connector->SetTriggerMode(TMMTriggerMode::tmUpFlank);
    std::vector<std::int16_t> values(frames, -1000);
    for (std::int32_t edge : {100, 900, 1500})
        for (std::int32_t f = edge; f < edge + 50; ++f)
            values[static_cast<std::size_t>(f)] = static_cast<std::int16_t>(1000 + f);
    CaptureBuffer buffer = stereo(values);
    connector->BufferReady(buffer.header());
    steps(5);
    EXPECT_EQ(starts[0], (std::vector<std::int32_t>{1100, 1900, 2500}));
    EXPECT_EQ(triggers, 5);
}

TEST_F(ScopeChain, ANewBufferReplacesTheOldOneAtOnce)
{
    CaptureBuffer old = ramp();
    CaptureBuffer fresh = ramp(10000);
    connector->BufferReady(old.header());
    steps(2);
    connector->BufferReady(fresh.header());
    steps(1);
    EXPECT_EQ(starts[0], (std::vector<std::int32_t>{0, 298, 10000}));
}

// While paused the copy is silence, and every tick of the pause refresher feeds it again from
// its start.
TEST_F(ScopeChain, PausedEveryTickFeedsTheSilencedCopyFromTheStart)
{
    CaptureBuffer buffer = ramp(100);
    connector->BufferReady(buffer.header());
    const std::int64_t received = connector->StartTime;
    connector->Paused();
    steps(1);
    // The refresher ticks on its own thread: one may come between the pause and the step (it
    // stamps StartTime), and then the step feeds the silenced copy from its start.
    if (connector->StartTime == received) {
        EXPECT_TRUE(starts[0].empty()) << "nothing to feed before the first tick";
    } else if (!starts[0].empty()) {
        EXPECT_EQ(starts[0], std::vector<std::int32_t>{0});
    }
    for (int tick = 0; tick < 3; ++tick) {
        starts[0].clear();
        const std::int64_t stamp = connector->StartTime;
        for (int i = 0; i < 400 && connector->StartTime == stamp; ++i)
            std::this_thread::sleep_for(2ms);
        ASSERT_NE(connector->StartTime.load(), stamp);
        steps(1);
        EXPECT_EQ(starts[0], std::vector<std::int32_t>{0}) << "tick " << tick;
    }
    connector->Restarted();
    EXPECT_FALSE(connector->ScopeData);
    steps(1);
    EXPECT_EQ(starts[0].size(), 1u);
}

TEST_F(ScopeChain, DisablingResetsTheScopesOnceAndStopsTheSteps)
{
    CaptureBuffer buffer = ramp(100);
    connector->BufferReady(buffer.header());
    steps(1);
    ASSERT_EQ(first->GetSampleBuffer()[0], 100);
    starts[0].clear();
    connector->SetEnabled(false);
    EXPECT_EQ(first->GetSampleBuffer()[0], 0);
    EXPECT_EQ(second->GetSampleBuffer()[0], 0);
    const std::size_t resetPaints = starts[0].size();
    steps(3);
    connector->BufferReady(buffer.header());
    steps(3);
    EXPECT_EQ(triggers, 1);
    EXPECT_EQ(starts[0].size(), resetPaints);
}

} // namespace

// Synchronized, a trace waits until the audio before it has had time to play: at 8000 bytes a
// second the second trace of 298 bytes is due 37 ms after the buffer came.
TEST(ScopeSynchronize, ATraceIsHeldBackUntilItsPlayTime)
{
    PlainScopeFixture scopes{TraceSize{traceFrames, 60}};
    ConnectorPtr connector = newConnector();
    connector->SetAutoTrigger(false);
    connector->SetBufferSize(4000);
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
    connector->SetWaveFormat(&format);
    connector->SetOscope1(&scopes.Scope());
    int traces = 0;
    scopes.Scope().OnPostPaint = [&](TObject *) { ++traces; };
    connector->HiTimer->SetEnabled(false);
    connector->Opened();
    connector->Started();
    pump();
    traces = 0;

    CaptureBuffer buffer = numbered(4000);
    const auto arrival = std::chrono::steady_clock::now();
    connector->BufferReady(buffer.header());
    connector->TimerTrigger();
    connector->TimerTrigger();
    const bool early = std::chrono::steady_clock::now() - arrival < 30ms;
    if (early) {
        EXPECT_EQ(traces, 1);
    }
    std::this_thread::sleep_until(arrival + 40ms);
    connector->TimerTrigger();
    EXPECT_EQ(traces, 2);
    connector->Stopped();
}

} // namespace mmConectScopeTest
