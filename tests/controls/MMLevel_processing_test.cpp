// What a level bar makes of blocks of samples and of level values. The expected figures are
// worked out here from the meter standards' formulas, apart from the bar's own code.

#include "controls/MMLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

// Its own namespace keeps its file-local names apart in a unity build.
namespace mmLevelProcessingTest {

namespace {

using ld = long double;

constexpr std::int32_t fullScale = 32767;
constexpr std::int32_t frames = 99;
constexpr std::int32_t levelWindowSpots = 554;
constexpr std::int32_t levelWindowSensitivity = -72;

// ------------------------------------------------------------------------------------------------
// The meter standards, written out from their formulas.

const char *standardName(unsigned standard)
{
    static const char *const names[] = {"NordicN9", "DIN45406", "BBC", "EBU",    "Digital",
                                        "K20",      "K14",      "K12", "Beyond7"};
    return names[std::min(standard, 8u)];
}

ld withReference(unsigned standard, bool minus18, bool minus20, ld v)
{
    // Both tables are indexed by the standard number 0 to 7, and each entry multiplies the value
    // together with the 0.707 below.
    static const ld f18[] = {2.81765L, 2.2462L, 2.9917L, 2.8038L, 1, 1.16038L, 2.43756L, 2.9838L};
    static const ld f20[] = {3.462525L, 2.8352L, 3.7111L, 3.6284L, 1, 1.46038L, 3.0462L, 3.7638L};
    // Standard 4 and every index above 7 return the value untouched. The reference levels
    // therefore reach only the seven curved standards.
    if (standard == 4 || standard > 7)
        return v;
    // When both references are set, the two factors apply one after the other. For example, 32767
    // with -18 on standard 0 gives 32767 × 0.707 × 2.81765 ≈ 65274.4, the figure the Nordic test
    // checks.
    if (minus18)
        v = v * 0.707L * f18[standard];
    if (minus20)
        v = v * 0.707L * f20[standard];
    return v;
}

ld quadratic(ld v, ld a, ld b, ld c)
{
    // The result is truncated toward zero, as an integer conversion of the bar's value would be.
    return std::trunc(a * v * v + b * v + c);
}

ld power(ld v, ld a, ld c)
{
    // Zero maps to zero directly, without calling pow.
    return v == 0 ? 0 : std::trunc(a * std::pow(v, c));
}

// The curve of a standard for a block whose scaled value is v (t its whole part).
ld transfer(unsigned standard, bool integrationOn, ld v)
{
    // The branch is chosen on the whole part t, while the curve itself takes the unrounded v. For
    // example, v = 32.9 on standard 0 has t = 32 and passes through unchanged.
    const auto t = static_cast<long long>(std::trunc(v));
    switch (standard) {
    case 0:
        // Below 33 the value passes through. Both upper branches share their first two
        // coefficients and differ only in the constant. For example, v = 33 gives −0.008 + 41.0 +
        // 70.712 = 111.7, which truncates to 111, and v = 229 gives 354.8, which truncates to 354;
        // both figures appear in the published-figures table.
        if (t < 33)
            return v;
        return t <= 229 ? quadratic(v, -7.57611e-6L, 1.24245L, 70.712L)
                        : quadratic(v, -7.57611e-6L, 1.24245L, 181.712L);
    case 1:
        // The split at 5820 switches to a second quadratic whose linear term is negative. A peak
        // of 0 still gives 4 from the constant term.
        return t < 5820 ? quadratic(v, 6.2408e-6L, 0.083969L, 4.92065L)
                        : quadratic(v, 3.3894e-5L, -0.121814L, 359.222L);
    case 2:
        // Non-positive values pass through. Integration picks a steeper linear term. For example,
        // v = 1 gives 111.27, truncated to 111, with integration off, and 112.86, truncated to
        // 112, with it on.
        if (t <= 0)
            return v;
        return integrationOn ? quadratic(v, 3e-5L, 1.662L, 111.2L)
                             : quadratic(v, 5.3e-5L, 0.0662L, 111.2L);
    case 3:
        if (t <= 0)
            return v;
        // Both branches are pure powers, so a zero value gives zero.
        return integrationOn ? power(v, 0.0125575L, 1.44751L) : power(v, 0.00451076L, 1.45118L);
    case 5:
        // The curve is not continuous at the split. The published-figures table records 213 → 254
        // but 214 → 245.
        return t <= 213 ? power(v, 3.9908L, 0.7747L) : power(v, 1.2406L, 0.9855L);
    case 6:
        // Integration changes only the coefficient of the branch above 404. At 405 the result is
        // 433 with integration off and 401 with it on.
        if (t <= 404)
            return power(v, 5.8385L, 0.7043L);
        return power(v, integrationOn ? 1.2245L : 1.3245L, 0.9647L);
    case 7:
        return t <= 518 ? power(v, 6.4599L, 0.7303L) : power(v, 1.2774L, 0.9846L);
    default:
        // Standard 4 and any unlisted index come back unchanged.
        return v;
    }
}

// Spots lit for an amplitude g on a dB bar, before the overflow limit.
std::int64_t logSpots(std::int64_t g, int sensitivity, int spots)
{
    // The ratio is floored at 1e-6 (−120 dB), so a zero amplitude still has a finite logarithm.
    // The dB value is narrowed to float before it is mapped. For example, 3277/32767 gives −19.999
    // dB, and (52.001 × 554 / 72) = 400.1, which rounds to 400.
    const auto dB = static_cast<float>(20 * std::log10(std::max(1e-6L, ld(g) / fullScale)));
    const auto c = static_cast<std::int64_t>(
        std::nearbyint((static_cast<ld>(dB) - sensitivity) * spots / -sensitivity));
    // Amplitudes below the sensitivity floor give negative counts, which are lifted to 0. There is
    // no upper clamp, so a caller can see a count past the top, such as 594 in the BBC test.
    return std::max<std::int64_t>(0, c);
}

std::int64_t linearSpots(std::int64_t g, int sensitivity, int spots)
{
    // F is the amplitude at the sensitivity floor, 32767 / 10^3.6 ≈ 8.23, and it is narrowed to
    // float. The line through F and full scale maps F to 0 spots and 32767 to every spot. For
    // example, 16384 gives 16375.8 × 554 / 32758.8 = 276.9, which rounds to 277, and 100 gives
    // 1.55, which rounds to 2.
    const auto F = static_cast<float>(fullScale / std::pow(10.0L, -sensitivity / 20.0L));
    const auto c = static_cast<std::int64_t>(
        std::nearbyint((g - static_cast<ld>(F)) * spots / (fullScale - static_cast<ld>(F))));
    // Amplitudes below F, such as 5, give negative counts that become 0.
    return std::max<std::int64_t>(0, c);
}

// A level-window bar without decay, followed block by block.
struct ExpectedBar
{
    // This is an index as taken by transfer and withReference.
    unsigned standard = 0;
    bool minus18 = false, minus20 = false, integrationOn = false;
    // This is the number of newest window entries that are averaged.
    int integrationLength = 1;

    // Only the first 73 entries are ever shifted and written, so entries 73 to 150 stay zero. The
    // bar's history is compared against the whole array.
    std::array<std::int32_t, 151> history{};
    // The 301 slots let a shift of integrationLength + 1 entries stay inside the array for lengths
    // up to 300.
    std::array<std::int32_t, 301> window{};
    // This grows by one per integrated block until it reaches integrationLength. It is the divisor
    // of the mean.
    int count = 0;
    std::int32_t lastValue = 0;
    // This holds the spot count from the last mapping, already pinned to levelWindowSpots.
    std::int32_t barPosition = 0;
    int pcmOverflows = 0;
    int gainOverflows = 0;

    // This mirrors one ProcessSamples call from the block's left peak. The reference scaling comes
    // first on both paths; then the peak goes either to the history or to the integration window.
    void block(std::int32_t peak)
    {
        // The PCM overflow is judged on the raw peak, before any reference scaling.
        if (peak >= fullScale)
            ++pcmOverflows;
        ld v = withReference(standard, minus18, minus20, peak);
        if (!integrationOn) {
            v = transfer(standard, false, v);
            // The first 73 entries move up one place, and the entry at 72 falls off the end.
            std::copy_backward(history.begin(), history.begin() + 72, history.begin() + 73);
            // The history entry is capped at 32768, while value() still receives the uncapped
            // curve result, as the BBC full-scale test checks.
            history[0] = v >= 32768 ? 32768 : static_cast<std::int32_t>(std::fabs(v));
            value(static_cast<std::int32_t>(v));
        } else {
            // Only the first integrationLength entries move. The entry pushed to index
            // integrationLength, and any entry beyond it, keeps its value.
            std::copy_backward(window.begin(), window.begin() + integrationLength,
                               window.begin() + integrationLength + 1);
            // Each entry is truncated to an integer before it enters the sum.
            window[0] = static_cast<std::int32_t>(transfer(standard, true, v));
            count = std::min(count + 1, integrationLength);
            std::int64_t sum = 0;
            for (int i = 0; i < count; ++i)
                sum += window[i];
            // Integer division truncates. For example, 4 × 1000 + 2003 = 6003, and 6003 / 5 gives
            // 1200.
            value(static_cast<std::int32_t>(sum / count));
        }
    }

    // This mirrors SetLevelValue for the level-window bar: gain ×1, no decay, a logarithmic scale
    // and a −72 dB floor.
    void value(std::int32_t a)
    {
        lastValue = std::abs(a);
        // A zero on an empty bar changes nothing. A zero on a lit bar still maps, and drops the
        // position to 0.
        if (lastValue == 0 && barPosition == 0)
            return;
        std::int64_t c = logSpots(lastValue, levelWindowSensitivity, levelWindowSpots);
        // Every mapping past the top counts one gain overflow and pins the bar at its top spot.
        if (c > levelWindowSpots) {
            ++gainOverflows;
            c = levelWindowSpots;
        }
        barPosition = static_cast<std::int32_t>(c);
    }
};

// ------------------------------------------------------------------------------------------------
// Blocks of samples

// 16-bit stereo frames, little-endian, left first.
std::vector<std::uint8_t> stereo16(const std::vector<std::int16_t> &left,
                                   const std::vector<std::int16_t> &right)
{
    std::vector<std::uint8_t> block;
    // The right vector must be at least as long as the left one. Frames are written as left then
    // right.
    for (std::size_t i = 0; i < left.size(); ++i) {
        for (std::int16_t sample : {left[i], right[i]}) {
            // The cast to uint16 keeps the two's-complement bits. For example, −700 becomes
            // 0xFD44, which is written as the bytes 0x44 and 0xFD.
            const auto bits = static_cast<std::uint16_t>(sample);
            block.push_back(static_cast<std::uint8_t>(bits & 0xFF));
            block.push_back(static_cast<std::uint8_t>(bits >> 8));
        }
    }
    return block;
}

// A steady 1 kHz sine at 48 kHz, the left channel at the amplitude, the right at half of it;
// the phase runs on from block to block. Every block of 99 frames holds a crest.
class SineSource
{
public:
    explicit SineSource(int amplitude) : amplitude_(amplitude) {}
    void setAmplitude(int amplitude) { amplitude_ = amplitude; }

    // This fills one block and reports the largest left magnitude through leftPeak.
    std::vector<std::uint8_t> next(std::int32_t &leftPeak)
    {
        std::vector<std::int16_t> left, right;
        leftPeak = 0;
        // phase_ advances every frame and persists across calls. The 48-sample period therefore
        // continues from block to block, and 99 frames always include the phase-12 crest where the
        // sine is 1.
        for (int i = 0; i < frames; ++i, ++phase_) {
            const double s = std::sin(2 * std::numbers::pi * (phase_ % 48) / 48);
            // At the crest lround gives the amplitude exactly, which is why the table test can
            // assert that the peak equals the amplitude.
            left.push_back(static_cast<std::int16_t>(std::lround(amplitude_ * s)));
            right.push_back(static_cast<std::int16_t>(std::lround(amplitude_ / 2.0 * s)));
            leftPeak = std::max<std::int32_t>(leftPeak, std::abs(left.back()));
        }
        return stereo16(left, right);
    }

private:
    int amplitude_;
    // The phase is long so that it keeps counting across many blocks.
    long phase_ = 0;
};

// A bar as the level window holds its peak bars (vertical, 22 × 554, no bevel, 16-bit stereo
// blocks of 99 frames, -72 dB), without decay; the peak-hold client is held still so that the
// tests step it themselves.
std::unique_ptr<TMMLevel> levelWindowBar()
{
    // The bar is created without an owner.
    auto bar = std::make_unique<TMMLevel>(nullptr);
    bar->Bevel()->SetBevelOuter(TBevelCut::bvNone);
    bar->SetKind(TMMLevelKind::lkVertical);
    // With no bevel and no spot space, a height of 554 gives 554 spots, as the table test asserts.
    bar->SetBounds(0, 0, 22, 554);
    bar->SetSpotSpace(0);
    // The sample layout set here fixes how ProcessSamples reads a block. 16-bit stereo with 99
    // frames makes one block of 396 bytes.
    bar->SetBitLength(TMMBits::b16Bit);
    bar->SetMode(TMMMode::mStereo);
    bar->SetChannel(TMMChannel::chLeft);
    bar->SetSamples(frames);
    bar->SetSensitivy(levelWindowSensitivity);
    // With a peak delay of 25, a captured peak starts with a hold counter of 2 × 25 + 1 = 51, and
    // each later step down takes 25 ticks.
    bar->SetNumPeaks(3);
    bar->SetPeakDelay(25);
    bar->SetPeakSpeed(25);
    DisableTimerClient(bar->PeakHoldClient);
    return bar;
}

struct OverflowCounter
{
    int pcm = 0;
    int gain = 0;

    void attach(TMMCustomLevel &bar)
    {
        // Each handler counts calls only and ignores the sender.
        bar.OnPcmOverflow = [this](TObject *) { ++pcm; };
        bar.OnGainOverflow = [this](TObject *) { ++gain; };
    }
};

// ------------------------------------------------------------------------------------------------
// One table per meter standard: steady sines at known amplitudes, with and without the
// reference levels and the integration.

class MeterStandardTest : public testing::TestWithParam<unsigned>
{
};

TEST_P(MeterStandardTest, SteadySinesGiveTheStandardsLevels)
{
    // The amplitudes straddle every threshold of every curve.
    const int amplitudes[] = {1,   32,   33,   229,   230,   404,   405, 518,
                              519, 5819, 5820, 10000, 16384, 32767, 0,   3000};
    const unsigned standard = GetParam();

    // Bit 1 of reference selects −18 and bit 2 selects −20. A value of 3 applies both in turn.
    for (int reference = 0; reference < 4; ++reference) {
        for (bool integrationOn : {false, true}) {
            auto bar = levelWindowBar();
            ASSERT_EQ(bar->NumSpots, levelWindowSpots);
            OverflowCounter overflows;
            overflows.attach(*bar);
            ExpectedBar expected;
            expected.standard = standard;
            expected.minus18 = (reference & 1) != 0;
            expected.minus20 = (reference & 2) != 0;
            expected.integrationOn = integrationOn;
            // A length of 5 over three blocks per amplitude makes the window mix neighbouring
            // amplitudes, so partial means are exercised.
            expected.integrationLength = 5;
            bar->MeterStandard = static_cast<std::uint16_t>(standard);
            bar->RefMinus18 = expected.minus18;
            bar->RefMinus20 = expected.minus20;
            bar->IntegrationOn = integrationOn;
            bar->IntegrationLength = 5;

            // One source serves the whole sweep, so the phase runs on across amplitude changes.
            SineSource sine(0);
            for (int amplitude : amplitudes) {
                sine.setAmplitude(amplitude);
                for (int blockNo = 0; blockNo < 3; ++blockNo) {
                    std::int32_t peak = 0;
                    const auto block = sine.next(peak);
                    // This confirms that the crest fell inside the block, so the model works from
                    // exactly the amplitude the bar saw.
                    ASSERT_EQ(peak, amplitude);
                    bar->ProcessSamples(block.data());
                    // The model receives only the peak, while the bar decodes the same block from
                    // its bytes.
                    expected.block(peak);

                    // The label names the case that failed.
                    const std::string where = std::string(standardName(standard)) + " -18 " +
                                              std::to_string(expected.minus18) + " -20 " +
                                              std::to_string(expected.minus20) + " integration " +
                                              std::to_string(integrationOn) + " amplitude " +
                                              std::to_string(amplitude) + " block " +
                                              std::to_string(blockNo);
                    ASSERT_EQ(bar->LastValue, expected.lastValue) << where;
                    ASSERT_EQ(bar->BarPosition, expected.barPosition) << where;
                    // The whole 151-entry history is compared, including the tail that must stay
                    // zero.
                    ASSERT_EQ(bar->PeakHistory, expected.history) << where;
                    // The count stays 0 while integration is off and climbs to 5 while it is on.
                    ASSERT_EQ(bar->IntegrationCount, expected.count) << where;
                    ASSERT_EQ(overflows.pcm, expected.pcmOverflows) << where;
                    ASSERT_EQ(overflows.gain, expected.gainOverflows) << where;
                }
            }
        }
    }
}

// Range(0u, 9u) yields 0 to 8, giving nine suites named by standardName.
INSTANTIATE_TEST_SUITE_P(Standards, MeterStandardTest, testing::Range(0u, 9u),
                         [](const testing::TestParamInfo<unsigned> &info) {
                             return std::string(standardName(info.param));
                         });

// The figures that the meter standards are known by, straight from the bar.
TEST(LevelProcessing, CurvesKeepTheirPublishedFigures)
{
    struct Case
    {
        unsigned standard;
        bool integrationOn;
        std::int32_t peak;
        std::int32_t lastValue;
    };
    // The figures come from the bar, with no reference level. For example, Nordic 33 → 111 and 229
    // → 354 match the quadratics traced in transfer.
    const Case cases[] = {
        {0, false, 32, 32},      {0, false, 33, 111},      {0, false, 229, 354},
        {0, false, 230, 467},    {0, false, 32767, 32758}, {1, false, 0, 4},
        {1, false, 5819, 704},   {1, false, 5820, 798},    {1, false, 32767, 32758},
        {2, false, 0, 0},        {2, false, 1, 111},       {2, true, 1, 112},
        {3, false, 10000, 2877}, {3, true, 10000, 7743},   {5, false, 213, 254},
        {5, false, 214, 245},    {6, false, 404, 399},     {6, false, 405, 433},
        {6, true, 405, 401},     {7, false, 518, 620},     {7, false, 519, 602},
        {4, false, 12345, 12345}};
    for (const Case &c : cases) {
        auto bar = levelWindowBar();
        bar->MeterStandard = static_cast<std::uint16_t>(c.standard);
        bar->IntegrationOn = c.integrationOn;
        // A constant left block makes the block peak equal c.peak. The right channel is silent and
        // unread on a left bar.
        const std::vector<std::int16_t> left(frames, static_cast<std::int16_t>(c.peak));
        const auto block = stereo16(left, std::vector<std::int16_t>(frames, 0));
        bar->ProcessSamples(block.data());
        EXPECT_EQ(bar->LastValue, c.lastValue)
            << standardName(c.standard) << " integration " << c.integrationOn << " peak " << c.peak;
    }
}

TEST(LevelProcessing, BbcFullScaleCapsTheHistoryAndOverflowsTheBar)
{
    auto bar = levelWindowBar();
    OverflowCounter overflows;
    overflows.attach(*bar);
    bar->MeterStandard = 2;
    const auto block =
        stereo16(std::vector<std::int16_t>(frames, 32767), std::vector<std::int16_t>(frames, 0));
    bar->ProcessSamples(block.data());

    // The history entry is held at 32768.
    EXPECT_EQ(bar->PeakHistory[0], 32768);
    EXPECT_GT(bar->LastValue, 32768 * 18 / 10); // the curve's value itself is not capped
    // 59185 / 32767 is about 5.14 dB, and 77.14 × 554 / 72 ≈ 593.5, which rounds to 594, past the
    // 554 spots. Hence the pinned bar and the single gain overflow.
    EXPECT_EQ(logSpots(bar->LastValue, -72, 554), 594);
    EXPECT_EQ(bar->BarPosition, 554);
    EXPECT_EQ(overflows.gain, 1);
    // Full-scale samples also raise one PCM overflow for the block.
    EXPECT_EQ(overflows.pcm, 1);
}

TEST(LevelProcessing, DigitalStandardIgnoresTheReferenceLevels)
{
    // Standard 4 and two indexes past the last standard all pass 1000 through, even with both
    // references set.
    for (unsigned standard : {4u, 9u, 65535u}) {
        auto bar = levelWindowBar();
        bar->MeterStandard = static_cast<std::uint16_t>(standard);
        bar->RefMinus18 = true;
        bar->RefMinus20 = true;
        const auto block =
            stereo16(std::vector<std::int16_t>(frames, 1000), std::vector<std::int16_t>(frames, 0));
        bar->ProcessSamples(block.data());
        EXPECT_EQ(bar->LastValue, 1000) << standard;
    }
}

TEST(LevelProcessing, NordicReferenceMinus18RaisesFullScaleBeforeTheCurve)
{
    // MeterStandard is left as the bar sets it. The expectation uses standard 0's curve.
    auto bar = levelWindowBar();
    bar->RefMinus18 = true;
    const auto block =
        stereo16(std::vector<std::int16_t>(frames, 32767), std::vector<std::int16_t>(frames, 0));
    bar->ProcessSamples(block.data());
    // The scaled value is above 229, so the upper Nordic branch applies: −32280 + 81100 + 182 ≈
    // 49002.
    const ld v = 32767 * 0.707L * 2.81765L;
    EXPECT_NEAR(static_cast<double>(v), 65274.4, 0.05);
    EXPECT_EQ(bar->LastValue,
              static_cast<std::int32_t>(quadratic(v, -7.57611e-6L, 1.24245L, 181.712L)));
    // The result is about 1.5 times full scale.
    EXPECT_NEAR(bar->LastValue / 32767.0, 1.5, 0.01);
}

// ------------------------------------------------------------------------------------------------
// The block peak: layouts, channels and DC offsets, read under the digital standard.

TEST(LevelProcessing, BlockPeakFollowsLayoutChannelAndOffsets)
{
    struct Case
    {
        const char *name;
        TMMBits bits;
        TMMMode mode;
        TMMChannel channel;
        std::int32_t dcLeft, dcRight;
        std::vector<std::uint8_t> block;
        std::int32_t expected;
    };
    // Three frames each; 16-bit samples little-endian.
    auto s16 = [](std::initializer_list<std::int16_t> samples) {
        std::vector<std::uint8_t> bytes;
        for (std::int16_t s : samples) {
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
        }
        return bytes;
    };
    // The offsets are subtracted per channel before the magnitude is taken. For example, mono −700
    // − 100 gives 800, and right −40 − 50 gives 90. With both channels the two are summed and
    // halved toward zero: (100 + 10) + (100 − 20) = 190, which halves to 95, and −301 halves to
    // −150. 8-bit samples are centred on 128, have their offset subtracted in 8-bit units, and are
    // then scaled by 256. For example, 0 → −128 → 32768, and 127 − 128 − 2 = −3 → 768. Mono
    // ignores the channel setting.
    const Case cases[] = {
        {"mono", TMMBits::b16Bit, TMMMode::mMono, TMMChannel::chRight, 0, 0, s16({100, -700, 300}),
         700},
        {"mono with offset", TMMBits::b16Bit, TMMMode::mMono, TMMChannel::chBoth, 100, 0,
         s16({100, -700, 300}), 800},
        {"left", TMMBits::b16Bit, TMMMode::mStereo, TMMChannel::chLeft, 0, 0,
         s16({100, -5000, -700, 20, 300, 0}), 700},
        {"right", TMMBits::b16Bit, TMMMode::mStereo, TMMChannel::chRight, 0, 0,
         s16({100, -5000, -700, 20, 300, 0}), 5000},
        {"both, halved toward zero", TMMBits::b16Bit, TMMMode::mStereo, TMMChannel::chBoth, 0, 0,
         s16({101, 0, -301, 0, 3, 4}), 150},
        {"right with offset", TMMBits::b16Bit, TMMMode::mStereo, TMMChannel::chRight, 0, 50,
         s16({0, 40, 0, -40, 0, 0}), 90},
        {"both with offsets", TMMBits::b16Bit, TMMMode::mStereo, TMMChannel::chBoth, -10, 20,
         s16({100, 100, 0, 0, 0, 0}), 95},
        {"8-bit left",
         TMMBits::b8Bit,
         TMMMode::mStereo,
         TMMChannel::chLeft,
         0,
         0,
         {128, 0, 130, 255, 126, 128},
         512},
        {"8-bit right",
         TMMBits::b8Bit,
         TMMMode::mStereo,
         TMMChannel::chRight,
         0,
         0,
         {128, 0, 130, 255, 126, 128},
         32768},
        {"8-bit both",
         TMMBits::b8Bit,
         TMMMode::mStereo,
         TMMChannel::chBoth,
         0,
         0,
         {128, 129, 200, 100, 255, 255},
         32512},
        {"8-bit mono with offset",
         TMMBits::b8Bit,
         TMMMode::mMono,
         TMMChannel::chLeft,
         2,
         0,
         {128, 127, 129},
         768},
    };
    for (const Case &c : cases) {
        auto bar = levelWindowBar();
        bar->MeterStandard = 4;
        bar->SetBitLength(c.bits);
        bar->SetMode(c.mode);
        bar->SetChannel(c.channel);
        // Three frames make six bytes for 16-bit mono and 8-bit stereo, twelve for 16-bit stereo
        // and three for 8-bit mono, as the next line checks.
        bar->SetSamples(3);
        bar->SetDCOffsetL(c.dcLeft);
        bar->SetDCOffsetR(c.dcRight);
        ASSERT_EQ(bar->BlockBytes, static_cast<std::int32_t>(c.block.size())) << c.name;
        bar->ProcessSamples(c.block.data());
        EXPECT_EQ(bar->LastValue, c.expected) << c.name;
    }
}

TEST(LevelProcessing, PcmOverflowAtFullScaleOncePerBlock)
{
    struct Case
    {
        const char *name;
        TMMBits bits;
        std::vector<std::uint8_t> block; // two stereo frames
        int overflows;
    };
    const Case cases[] = {
        {"32767", TMMBits::b16Bit, {0xFF, 0x7F, 0, 0, 0xFF, 0x7F, 0, 0}, 1},
        {"-32768", TMMBits::b16Bit, {0x00, 0x80, 0, 0, 0x00, 0x80, 0, 0}, 1},
        {"32766", TMMBits::b16Bit, {0xFE, 0x7F, 0, 0, 0x02, 0x80, 0, 0}, 0},
        {"right channel only", TMMBits::b16Bit, {0, 0, 0xFF, 0x7F, 0, 0, 0, 0}, 0},
        {"8-bit 0", TMMBits::b8Bit, {0, 128, 128, 128}, 1},
        {"8-bit 255", TMMBits::b8Bit, {255, 128, 1, 128}, 0},
    };
    for (const Case &c : cases) {
        auto bar = levelWindowBar();
        OverflowCounter overflows;
        overflows.attach(*bar);
        bar->SetBitLength(c.bits);
        bar->SetSamples(2);
        bar->ProcessSamples(c.block.data());
        EXPECT_EQ(overflows.pcm, c.overflows) << c.name;
    }
}

TEST(LevelProcessing, DisabledOrHiddenBarIgnoresBlocks)
{
    const auto loud =
        stereo16(std::vector<std::int16_t>(frames, 32767), std::vector<std::int16_t>(frames, 0));
    for (bool hide : {false, true}) {
        auto bar = levelWindowBar();
        OverflowCounter overflows;
        overflows.attach(*bar);
        bar->ProcessSamples(loud.data());
        bar->IntegrationOn = true;
        bar->ProcessSamples(loud.data());
        // These snapshots are taken before the state change, because disabling resets the level.
        const auto history = bar->PeakHistory;
        const auto window = bar->IntegrationWindow;
        const auto lastValue = bar->LastValue;
        if (hide) {
            bar->SetVisible(false);
        } else {
            bar->SetEnabled(false);
        }
        // The position and peak are read after the change, since disabling may clear them.
        const auto barPosition = bar->BarPosition;
        const auto peakPosition = bar->PeakPosition.load();
        const int pcm = overflows.pcm;

        bar->ProcessSamples(loud.data());
        bar->IntegrationOn = false;
        bar->ProcessSamples(loud.data());

        EXPECT_EQ(bar->PeakHistory, history) << hide;
        EXPECT_EQ(bar->IntegrationWindow, window) << hide;
        // The count is 1, from the single integrated block before the change.
        EXPECT_EQ(bar->IntegrationCount, 1) << hide;
        EXPECT_EQ(bar->BarPosition, barPosition) << hide;
        EXPECT_EQ(bar->PeakPosition, peakPosition) << hide;
        EXPECT_EQ(overflows.pcm, pcm) << hide;
        // Disabling resets the level; hiding keeps it.
        EXPECT_EQ(bar->LastValue, hide ? lastValue : 0) << hide;
    }
}

// ------------------------------------------------------------------------------------------------
// Histories

TEST(LevelProcessing, PeakHistoryKeepsTheLast73BlockValues)
{
    auto bar = levelWindowBar();
    // The digital standard stores each block's peak unchanged, so the history can be read
    // directly.
    bar->MeterStandard = 4;
    for (int i = 1; i <= 100; ++i) {
        const auto block = stereo16(std::vector<std::int16_t>(frames, static_cast<std::int16_t>(i)),
                                    std::vector<std::int16_t>(frames, 0));
        bar->ProcessSamples(block.data());
    }
    // The newest value comes first: entry 0 holds 100 and entry 72 holds 28. Every entry from 73
    // on stays zero.
    for (int entry = 0; entry < 151; ++entry)
        EXPECT_EQ(bar->PeakHistory[entry], entry < 73 ? 100 - entry : 0) << entry;
}

TEST(LevelProcessing, IntegrationAveragesOverItsLength)
{
    auto bar = levelWindowBar();
    bar->MeterStandard = 4;
    bar->IntegrationOn = true;
    bar->IntegrationLength = 5;
    auto feed = [&](std::int16_t value) {
        const auto block = stereo16(std::vector<std::int16_t>(frames, value),
                                    std::vector<std::int16_t>(frames, 0));
        bar->ProcessSamples(block.data());
    };

    // A constant value shows as itself from the first block on.
    for (int i = 1; i <= 7; ++i) {
        feed(1000);
        EXPECT_EQ(bar->LastValue, 1000) << i;
        EXPECT_EQ(bar->IntegrationCount, std::min(i, 5)) << i;
    }
    // The mean covers the newest five entries, truncated.
    feed(2003);
    // 6003 / 5 gives 1200.
    EXPECT_EQ(bar->LastValue, (4 * 1000 + 2003) / 5);
    feed(2003);
    // 7006 / 5 gives 1401.
    EXPECT_EQ(bar->LastValue, (3 * 1000 + 2 * 2003) / 5);

    // A shorter length keeps the count above it and averages exactly the new length.
    bar->IntegrationLength = 2;
    // Only two entries shift, leaving [4000, 2003, 2003, 1000, 1000]. The mean of the first two is
    // 3001.
    feed(4000);
    EXPECT_EQ(bar->IntegrationCount, 5);
    EXPECT_EQ(bar->LastValue, (4000 + 2003) / 2);

    // Entries beyond the length kept their values and count again when it grows.
    bar->IntegrationLength = 4;
    // A shift of four gives [0, 4000, 2003, 2003]. 8006 / 4 gives 2001.
    feed(0);
    EXPECT_EQ(bar->LastValue, (0 + 4000 + 2003 + 2003) / 4);

    // The history did not move while integration was on.
    EXPECT_EQ(bar->PeakHistory, (std::array<std::int32_t, 151>{}));
}

// A length outside 1..300 written into the field would shift past the window or divide by zero;
// it is taken as the nearest valid length.
TEST(LevelProcessing, IntegrationLengthOutsideTheWindowIsKeptInside)
{
    // A length of 0 acts as 1, so only the newest 3000 counts. Lengths of 301 and 65535 act as
    // 300, so both blocks average to 2000.
    for (std::uint16_t length : {std::uint16_t{0}, std::uint16_t{301}, std::uint16_t{65535}}) {
        auto bar = levelWindowBar();
        bar->MeterStandard = 4;
        bar->IntegrationOn = true;
        bar->IntegrationLength = length;
        for (std::int16_t value : {std::int16_t{1000}, std::int16_t{3000}}) {
            const auto block = stereo16(std::vector<std::int16_t>(frames, value),
                                        std::vector<std::int16_t>(frames, 0));
            bar->ProcessSamples(block.data());
        }
        EXPECT_EQ(bar->LastValue, length == 0 ? 3000 : (1000 + 3000) / 2) << length;
        EXPECT_EQ(bar->IntegrationCount, length == 0 ? 1 : 2) << length;
    }
}

// The most negative argument has no magnitude in 32 bits: it counts as the largest value.
TEST(LevelValue, MostNegativeArgumentIsTheLargestValue)
{
    // INT32_MIN is stored as INT32_MAX. Its log maps far past the top, so the bar is pinned and
    // one gain overflow fires.
    auto bar = levelWindowBar();
    OverflowCounter overflows;
    overflows.attach(*bar);
    bar->SetLevelValue(INT32_MIN);
    EXPECT_EQ(bar->LastValue, INT32_MAX);
    EXPECT_EQ(bar->BarPosition, levelWindowSpots);
    EXPECT_EQ(overflows.gain, 1);
}

// ------------------------------------------------------------------------------------------------
// SetLevelValue: mapping, gain, overflow

TEST(LevelValue, MapsAmplitudesToSpots)
{
    struct Case
    {
        bool logAmp;
        std::int32_t sensitivity;
        std::int32_t value;
        std::int32_t spots;
    };
    // With −72 dB, 16384 is −6.02 dB and gives 508. At −50 dB the same value gives 43.98 × 554 /
    // 50 ≈ 487. A value of 1 lies below the floor and gives 0. Negative values map by their
    // magnitude. The linear cases follow the line through F ≈ 8.23.
    const Case cases[] = {
        {true, -72, 32767, 554},  {true, -72, 16384, 508}, {true, -72, 3277, 400},
        {true, -72, 100, 167},    {true, -72, 1, 0},       {true, -72, 0, 0},
        {true, -72, -16384, 508}, {true, -50, 16384, 487}, {false, -72, 32767, 554},
        {false, -72, 16384, 277}, {false, -72, 100, 2},    {false, -72, 5, 0},
    };
    for (const Case &c : cases) {
        auto bar = levelWindowBar();
        bar->SetLogAmp(c.logAmp);
        bar->SetSensitivy(c.sensitivity);
        bar->SetLevelValue(c.value);
        EXPECT_EQ(bar->BarPosition, c.spots)
            << "log " << c.logAmp << " S " << c.sensitivity << " value " << c.value;
        EXPECT_EQ(bar->LastValue, std::abs(c.value));
        // Each case is also checked against the model functions, so the table and the formulas
        // agree.
        const std::int64_t expected = c.logAmp ? logSpots(std::abs(c.value), c.sensitivity, 554)
                                               : linearSpots(std::abs(c.value), c.sensitivity, 554);
        EXPECT_EQ(bar->BarPosition, expected);
    }
}

TEST(LevelValue, GainScalesInEighthsAndOverflowsPastFullScale)
{
    auto bar = levelWindowBar();
    OverflowCounter overflows;
    overflows.attach(*bar);
    // A gain of 8 gives 16 eighths, which doubles the amplitude used for the mapping.
    bar->SetGain(8);
    EXPECT_EQ(bar->GainEighths, 16);
    bar->SetLevelValue(8192);
    // 8192 maps as 16384 would, while LastValue keeps the unscaled 8192.
    EXPECT_EQ(bar->BarPosition, logSpots(16384, -72, 554));
    EXPECT_EQ(bar->LastValue, 8192);
    EXPECT_EQ(overflows.gain, 0);

    // 20000 doubled is 40000, past full scale, so the bar is pinned at 554.
    bar->SetLevelValue(20000);
    EXPECT_EQ(bar->BarPosition, 554);
    EXPECT_EQ(overflows.gain, 1);
    bar->SetLevelValue(20000); // every call that overflows reports it
    EXPECT_EQ(overflows.gain, 2);
}

TEST(LevelValue, SymmetricBarHalvesBeforeTheOverflowTest)
{
    auto bar = levelWindowBar();
    OverflowCounter overflows;
    overflows.attach(*bar);
    bar->SetDirection(TMMLevelDirection::dirSymetric);
    bar->SetLogAmp(false);
    // Linear spots of 2·554 + 1 halve to 554: no overflow; 2·554 + 2 halve to 555: overflow.
    std::int32_t justBelow = 0, justAbove = 0;
    // The loop searches upward for the first amplitudes whose linear count is 1109 and 1110. They
    // lie near 65500, inside the 70000 bound, and the loop stops at the first 1110.
    for (std::int32_t g = 32767; g < 70000 && justAbove == 0; ++g) {
        const auto spots = linearSpots(g, -72, 554);
        if (spots == 2 * 554 + 1 && justBelow == 0)
            justBelow = g;
        if (spots == 2 * 554 + 2)
            justAbove = g;
    }
    bar->SetLevelValue(justBelow);
    EXPECT_EQ(bar->BarPosition, 554);
    EXPECT_EQ(overflows.gain, 0);
    bar->SetLevelValue(justAbove);
    EXPECT_EQ(bar->BarPosition, 554);
    EXPECT_EQ(overflows.gain, 1);
}

// A level met again maps to the count it mapped to, and a change of the scale (sensitivity,
// spots, full scale, logarithmic or linear, gain) maps it anew: the counts are those computed
// afresh at every step.
TEST(LevelValue, RepeatedLevelsMapAsComputedAfresh)
{
    struct Step
    {
        bool logAmp;
        std::int32_t sensitivity;
        std::int32_t fullScale;
        std::int32_t spots;
        std::int32_t gain;
        std::int32_t value;
    };
    // The steps repeat values and flip a sign. They change the sensitivity, the full scale and the
    // spot count one at a time, switch between log and linear, apply gain, go past the top with
    // 40000 and drop below the floor with 1.
    const Step steps[] = {
        {true, -72, 32767, 554, 0, 3277},   {true, -72, 32767, 554, 0, 3277},
        {true, -72, 32767, 554, 0, -3277},  {true, -50, 32767, 554, 0, 3277},
        {true, -50, 32767, 554, 0, 3277},   {true, -50, 20000, 554, 0, 3277},
        {true, -50, 20000, 300, 0, 3277},   {true, -50, 20000, 300, 0, 3277},
        {false, -50, 20000, 300, 0, 3277},  {false, -50, 20000, 300, 0, 3277},
        {false, -72, 32767, 554, 0, 16384}, {false, -72, 32767, 554, 8, 8192},
        {false, -72, 32767, 554, 0, 16384}, {true, -72, 32767, 554, 8, 8192},
        {true, -72, 32767, 554, 0, 16384},  {true, -72, 32767, 554, 0, 40000},
        {true, -72, 32767, 554, 0, 40000},  {true, -72, 32767, 554, 0, 1},
        {true, -72, 32767, 554, 0, 1},
    };
    auto bar = levelWindowBar();
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step &s = steps[i];
        bar->SetLogAmp(s.logAmp);
        bar->SetSensitivy(s.sensitivity);
        // The full scale is written directly to the field.
        bar->FullScale = s.fullScale;
        // The height sets the spot count, which the next line checks.
        bar->SetBounds(0, 0, 22, s.spots);
        bar->SetGain(s.gain);
        ASSERT_EQ(bar->NumSpots, s.spots);
        bar->SetLevelValue(s.value);

        // The model applies the gain in eighths to the magnitude, exactly as the bar reports it.
        const ld g = ld(std::abs(s.value)) * bar->GainEighths / 8;
        const ld S = s.sensitivity;
        std::int64_t fresh;
        if (s.logAmp) {
            const auto dB = static_cast<float>(20 * std::log10(std::max(1e-6L, g / s.fullScale)));
            fresh =
                static_cast<std::int64_t>(std::nearbyint((static_cast<ld>(dB) - S) * s.spots / -S));
        } else {
            const auto F = static_cast<float>(s.fullScale / std::pow(10.0L, -S / 20));
            fresh = static_cast<std::int64_t>(std::nearbyint((g - static_cast<ld>(F)) * s.spots /
                                                             (s.fullScale - static_cast<ld>(F))));
        }
        // The fresh count is clamped to 0 through spots, matching the pinned bar. Overflow events
        // are not counted here.
        fresh = std::clamp<std::int64_t>(fresh, 0, s.spots);
        EXPECT_EQ(bar->BarPosition, fresh) << "step " << i;
    }
}

TEST(LevelValue, ValuePropertyRoundsBothWays)
{
    auto bar = levelWindowBar();
    // 50 maps to half of 32767.
    bar->SetValue(50);
    EXPECT_EQ(bar->LastValue, 16384); // 16383.5 rounds to even
    EXPECT_EQ(bar->BarPosition, 508);
    EXPECT_EQ(bar->Value(), 50);
    // 250 is held to full scale.
    bar->SetValue(250);
    EXPECT_EQ(bar->LastValue, fullScale);
    bar->SetLogAmp(false);
    bar->SetValue(50);
    // A linear bar maps 16384 to 277, as in MapsAmplitudesToSpots.
    EXPECT_EQ(bar->BarPosition, 277);
    EXPECT_EQ(bar->Value(), 50);
}

// ------------------------------------------------------------------------------------------------
// Decay

TEST(LevelDecay, FactorsAndLengthsFollowTheDecaySetting)
{
    struct Case
    {
        std::int32_t decay;
        float published;
        std::int32_t length;
    };
    const Case cases[] = {{1, 0.01f, 1},        {5, 0.7498942f, 8},   {9, 0.9821719f, 16},
                          {11, 0.9955128f, 20}, {12, 0.9977539f, 22}, {14, 0.9994380f, 26},
                          {16, 0.9998595f, 30}};
    for (const Case &c : cases) {
        auto bar = levelWindowBar();
        bar->SetDecay(c.decay == 1 ? 2 : 1); // so that the next setting is a change
        bar->SetDecay(c.decay);
        float factor = 0.0001f;
        for (int i = 0; i < c.decay; ++i)
            factor = static_cast<float>(std::sqrt(static_cast<double>(factor)));
        EXPECT_EQ(bar->DecayFactor, factor) << c.decay;
        EXPECT_NEAR(bar->DecayFactor, c.published, 1e-7) << c.decay;
        EXPECT_EQ(bar->DecayLength, c.length) << c.decay;
    }
}

// Feeds values and checks what the bar shows after each, against the decayed level b.
void expectDecaySteps(TMMCustomLevel &bar, const std::vector<std::int32_t> &values,
                      const std::vector<std::int32_t> &shown)
{
    // LastValue keeps the raw value, while the position follows the decayed level given in shown.
    for (std::size_t i = 0; i < values.size(); ++i) {
        bar.SetLevelValue(values[i]);
        EXPECT_EQ(bar.LastValue, values[i]) << i;
        EXPECT_EQ(bar.BarPosition, logSpots(shown[i], -72, 554)) << "step " << i;
    }
}

TEST(LevelDecay, StepUpJumpsAndFallsGeometrically)
{
    auto bar = levelWindowBar();
    bar->SetDecayMode(TMMDecayMode::dmStepUp);
    bar->SetDecay(12);
    const float factor = bar->DecayFactor;
    std::vector<std::int32_t> values{10000, 0, 0, 0, 20000, 0, 5000};
    std::vector<std::int32_t> shown;
    float level = 0;
    for (std::int32_t v : values) {
        // The decay applies before the comparison. For example, 10000 × 0.9977539 = 9977.5, shown
        // as 9977, and one more step gives 9955.
        level = level * factor;
        // A value above the decayed level replaces it at once.
        if (v > level) {
            level = static_cast<float>(v);
            shown.push_back(v);
        } else {
            // The shown level is truncated toward zero.
            shown.push_back(static_cast<std::int32_t>(level));
        }
    }
    EXPECT_EQ(shown[1], 9977);
    EXPECT_EQ(shown[2], 9955);
    expectDecaySteps(*bar, values, shown);
    EXPECT_FLOAT_EQ(bar->DecayLevel, level);
}

TEST(LevelDecay, ExponentialApproachesTheValue)
{
    auto bar = levelWindowBar();
    bar->SetDecayMode(TMMDecayMode::dmExponential);
    bar->SetDecay(5);
    const float factor = bar->DecayFactor;
    std::vector<std::int32_t> values{10000, 10000, 10000, 0, 0, 30000};
    std::vector<std::int32_t> shown;
    float level = 0;
    for (std::int32_t v : values) {
        // The level moves a fraction 1 − f of the way toward each value. The first step is 0.2501
        // × 10000 = 2501.06, floored to 2501.
        level =
            static_cast<float>(static_cast<ld>(level) * factor + (1 - static_cast<ld>(factor)) * v);
        shown.push_back(static_cast<std::int32_t>(std::floor(level)));
    }
    EXPECT_EQ(shown[0], 2501);
    expectDecaySteps(*bar, values, shown);
}

TEST(LevelDecay, UniformIsARunningMean)
{
    auto bar = levelWindowBar();
    bar->SetDecayMode(TMMDecayMode::dmUniform);
    bar->SetDecay(3); // a ring of 4
    // Until the ring of 4 fills, the mean divides by the entries present: 100, 150, 200, 250.
    // After that it covers the newest four: 200 + 300 + 400 + 500 = 1400, and 1400 / 4 = 350.
    expectDecaySteps(*bar, {100, 200, 300, 400, 500, 20000},
                     {100, 150, 200, 250, 350, (300 + 400 + 500 + 20000) / 4});

    // Length 1 passes every value unchanged.
    auto single = levelWindowBar();
    single->SetDecayMode(TMMDecayMode::dmUniform);
    expectDecaySteps(*single, {700, 3, 32767}, {700, 3, 32767});
}

TEST(LevelDecay, SilenceOnAnEmptyBarDoesNotAdvanceTheDecay)
{
    auto bar = levelWindowBar();
    bar->SetDecayMode(TMMDecayMode::dmUniform);
    bar->SetDecay(3);
    bar->SetLevelValue(0);
    bar->SetLevelValue(0);
    EXPECT_EQ(bar->DecayIndex, 0);
    EXPECT_EQ(bar->DecayCount, 0);
}

TEST(LevelDecay, ChangingTheModeClearsTheState)
{
    auto bar = levelWindowBar();
    bar->SetDecayMode(TMMDecayMode::dmUniform);
    bar->SetDecay(3);
    bar->SetLevelValue(1000);
    bar->SetLevelValue(2000);
    // Two values, 1000 and 2000, make a sum of 3000.
    ASSERT_EQ(bar->DecaySum, 3000);
    bar->SetDecay(4); // a new length in uniform mode starts the ring afresh
    EXPECT_EQ(bar->DecaySum, 0);
    EXPECT_EQ(bar->DecayRing, (std::array<std::int32_t, 32>{}));
    bar->SetLevelValue(1000);
    // Switching the mode clears the sum, the count and the level left by the uniform ring.
    bar->SetDecayMode(TMMDecayMode::dmStepUp);
    EXPECT_EQ(bar->DecaySum, 0);
    EXPECT_EQ(bar->DecayCount, 0);
    EXPECT_EQ(bar->DecayLevel, 0);
}

// ------------------------------------------------------------------------------------------------
// Peak capture and hold

void tick(TMMCustomLevel &bar, int times = 1)
{
    // Each call runs the static tick handler with the client and the bar, as the timer would.
    for (int i = 0; i < times; ++i)
        TMMCustomLevel::PeakHoldTick(bar.PeakHoldClient, &bar);
}

TEST(LevelPeak, HoldsThenStepsDownAtPeakSpeed)
{
    auto bar = levelWindowBar();
    bar->SetLevelValue(3277);
    ASSERT_EQ(bar->PeakPosition, 400);
    EXPECT_EQ(bar->PeakHoldCounter, 2 * 25 + 1);

    tick(*bar, 50);
    EXPECT_EQ(bar->PeakPosition, 400);
    tick(*bar);
    EXPECT_EQ(bar->PeakPosition, 399);
    // The flag marks a peak moved by the timer.
    EXPECT_TRUE(bar->PeakChanged);
    tick(*bar, 24);
    EXPECT_EQ(bar->PeakPosition, 399);
    tick(*bar);
    EXPECT_EQ(bar->PeakPosition, 398);

    // The moved peak makes the next value repaint even at the same position.
    bar->SetLevelValue(3277);
    // The next value clears the flag.
    EXPECT_FALSE(bar->PeakChanged);
    EXPECT_EQ(bar->PeakPosition, 400); // the value reached the peak again and restarted it
    EXPECT_EQ(bar->PeakHoldCounter, 51);
}

TEST(LevelPeak, LowerValuesLeaveTheHeldPeak)
{
    auto bar = levelWindowBar();
    bar->SetLevelValue(3277);
    tick(*bar, 10);
    bar->SetLevelValue(100);
    EXPECT_EQ(bar->BarPosition, 167);
    EXPECT_EQ(bar->PeakPosition, 400);
    EXPECT_EQ(bar->PeakHoldCounter, 41);
}

TEST(LevelPeak, PeakSpeedZeroRemovesThePeakAfterTheHold)
{
    auto bar = levelWindowBar();
    bar->SetPeakSpeed(0);
    bar->SetPeakDelay(3);
    bar->SetLevelValue(3277);
    tick(*bar, 6);
    EXPECT_EQ(bar->PeakPosition, 400);
    tick(*bar);
    EXPECT_EQ(bar->PeakPosition, 0);
    EXPECT_EQ(bar->PeakHoldCounter, 0);
}

TEST(LevelPeak, LeaveMaxPeakHolds100TicksThenFallsEveryTick)
{
    auto bar = levelWindowBar();
    bar->LeaveMaxPeak = true;
    bar->SetLevelValue(3277);
    EXPECT_EQ(bar->PeakHoldCounter, 100);
    tick(*bar, 99);
    EXPECT_EQ(bar->PeakPosition, 400);
    tick(*bar);
    EXPECT_EQ(bar->PeakPosition, 399);
    EXPECT_EQ(bar->PeakSpeed(), 100);
    tick(*bar, 3);
    EXPECT_EQ(bar->PeakPosition, 396);
    tick(*bar, 500);
    EXPECT_EQ(bar->PeakPosition, 0);
}

TEST(LevelPeak, NumPeaksZeroCapturesNothingAndStopsTheClient)
{
    auto bar = levelWindowBar();
    const auto disabled = bar->PeakHoldClient->DisableCount;
    bar->SetNumPeaks(0);
    EXPECT_EQ(bar->PeakHoldClient->DisableCount, disabled + 1);
    bar->SetLevelValue(3277);
    EXPECT_EQ(bar->PeakPosition, 0);
    EXPECT_EQ(bar->BarPosition, 400);
    bar->SetNumPeaks(2);
    EXPECT_EQ(bar->PeakHoldClient->DisableCount, disabled);
}

TEST(LevelPeak, ChangingTheTimingEndsTheWait)
{
    auto bar = levelWindowBar();
    bar->SetLevelValue(3277);
    bar->SetPeakDelay(10);
    EXPECT_EQ(bar->PeakHoldCounter, 0);
    tick(*bar);
    EXPECT_EQ(bar->PeakPosition, 399);
}

TEST(LevelPeak, ResetLevelClearsLevelPeakAndDecayButNotTheHistories)
{
    auto bar = levelWindowBar();
    bar->SetDecayMode(TMMDecayMode::dmStepUp);
    const auto block =
        stereo16(std::vector<std::int16_t>(frames, 3000), std::vector<std::int16_t>(frames, 0));
    bar->ProcessSamples(block.data());
    bar->IntegrationOn = true;
    bar->ProcessSamples(block.data());
    const auto history = bar->PeakHistory;
    const auto window = bar->IntegrationWindow;
    bar->ResetLevel();
    EXPECT_EQ(bar->BarPosition, 0);
    EXPECT_EQ(bar->LastValue, 0);
    EXPECT_EQ(bar->PeakPosition, 0);
    EXPECT_EQ(bar->PeakHoldCounter, 0);
    EXPECT_EQ(bar->DecayLevel, 0);
    EXPECT_EQ(bar->PeakHistory, history);
    EXPECT_EQ(bar->IntegrationWindow, window);
    // The integration count also survives the reset.
    EXPECT_EQ(bar->IntegrationCount, 1);
}

} // namespace

} // namespace mmLevelProcessingTest
