#include "controls/MMConect.h"
#include "controls/MMLevel.h"
#include "tests/controls/connector_fixtures.h"

#include "platform/classlib/forms.h"
#include "platform/classlib/typinfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace connector_fixtures;
using namespace std::chrono_literals;

constexpr std::int32_t frames = bufferBytes / 4;
constexpr std::int32_t blockFrames = 99;
constexpr std::int32_t blockBytes = 4 * blockFrames;
// A value no block leaves in a bar's history, whose entries are magnitudes.
constexpr std::int32_t notFed = -1;

// 16-bit stereo whose block k (of 99 frames) peaks at 100 * (k + 1) on both channels; the tail
// that does not fill a block peaks at full scale, which no bar may see.
CaptureBuffer blocks()
{
    std::vector<std::uint8_t> bytes(bufferBytes);
    for (std::int32_t f = 0; f < frames; ++f) {
        const std::int32_t block = f / blockFrames;
        const auto value = static_cast<std::int16_t>(block < 20 ? 100 * (block + 1) : 32767);
        std::memcpy(&bytes[static_cast<std::size_t>(4 * f)], &value, 2);
        std::memcpy(&bytes[static_cast<std::size_t>(4 * f + 2)], &value, 2);
    }
    return CaptureBuffer(std::move(bytes));
}

// Two bars of 99-frame blocks on a shown window, linked to a connector that is refreshed only on
// request. After every step the test reads which block each bar was fed, if any.
struct LevelChain : testing::Test
{
    LevelChain()
    {
        form.SetBounds(40, 40, 200, 300);
        form.Show();
        for (TMMLevel *&bar : bars) {
            bar = new TMMLevel(&form);
            bar->SetParent(&form);
            bar->SetBounds(bar == bars[0] ? 10 : 40, 10, 12, 200);
            bar->SetSamples(blockFrames);
        }
        bars[1]->SetChannel(TMMChannel::chRight);
        connector->SetAutoTrigger(false);
        connector->SetSynchronize(false);
        connector->SetBufferSize(bufferBytes);
        const WAVEFORMATEX format = pcm16Stereo();
        connector->SetWaveFormat(&format);
        connector->SetLevel1(bars[0]);
        connector->SetLevel2(bars[1]);
        connector->OnTrigger = [this](TObject *) {
            for (std::size_t b = 0; b < bars.size(); ++b) {
                fed[b].push_back(bars[b]->PeakHistory[0]);
                bars[b]->PeakHistory[0] = notFed;
            }
        };
        connector->HiTimer->SetEnabled(false);
        connector->Opened();
        connector->Started();
        pump();
        for (TMMLevel *bar : bars)
            bar->PeakHistory[0] = notFed;
    }
    ~LevelChain() override { connector->Stopped(); }

    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            connector->TimerTrigger();
    }

    TForm form{nullptr};
    std::array<TMMLevel *, 2> bars{};
    ConnectorPtr connector = newConnector();
    std::array<std::vector<std::int32_t>, 2> fed;
};

TEST_F(LevelChain, TwentyBlocksOfABufferReachBothBarsAndTheTailNever)
{
    ASSERT_EQ(bars[0]->BlockBytes, blockBytes);
    EXPECT_EQ(GetObjectProp(connector.get(), "Level1"), bars[0]);
    CaptureBuffer buffer = blocks();
    connector->BufferReady(buffer.header());
    steps(23);
    // The block values rise with the blocks' peaks, whatever the meter standard makes of them.
    for (const std::vector<std::int32_t> &values : fed) {
        ASSERT_EQ(values.size(), 23u);
        for (std::size_t k = 0; k < 20; ++k)
            EXPECT_GT(values[k], k == 0 ? 0 : values[k - 1]) << "block " << k;
        EXPECT_EQ(std::vector<std::int32_t>(values.begin() + 20, values.end()),
                  std::vector<std::int32_t>(3, notFed));
    }
    EXPECT_EQ(fed[0], fed[1]);
    EXPECT_FALSE(connector->LevelData);
    EXPECT_EQ(connector->LevelPos, 21 * blockBytes);
}

TEST_F(LevelChain, ASecondLinkToTheFirstBarIsIgnored)
{
    connector->SetLevel2(bars[0]);
    EXPECT_EQ(connector->GetLevel2(), bars[1]);
    connector->SetLevel2(nullptr);
    connector->SetLevel2(bars[0]);
    EXPECT_EQ(connector->GetLevel2(), nullptr);
    delete bars[0];
    EXPECT_EQ(connector->GetLevel1(), nullptr);
}

TEST_F(LevelChain, ANewBufferIsFedFromItsFirstBlockAtOnce)
{
    CaptureBuffer buffer = blocks();
    connector->BufferReady(buffer.header());
    steps(5);
    connector->BufferReady(buffer.header());
    steps(1);
    ASSERT_EQ(fed[0].size(), 6u);
    EXPECT_EQ(fed[0][5], fed[0][0]);
    EXPECT_LT(fed[0][5], fed[0][4]);
}

TEST_F(LevelChain, DisablingEmptiesTheBarsOnceAndFeedsNothing)
{
    CaptureBuffer buffer = blocks();
    connector->BufferReady(buffer.header());
    steps(10);
    ASSERT_GT(bars[0]->LastValue, 0);
    connector->SetEnabled(false);
    EXPECT_EQ(bars[0]->LastValue, 0);
    EXPECT_EQ(bars[1]->LastValue, 0);
    connector->BufferReady(buffer.header());
    steps(5);
    EXPECT_EQ(fed[0].size(), 10u);
    EXPECT_EQ(bars[0]->PeakHistory[0], notFed);
}

// Paused, the bars get the silenced copy from its first block after every tick.
TEST_F(LevelChain, PausedEveryTickFeedsSilenceFromTheFirstBlock)
{
    CaptureBuffer buffer = blocks();
    connector->BufferReady(buffer.header());
    steps(3);
    connector->Paused();
    for (int tick = 0; tick < 2; ++tick) {
        fed[0].clear();
        const std::int64_t stamp = connector->StartTime;
        for (int i = 0; i < 400 && connector->StartTime == stamp; ++i)
            std::this_thread::sleep_for(2ms);
        ASSERT_NE(connector->StartTime.load(), stamp);
        steps(1);
        EXPECT_EQ(fed[0], std::vector<std::int32_t>{0}) << "tick " << tick;
        EXPECT_EQ(connector->LevelPos, blockBytes) << "tick " << tick;
    }
    connector->Restarted();
}

// A bar's overflow event runs inside the refresh step. A handler that stops the chain there
// takes away the copy and the lock the step is using: the step must end without feeding the
// second bar or firing OnTrigger, and a chain started again in the handler must run as before.
TEST_F(LevelChain, AnOverflowHandlerThatStopsTheChainEndsTheStep)
{
    std::vector<std::uint8_t> fullScale(bufferBytes);
    for (std::size_t i = 0; i < fullScale.size(); i += 2) {
        const std::int16_t value = 32767;
        std::memcpy(&fullScale[i], &value, 2);
    }
    CaptureBuffer clipped(std::move(fullScale));
    for (const bool startAgain : {false, true}) {
        SCOPED_TRACE(startAgain ? "stopped and started again" : "stopped");
        int overflows = 0;
        bars[0]->OnPcmOverflow = [&](TObject *) {
            if (++overflows > 1)
                return;
            connector->Stopped();
            if (startAgain)
                connector->Started();
        };
        fed = {};
        connector->BufferReady(clipped.header());
        steps(1);
        EXPECT_EQ(overflows, 1);
        EXPECT_NE(bars[0]->PeakHistory[0], notFed) << "the first bar finished its block";
        EXPECT_EQ(bars[1]->PeakHistory[0], notFed) << "the second bar must not be fed";
        EXPECT_TRUE(fed[0].empty()) << "no OnTrigger after the chain stopped";
        EXPECT_EQ(connector->IsActive, startAgain);
        bars[0]->OnPcmOverflow = nullptr;
        bars[0]->PeakHistory[0] = notFed;
        if (!startAgain) {
            // Started again for the next case, as the fixture starts it.
            connector->Started();
            pump();
            continue;
        }
        pump();
        CaptureBuffer buffer = blocks();
        connector->BufferReady(buffer.header());
        steps(2);
        ASSERT_EQ(fed[0].size(), 2u);
        EXPECT_EQ(fed[0], fed[1]);
        EXPECT_LT(fed[0][0], fed[0][1]);
    }
}

} // namespace
