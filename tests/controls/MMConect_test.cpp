/*
 * Tests the connector's shared state and its refresh loop. Covered are the one window and list
 * shared by all live connectors, the published property defaults, speed clamping, how a capture
 * buffer is copied, and how starts, stops, pauses, disabling and exceptions post and end the loop
 * messages that step each running connector. The fixtures build the connectors, and pump delivers
 * the posted messages on the test's thread.
 */
#include "controls/MMConect.h"
#include "tests/controls/connector_fixtures.h"

#include "controls/registration.h"
#include "engine/MMObj.h"
#include "engine/MMWavIn.h"
#include "platform/classlib/application.h"
#include "platform/classlib/typinfo.h"
#include "platform/win/kernel32/module.h"
#include "platform/win/user32/message.h"
#include "platform/win/user32/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace connector_fixtures;

// The window and list exist only while at least one connector lives. Both are null before the
// first connector and after the last is destroyed; destroying one of two keeps them.
TEST(Connector, SharesOneWindowAndListInCreationOrder)
{
    EXPECT_EQ(ConnectorList(), nullptr);
    EXPECT_EQ(ConnectorWindow(), nullptr);
    {
        ConnectorPtr first = newConnector();
        ConnectorPtr second = newConnector();
        ASSERT_NE(ConnectorList(), nullptr);
        ASSERT_EQ(ConnectorList()->Count(), 2);
        EXPECT_EQ(ConnectorList()->Items(0), first.get());
        EXPECT_EQ(ConnectorList()->Items(1), second.get());
        EXPECT_EQ(ConnectorCount(), 2);
        ASSERT_NE(ConnectorWindow(), nullptr);
        WNDCLASSA windowClass{};
        // The shared window's class is registered with the module under this name.
        EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "TMMConnectorWindow", &windowClass));
        first.reset();
        EXPECT_EQ(ConnectorList()->Count(), 1);
        EXPECT_NE(ConnectorWindow(), nullptr);
    }
    EXPECT_EQ(ConnectorList(), nullptr);
    EXPECT_EQ(ConnectorWindow(), nullptr);
    EXPECT_EQ(ConnectorCount(), 0);
}

TEST(Connector, PublishesItsPropertiesWithTheirDefaults)
{
    ConnectorPtr connector = newConnector();
    RegisterControlClasses();
    EXPECT_EQ(GetClass("TMMConnector"), TMMConnector::StaticClass());
    // Ordinal value of each published property on a fresh connector: true reads as 1, and an
    // enumeration reads as its ordinal.
    const struct
    {
        const char *name;
        std::int64_t value;
    } defaults[] = {{"Enabled", 1},     {"AutoConvert", 1},  {"AutoTrigger", 1},
                    {"Synchronize", 1}, {"Speed", 5000},     {"TriggerMethod", 0},
                    {"TriggerMode", 0}, {"TriggerLevel", 0}, {"RefreshOnStop", 1},
                    {"RealTime", 1},    {"EnterIdle", 0}};
    for (const auto &property : defaults)
        EXPECT_EQ(GetOrdProp(connector.get(), property.name), property.value) << property.name;
    // Setting by the enumerator's name goes through the published type information; the getter
    // confirms the change.
    SetEnumProp(connector.get(), "TriggerMode", "tmUpFlank");
    EXPECT_EQ(connector->GetTriggerMode(), TMMTriggerMode::tmUpFlank);
    // The connector's own timer is enabled from creation with an interval of 20.
    EXPECT_EQ(connector->HiTimer->Interval(), 20);
    EXPECT_TRUE(connector->HiTimer->Enabled());
}

TEST(Connector, SpeedIsClampedAndTheLargestOfAllConnectorsRules)
{
    ConnectorPtr first = newConnector();
    ConnectorPtr second = newConnector();
    const struct
    {
        std::int32_t set;
        std::int32_t stored;
    } cases[] = {{0, 1}, {-7, 1}, {1, 1}, {2500, 2500}, {5000, 5000}, {5001, 5000}, {99999, 5000}};
    for (const auto &c : cases) {
        first->SetSpeed(c.set);
        EXPECT_EQ(first->GetSpeed(), c.stored) << "Speed set to " << c.set;
    }
    // MaxSpeed is the largest Speed over all live connectors. With 10 and 300 it is 300; once the
    // 300 connector is destroyed, only 10 is left.
    EXPECT_EQ(MaxSpeed(), 5000);
    first->SetSpeed(10);
    second->SetSpeed(300);
    EXPECT_EQ(MaxSpeed(), 300);
    second.reset();
    EXPECT_EQ(MaxSpeed(), 10);
}

TEST(Connector, HoldsACopyOfAtMostBufferSizeBytes)
{
    ConnectorPtr connector = startedConnector();
    ASSERT_TRUE(connector->IsActive);
    EXPECT_TRUE(connector->IsPCM);
    // The copy's capacity is the configured bufferBytes.
    EXPECT_EQ(connector->DataSize, static_cast<std::uint32_t>(bufferBytes));

    CaptureBuffer small = numbered(1000);
    connector->BufferReady(small.header());
    EXPECT_EQ(held(*connector), small.data);

    // A buffer 500 bytes larger than the copy is cut to its first bufferBytes bytes.
    CaptureBuffer large = numbered(bufferBytes + 500, 7);
    connector->BufferReady(large.header());
    ASSERT_EQ(connector->ValidBytes, static_cast<std::uint32_t>(bufferBytes));
    EXPECT_TRUE(
        std::equal(connector->DataPtr, connector->DataPtr + bufferBytes, large.data.begin()));

    // An empty buffer changes nothing: the displays go on with what is held.
    CaptureBuffer empty = numbered(64, 99);
    // Only the recorded count is zeroed and the 64 data bytes stay, so the unchanged copy shows
    // the count alone decides.
    empty.block.Header.dwBytesRecorded = 0;
    connector->BufferReady(empty.header());
    EXPECT_EQ(connector->ValidBytes, static_cast<std::uint32_t>(bufferBytes));
    EXPECT_EQ(connector->DataPtr[0], large.data[0]);
    connector->Stopped();
}

TEST(Connector, PassesTheBufferOnAndFollowsTheLinkWordOnlyWhenSynchronized)
{
    ConnectorPtr connector = startedConnector();
    std::vector<PWAVEHDR> passed;
    connector->OnBufferReady = [&](TObject *, PWAVEHDR header) { passed.push_back(header); };
    CaptureBuffer linked = numbered(400, 50);
    CaptureBuffer own = numbered(800, 3);
    // The link word points to a second buffer. Only with Synchronize on is the linked buffer's
    // data copied; OnBufferReady gets the header passed in both times.
    own.block.Link = linked.header();

    connector->BufferReady(own.header());
    EXPECT_EQ(held(*connector), own.data);
    connector->SetSynchronize(true);
    connector->BufferReady(own.header());
    EXPECT_EQ(held(*connector), linked.data);
    EXPECT_EQ(passed, (std::vector<PWAVEHDR>{own.header(), own.header()}));
    connector->Stopped();
}

// Before it starts and after it stops the connector holds no copy buffer; a buffer that
// arrives then must not be written anywhere.
TEST(Connector, IgnoresBuffersWhileItHoldsNoCopy)
{
    ConnectorPtr connector = newConnector();
    const WAVEFORMATEX format = pcm16Stereo();
    connector->SetWaveFormat(&format);
    EXPECT_TRUE(connector->IsPCM);
    CaptureBuffer buffer = numbered(256);
    connector->BufferReady(buffer.header());
    // Before Opened and Started there is no copy, so ValidBytes stays 0.
    EXPECT_EQ(connector->ValidBytes, 0u);

    connector->Opened();
    connector->Started();
    connector->Stopped();
    EXPECT_FALSE(connector->IsActive);
    EXPECT_EQ(connector->DataPtr, nullptr);
    connector->BufferReady(buffer.header());
    EXPECT_EQ(connector->ValidBytes, 0u);
}

TEST(Connector, StaysInactiveForInputThatIsNotPCM)
{
    // This format is not PCM. With AutoConvert either on or off, the connector stays inactive,
    // allocates no copy, posts no loop message and ignores buffers and requests.
    const WAVEFORMATEX adpcm{2, 2, 44100, 44359, 2048, 4, 0};
    for (bool autoConvert : {true, false}) {
        ConnectorPtr connector = newConnector();
        connector->SetAutoConvert(autoConvert);
        int triggers = 0;
        connector->OnTrigger = [&](TObject *) { ++triggers; };
        connector->SetBufferSize(bufferBytes);
        connector->SetWaveFormat(&adpcm);
        connector->Opened();
        connector->Started();
        EXPECT_FALSE(connector->IsActive);
        EXPECT_FALSE(connector->IsPCM);
        EXPECT_FALSE(connector->Converting);
        EXPECT_EQ(connector->DataPtr, nullptr);
        EXPECT_EQ(pendingConnectorMessages(), 0);
        CaptureBuffer buffer = numbered(2048);
        connector->BufferReady(buffer.header());
        connector->TimerTrigger();
        EXPECT_EQ(connector->ValidBytes, 0u);
        EXPECT_EQ(triggers, 0);
        connector->Stopped();
    }
}

// Two connectors share the loop: each step serves both in creation order, and the loop
// message ends once neither runs.
TEST(ConnectorLoop, StepsEveryRunningConnectorInCreationOrderUntilNoneRuns)
{
    ConnectorPtr first = startedConnector();
    ConnectorPtr second = startedConnector();
    std::vector<TObject *> order;
    constexpr int steps = 30;
    auto handler = [&](TObject *Sender) {
        order.push_back(Sender);
        // After 30 steps each, 60 calls in all, both connectors stop inside the handler, so the
        // loop ends from within a step.
        if (order.size() == 2 * steps) {
            first->Stopped();
            second->Stopped();
        }
    };
    first->OnTrigger = handler;
    second->OnTrigger = handler;
    // One loop message per started connector.
    EXPECT_EQ(pendingConnectorMessages(), 2);
    pump();
    EXPECT_EQ(RunningConnectors(), 0);
    ASSERT_EQ(order.size(), 2u * steps);
    // Even indices are the first connector and odd ones the second: every step serves both in
    // creation order.
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i % 2 == 0 ? first.get() : second.get()) << "step " << i;
    EXPECT_EQ(pendingConnectorMessages(), 0);
}

// OnTrigger fires on every step, fed or not: here no display is linked and no buffer came.
TEST(ConnectorLoop, FiresOnTriggerOnEveryStepAndCountsARepeatedStartOnce)
{
    ConnectorPtr connector = startedConnector();
    // Enabling again is a second start and posts another loop message.
    connector->SetEnabled(false);
    connector->SetEnabled(true);
    EXPECT_EQ(pendingConnectorMessages(), 2);
    int triggers = 0;
    int runningSeen = 0;
    connector->OnTrigger = [&](TObject *) {
        runningSeen = std::max(runningSeen, RunningConnectors());
        if (++triggers == 10)
            connector->Stopped();
    };
    pump();
    EXPECT_EQ(triggers, 10);
    // The largest count seen inside the handler is 1, so the repeated start was counted once.
    EXPECT_EQ(runningSeen, 1);
    EXPECT_EQ(RunningConnectors(), 0);
}

// Every start posts a loop message; a chain that stops and starts again while another runs
// (the sound dialog restarting the inputs) must not leave one more nested level each time.
TEST(ConnectorLoop, RestartsWhileAnotherRunsKeepTheLoopNoDeeperThanTheConnectors)
{
    ConnectorPtr steady = startedConnector();
    ConnectorPtr restarted = startedConnector();
    constexpr int restarts = 1000;
    int done = 0;
    int deepest = 0;
    steady->OnTrigger = [&](TObject *) {
        // Records how deeply the loop is nested while the other connector is stopped and started
        // 1000 times.
        deepest = std::max(deepest, LoopNesting());
        if (done == restarts) {
            steady->Stopped();
            restarted->Stopped();
        } else if (restarted->IsRunning) {
            // Its last start has been admitted, so this one adds a loop message again.
            restarted->Stopped();
            restarted->Started();
            ++done;
        }
    };
    pump();
    EXPECT_EQ(done, restarts);
    EXPECT_GE(deepest, 1);
    // The nesting never exceeds the number of connectors and is 0 once both stop.
    EXPECT_LE(deepest, ConnectorCount());
    EXPECT_EQ(LoopNesting(), 0);
    EXPECT_EQ(RunningConnectors(), 0);
    EXPECT_EQ(pendingConnectorMessages(), 0);
}

TEST(ConnectorLoop, ADisabledConnectorLeavesTheLoopAndFiresNothing)
{
    ConnectorPtr quiet = startedConnector();
    ConnectorPtr busy = startedConnector();
    int quietTriggers = 0;
    int busyTriggers = 0;
    quiet->OnTrigger = [&](TObject *) {
        // Disabled from within its own third trigger, it leaves the loop while the other keeps
        // running to 20.
        if (++quietTriggers == 3)
            quiet->SetEnabled(false);
    };
    busy->OnTrigger = [&](TObject *) {
        if (++busyTriggers == 20)
            busy->Stopped();
    };
    pump();
    EXPECT_EQ(quietTriggers, 3);
    EXPECT_EQ(busyTriggers, 20);
    EXPECT_FALSE(quiet->IsRunning);
    // A direct request on a disabled connector fires nothing.
    quiet->TimerTrigger();
    EXPECT_EQ(quietTriggers, 3);

    // Enabled again, it is admitted again.
    quiet->OnTrigger = [&](TObject *) {
        if (++quietTriggers == 5)
            quiet->Stopped();
    };
    // Enabling it again readmits it to the loop, so pump runs it to its fifth trigger.
    quiet->SetEnabled(true);
    pump();
    EXPECT_EQ(quietTriggers, 5);
    EXPECT_EQ(RunningConnectors(), 0);
}

TEST(ConnectorLoop, DestroyingAConnectorRemovesEveryPendingConnectorMessage)
{
    ConnectorPtr survivor = startedConnector();
    ConnectorPtr doomed = startedConnector();
    ASSERT_EQ(pendingConnectorMessages(), 2);
    // Both pending messages are removed, the survivor's too, so after pump the survivor is not
    // running.
    doomed.reset();
    EXPECT_EQ(pendingConnectorMessages(), 0);
    pump();
    EXPECT_FALSE(survivor->IsRunning);
    EXPECT_EQ(RunningConnectors(), 0);
}

TEST(ConnectorLoop, AStartForAConnectorThatStoppedMeanwhileIsIgnored)
{
    ConnectorPtr connector = startedConnector();
    int triggers = 0;
    connector->OnTrigger = [&](TObject *) { ++triggers; };
    // Stopped before pump delivers its start message, so that message is dropped on arrival: no
    // trigger, and nothing counts as running.
    connector->Stopped();
    pump();
    EXPECT_FALSE(connector->IsRunning);
    EXPECT_EQ(RunningConnectors(), 0);
    EXPECT_EQ(triggers, 0);
}

// The exception reaches the application, and the loop message whose cycle raised is not
// posted again: the loop ends although the connector still counts as running.
TEST(ConnectorLoop, AnExceptionInOnTriggerIsShownAndEndsThatLoopMessage)
{
    CaughtExceptions caught;
    ConnectorPtr connector = startedConnector();
    int triggers = 0;
    connector->OnTrigger = [&](TObject *) {
        // The fourth trigger throws; CaughtExceptions collects what reaches the application.
        if (++triggers == 4)
            throw EMMConnectorError("display failed");
    };
    pump();
    EXPECT_EQ(triggers, 4);
    EXPECT_EQ(caught.messages, std::vector<std::string>{"display failed"});
    // The connector still counts as running though no loop message is left; only Stopped brings
    // the count to 0.
    EXPECT_EQ(RunningConnectors(), 1);
    EXPECT_EQ(pendingConnectorMessages(), 0);
    connector->Stopped();
    EXPECT_EQ(RunningConnectors(), 0);
}

TEST(Connector, WithoutRealTimeEachBufferRunsOneStep)
{
    ConnectorPtr connector = newConnector();
    // With RealTime off, Started posts no loop message and each BufferReady steps once directly.
    connector->SetRealTime(false);
    connector->SetSynchronize(false);
    connector->SetBufferSize(bufferBytes);
    const WAVEFORMATEX format = pcm16Stereo();
    connector->SetWaveFormat(&format);
    connector->Opened();
    connector->Started();
    EXPECT_EQ(pendingConnectorMessages(), 0);
    int triggers = 0;
    connector->OnTrigger = [&](TObject *) { ++triggers; };
    CaptureBuffer buffer = numbered(bufferBytes);
    connector->BufferReady(buffer.header());
    connector->BufferReady(buffer.header());
    EXPECT_EQ(triggers, 2);

    // RealTime cannot change while open. The setter raises EMMConnectorError with the text
    // LoadErrorText gives for 60 and keeps the old value.
    try {
        connector->SetRealTime(true);
        ADD_FAILURE() << "RealTime changed while open";
    } catch (const EMMConnectorError &error) {
        EXPECT_EQ(error.Message, LoadErrorText(60));
    }
    EXPECT_FALSE(connector->GetRealTime());
    connector->Stopped();
}

// Refreshed only on request: the start admits it without counting it into the loop; a request
// on the main thread steps at once, one from another thread is posted, at most one at a time.
TEST(Connector, TimerTriggerRefreshesOnRequest)
{
    ConnectorPtr connector = newConnector();
    connector->SetAutoTrigger(false);
    connector->SetSynchronize(false);
    connector->SetBufferSize(bufferBytes);
    const WAVEFORMATEX format = pcm16Stereo();
    connector->SetWaveFormat(&format);
    connector->Opened();
    connector->Started();
    // Its own timer would request steps too.
    connector->HiTimer->SetEnabled(false);
    int triggers = 0;
    connector->OnTrigger = [&](TObject *) { ++triggers; };
    // With AutoTrigger off the connector is running, yet it is not counted in RunningConnectors,
    // so pump steps nothing.
    pump();
    EXPECT_TRUE(connector->IsRunning);
    EXPECT_EQ(RunningConnectors(), 0);

    connector->TimerTrigger();
    EXPECT_EQ(triggers, 1);
    // From another thread, two requests post one message. PendingTriggers stays 1 and nothing
    // fires until pump delivers it on the main thread.
    std::thread([&] {
        connector->TimerTrigger();
        connector->TimerTrigger();
    }).join();
    EXPECT_EQ(connector->PendingTriggers, 1);
    EXPECT_EQ(triggers, 1);
    pump();
    EXPECT_EQ(triggers, 2);
    EXPECT_EQ(connector->PendingTriggers, 0);
    connector->Stopped();
}

TEST(Connector, PauseSilencesTheCopyAndRunsTheRefresherUntilRestarted)
{
    ConnectorPtr connector = startedConnector();
    CaptureBuffer buffer = numbered(bufferBytes);
    connector->BufferReady(buffer.header());
    connector->Paused();
    EXPECT_TRUE(connector->IsPaused);
    ASSERT_NE(connector->PauseClient, nullptr);
    EXPECT_EQ(connector->PauseClient->Interval, 25);
    std::vector<std::uint8_t> copy = held(*connector);
    // Pausing overwrites the held copy with silence; here every byte is 0, so the sum is 0.
    EXPECT_EQ(std::accumulate(copy.begin(), copy.end(), 0), 0);

    // Buffers are ignored while paused; the refresher stamps every tick.
    connector->BufferReady(buffer.header());
    EXPECT_EQ(connector->DataPtr[5], 0);
    // The refresher stamps StartTime on each tick from its own thread; the loop waits up to 200
    // times 5 ms for a change.
    const std::int64_t before = connector->StartTime;
    for (int i = 0; i < 200 && connector->StartTime == before; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_NE(connector->StartTime.load(), before);

    connector->Restarted();
    EXPECT_FALSE(connector->IsPaused);
    EXPECT_EQ(connector->PauseClient, nullptr);
    // After Restarted, buffers are copied again.
    connector->BufferReady(buffer.header());
    EXPECT_EQ(held(*connector), buffer.data);
    connector->Stopped();
}

// Below 8192 bytes the refresher ticks once per buffer time; 8-bit silence is 128.
TEST(Connector, PausedWithSmallBuffersTheRefresherFollowsTheBufferTime)
{
    ConnectorPtr connector = newConnector();
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
    connector->SetBufferSize(4000);
    connector->SetWaveFormat(&format);
    connector->Opened();
    connector->Started();
    CaptureBuffer buffer = numbered(4000);
    connector->BufferReady(buffer.header());
    connector->Paused();
    ASSERT_NE(connector->PauseClient, nullptr);
    // 4000 bytes at 8000 bytes a second last 500 ms, which becomes the interval.
    EXPECT_EQ(connector->PauseClient->Interval, 500);
    // 8-bit PCM silence is 128 in every byte.
    EXPECT_EQ(held(*connector), std::vector<std::uint8_t>(4000, 128));
    connector->Stopped();
    // Stopping also ends the refresher.
    EXPECT_EQ(connector->PauseClient, nullptr);
}

TEST(Connector, EnterIdleInstallsTheIdleHandlerWhileConnectorsRun)
{
    ConnectorPtr connector = newConnector();
    connector->SetEnterIdle(true);
    connector->SetSynchronize(false);
    const WAVEFORMATEX format = pcm16Stereo();
    connector->SetWaveFormat(&format);
    connector->Opened();
    connector->Started();
    EXPECT_TRUE(IdleInstalled());
    ASSERT_TRUE(static_cast<bool>(Application->OnIdle));
    bool done = true;
    // The installed idle handler sets done to false, so idle processing goes on while connectors
    // run.
    Application->OnIdle(nullptr, done);
    EXPECT_FALSE(done);
    int triggers = 0;
    connector->OnTrigger = [&](TObject *) {
        if (++triggers == 5)
            connector->Stopped();
    };
    pump();
    EXPECT_EQ(triggers, 5);
    // Once the last connector stops, the idle handler is removed again.
    EXPECT_FALSE(IdleInstalled());
    EXPECT_FALSE(static_cast<bool>(Application->OnIdle));
    connector->SetEnterIdle(false);
}

} // namespace
