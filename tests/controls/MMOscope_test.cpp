/*
 * Tests the oscilloscope control's amplitude record (PointValues), the rule that decides whether a
 * scope draws, and its properties, wave formats and sample extraction. The helpers in this file
 * build the expected record on their own: systemScopeAmplitude turns a sample into the value
 * recorded for its drawn row, and expectedSystemRecord applies that to each column of a block,
 * with or without the low-pass filter. firstDifference turns an array comparison into a readable
 * message, so a failing EXPECT_EQ names the first differing column. Each test builds its own
 * fixture or scope, so no state is shared between tests.
 */
#include "controls/MMOscope.h"

#include "platform/classlib/forms.h"
#include "tests/controls/MMOscope_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace oscope_fixtures;

// ------------------------------------------------------------------------------------------------
// The amplitude record

// For a trace 298 rows high at unity gain, level v of a sample s is (s + 32767) · 298 div 65535,
// and the recorded amplitude is (v - 148) / 149 above the midline and (v - 149) / 149 below it.
float systemScopeAmplitude(std::int32_t s)
{
    // Integer division truncates toward zero. s = 0 gives 32767 · 298 div 65535 = 148, because
    // 65535 · 149 exceeds 9764566. s = -32768 gives -298 div 65535 = 0, and s = -220 gives 9699006
    // div 65535 = 147.
    const std::int32_t v = (s + 32767) * 298 / 65535;
    // Level 148 maps to 0 and level 147 to -2/149, so no recorded value lies strictly between
    // them. The tests compare exactly against PointValues, so the expected value takes the same
    // float rounding.
    return static_cast<float>((v >= 148 ? v - 148 : v - 149) / 149.0L);
}

// The record that one pass over these frames leaves in a system scope: column x shows the left
// channel of frame x, filtered by (x[i-1] + 3·x[i]) / 4 with LowPass; column 0 and the columns
// from 298 on are never written.
std::array<long double, 601> expectedSystemRecord(const std::vector<std::int16_t> &frames,
                                                  TMMChannel channel, bool lowPass)
{
    // Frames are interleaved left and right, so the right channel sits at every odd index.
    const std::int32_t side = channel == TMMChannel::chRight ? 1 : 0;
    auto sample = [&](std::int32_t x) -> std::int32_t {
        // Frames before the first one count as 0, which is the filter's history for column 0.
        return x < 0 ? 0 : frames[static_cast<std::size_t>(2 * x + side)];
    };
    // Value-initialised to zero, so column 0 and the columns from 298 on stay 0 because the loop
    // never reaches them.
    std::array<long double, 601> record{};
    for (std::int32_t x = 1; x < 298; ++x) {
        // The sum is divided in int and truncates toward zero: sample(x - 1) = 0 and sample(x) =
        // -5 give -15 / 4 = -3.
        const std::int32_t s = lowPass ? (sample(x - 1) + 3 * sample(x)) / 4 : sample(x);
        record[static_cast<std::size_t>(x)] = systemScopeAmplitude(s);
    }
    return record;
}

// Returns an empty string when every entry matches, otherwise a message for the lowest differing
// index only.
std::string firstDifference(const std::array<long double, 601> &got,
                            const std::array<long double, 601> &expected)
{
    for (std::size_t x = 0; x < got.size(); ++x) {
        if (got[x] != expected[x])
            return "PointValues[" + std::to_string(x) + "] is " +
                   std::to_string(static_cast<double>(got[x])) + ", expected " +
                   std::to_string(static_cast<double>(expected[x]));
    }
    return {};
}

TEST(MMOscopeRecord, AmplitudesOfRowsAtTheCornersOfATrace298High)
{
    // Row 0 gives +1, the midline row 149 gives 0, the row below it -2/149, the bottom row -1.
    EXPECT_EQ(systemScopeAmplitude(32767), 1.0f);
    EXPECT_EQ(systemScopeAmplitude(0), 0.0f);
    EXPECT_EQ(systemScopeAmplitude(-32768), -1.0f);
    EXPECT_EQ(systemScopeAmplitude(-220), static_cast<float>(-2.0L / 149));

    HiddenScopeFixture fixture(ParentSize{640, 480});
    TMMOscope &scope = fixture.Scope();
    struct Case
    {
        std::int32_t Row;
        float Amplitude;
    };
    // Rows 298 and -1 lie just outside the trace, and both are expected to give amplitude 0.
    for (const Case c : {Case{0, 1.0f}, Case{149, 0.0f}, Case{150, static_cast<float>(-2.0L / 149)},
                         Case{297, -1.0f}, Case{298, 0.0f}, Case{-1, 0.0f}}) {
        const TRect trace = scope.GetTraceRect();
        // PointToAmplitude takes control coordinates, so the trace's offset inside the bevel is
        // added first.
        EXPECT_EQ(scope.PointToAmplitude(TPoint{trace.left + 5, trace.top + c.Row}), c.Amplitude)
            << "row " << c.Row;
    }
}

TEST(MMOscopeRecord, KnownBlocksGiveTheAmplitudesOfTheirDrawnRows)
{
    struct Case
    {
        const char *Name;
        std::vector<std::int16_t> Frames;
        TMMChannel Channel;
        bool LowPass;
    };
    const std::vector<Case> cases = {
        {"sine", SineFrames(298, 24000, 37.0), TMMChannel::chLeft, false},
        {"sine, low-pass", SineFrames(298, 24000, 37.0), TMMChannel::chLeft, true},
        {"sine, right channel", SineFrames(298, 24000, 37.0), TMMChannel::chRight, true},
        {"square", SquareFrames(298, 20000, 16), TMMChannel::chLeft, false},
        {"square, low-pass", SquareFrames(298, 20000, 16), TMMChannel::chLeft, true},
        {"full-scale square", SquareFrames(298, 32767, 8), TMMChannel::chLeft, false},
        {"silence", SilentFrames(298), TMMChannel::chLeft, false},
        {"silence, low-pass", SilentFrames(298), TMMChannel::chLeft, true},
    };
    for (const Case &c : cases) {
        HiddenScopeFixture fixture(ParentSize{640, 480});
        TMMOscope &scope = fixture.Scope();
        scope.SetChannel(c.Channel);
        // LowPass is a plain field, so it is assigned directly and not through a setter.
        scope.LowPass = c.LowPass;
        scope.ProcessSamples(c.Frames.data());
        EXPECT_EQ(firstDifference(scope.PointValues,
                                  expectedSystemRecord(c.Frames, c.Channel, c.LowPass)),
                  "")
            << c.Name;
    }
}

// A reader that finds the record's stamp unchanged takes its values as unchanged: a pass that
// records other values, a block's or a repaint's, leaves another stamp.
TEST(MMOscopeRecord, APassThatRecordsOtherValuesLeavesAnotherStamp)
{
    HiddenScopeFixture fixture(ParentSize{640, 480});
    TMMOscope &scope = fixture.Scope();
    // Snapshots the record and its stamp, runs the pass, requires the values to differ, and
    // reports whether the stamp changed. If the values did not change, the stamp check would prove
    // nothing.
    const auto stampAfter = [&scope](const std::function<void()> &Pass) {
        const auto before = scope.PointValues;
        const TMMPointRecord::Stamp stamp = scope.PointValues.CurrentStamp();
        Pass();
        EXPECT_NE(firstDifference(scope.PointValues, before), "") << "the values change";
        // Stamp is only compared with ==, so inequality is written as a negated equality.
        return !(scope.PointValues.CurrentStamp() == stamp);
    };
    const auto sine = SineFrames(298, 24000, 37.0);
    const auto square = SquareFrames(298, 20000, 16);
    EXPECT_TRUE(stampAfter([&] { scope.ProcessSamples(sine.data()); })) << "a block";
    EXPECT_TRUE(stampAfter([&] { scope.ProcessSamples(square.data()); })) << "another block";
    // Overwriting the record with 0.5 makes sure that the repaint, which redraws the held samples,
    // writes values that differ from what is stored.
    scope.PointValues.fill(0.5L);
    EXPECT_TRUE(stampAfter([&] { scope.Repaint(); })) << "a repaint";
}

TEST(MMOscopeRecord, SilenceRecordsZeroOnTheMidline)
{
    HiddenScopeFixture fixture(ParentSize{640, 480});
    TMMOscope &scope = fixture.Scope();
    // The sine comes first, so silence has to overwrite non-zero values rather than find zeros
    // already there.
    scope.ProcessSamples(SineFrames(298, 24000, 37.0).data());
    scope.ProcessSamples(SilentFrames(298).data());
    // Every one of the 601 entries is checked, including column 0 and the unwritten tail.
    for (std::size_t x = 0; x < scope.PointValues.size(); ++x)
        ASSERT_EQ(scope.PointValues[x], 0.0L) << "column " << x;
}

// OnArrayNew fires once per pass and OnArrayFull once per written column. With Steps 3 the columns
// are 3 to 297, 99 of them; with Steps 9 they are 9 to 297, 33 of them.
TEST(MMOscopeRecord, StepsWriteOnlyTheirMultiples)
{
    struct Case
    {
        std::int32_t Steps;
        std::int32_t ArrayNewCalls;
        std::int32_t ArrayFullCalls;
    };
    // Steps 3 writes 3, 6, ... 297; Steps 9 writes 9, ... 297; with a narrower trace than
    // Steps nothing is written but the pass still starts.
    for (const Case c : {Case{3, 1, 99}, Case{9, 1, 33}}) {
        HiddenScopeFixture fixture(ParentSize{640, 480});
        TMMOscope &scope = fixture.Scope();
        // Filtering is off, so the expected record is the unfiltered one.
        scope.LowPass = false;
        scope.SetSteps(c.Steps);
        std::int32_t arrayNew = 0;
        std::int32_t arrayFull = 0;
        scope.OnArrayNew = [&](TObject *) { ++arrayNew; };
        scope.OnArrayFull = [&](TObject *) { ++arrayFull; };
        const auto frames = SineFrames(298, 24000, 37.0);
        scope.ProcessSamples(frames.data());
        EXPECT_EQ(arrayNew, c.ArrayNewCalls);
        EXPECT_EQ(arrayFull, c.ArrayFullCalls);
        const auto all = expectedSystemRecord(frames, TMMChannel::chLeft, false);
        for (std::int32_t x = 0; x < 601; ++x) {
            // Only the columns 1 to 297 that are multiples of Steps hold a value; every other
            // column must still be 0.
            const long double expected =
                x > 0 && x < 298 && x % c.Steps == 0 ? all[static_cast<std::size_t>(x)] : 0.0L;
            ASSERT_EQ(scope.PointValues[static_cast<std::size_t>(x)], expected)
                << "Steps " << c.Steps << ", column " << x;
        }
    }
}

TEST(MMOscopeRecord, StepsBeyondTheTraceWriteNothingButStillStartThePass)
{
    // The trace is 8 columns wide, narrower than a step of 9, so no column is a written multiple.
    PlainScopeFixture fixture(TraceSize{8, 20});
    TMMOscope &scope = fixture.Scope();
    scope.SetSteps(9);
    std::int32_t arrayNew = 0;
    scope.OnArrayNew = [&](TObject *) { ++arrayNew; };
    scope.ProcessSamples(MonoFrames(std::vector<std::int16_t>(8, 20000)).data());
    EXPECT_EQ(arrayNew, 1);
    for (long double value : scope.PointValues)
        ASSERT_EQ(value, 0.0L);
    // The line runs level on the start row from column 0 to the edge.
    const std::int32_t startRow = 20 - (20000 + 32767) * 20 / 65535 - 1;
    for (std::int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(TraceColor(scope, x, startRow), scope.InactiveColor) << "column " << x;
}

TEST(MMOscopeRecord, FullScaleSamplesRecordPlusAndMinusOneAndReportOverflow)
{
    HiddenScopeFixture fixture(ParentSize{640, 480});
    TMMOscope &scope = fixture.Scope();
    // Filtering is off, so each column's sample is exactly the one placed at its index.
    scope.LowPass = false;
    std::int32_t pcmOverflows = 0;
    std::int32_t gainOverflows = 0;
    scope.OnPcmOverflow = [&](TObject *sender) {
        EXPECT_EQ(sender, &scope);
        ++pcmOverflows;
    };
    scope.OnGainOverflow = [&](TObject *) { ++gainOverflows; };

    // Column 0 never raises an event; column 10 does, once.
    std::vector<std::int16_t> left(298, 0);
    // Column 0 is never recorded, so its full-scale sample raises no event.
    left[0] = 32767;
    left[10] = 32767;
    left[20] = -32768;
    scope.ProcessSamples(StereoFrames(left, std::vector<std::int16_t>(298, 0)).data());
    // Only column 10 counts; -32768 at column 20 records -1 without raising a second event.
    EXPECT_EQ(pcmOverflows, 1);
    EXPECT_EQ(gainOverflows, 0);
    EXPECT_EQ(scope.PointValues[10], 1.0L);
    EXPECT_EQ(scope.PointValues[20], -1.0L);
    EXPECT_EQ(scope.PointValues[0], 0.0L);

    // At twice the gain a sample above half scale leaves the trace at the top.
    scope.SetGain(8);
    left.assign(298, 0);
    left[50] = 20000;
    scope.ProcessSamples(StereoFrames(left, std::vector<std::int16_t>(298, 0)).data());
    EXPECT_EQ(gainOverflows, 1);
    EXPECT_EQ(scope.PointValues[50], 0.0L) << "a point above the trace stands for no amplitude";
}

TEST(MMOscopeRecord, OnlyThePlainConnectedLinesPassRecords)
{
    struct Case
    {
        const char *Name;
        std::function<void(TMMOscope &)> Setup;
    };
    const std::vector<Case> cases = {
        {"owner-drawn",
         [](TMMOscope &s) { s.OnDrawLine = [](TObject *, TMMDIBCanvas *, TRect, PSmallArray) {}; }},
        {"efPeak", [](TMMOscope &s) { s.SetEffect(TMMOscopeEffect::efPeak); }},
        {"efSplit", [](TMMOscope &s) { s.SetEffect(TMMOscopeEffect::efSplit); }},
        {"scrolling", [](TMMOscope &s) { s.SetScroll(true); }},
        {"disabled", [](TMMOscope &s) { s.SetEnabled(false); }},
        {"hidden", [](TMMOscope &s) { s.SetVisible(false); }},
        {"dots", [](TMMOscope &s) { s.SetKind(TMMOscopeKind::okDots); }},
    };
    const auto first = SineFrames(298, 24000, 37.0);
    const auto second = SquareFrames(4096, 20000, 16);
    for (const Case &c : cases) {
        HiddenScopeFixture fixture(ParentSize{640, 480});
        TMMOscope &scope = fixture.Scope();
        // The first block fills the record, so the comparison can show whether the second block,
        // drawn after the change, wrote anything.
        scope.ProcessSamples(first.data());
        const auto before = scope.PointValues;
        c.Setup(scope);
        scope.ProcessSamples(second.data());
        // An empty difference means the record kept the first block's values.
        EXPECT_EQ(firstDifference(scope.PointValues, before), "") << c.Name;
    }
}

TEST(MMOscopeRecord, ATraceWiderThanTheRecordStopsAtColumn600)
{
    // The trace is 700 columns wide but the record has only 601 entries.
    PlainScopeFixture fixture(TraceSize{700, 40});
    TMMOscope &scope = fixture.Scope();
    std::vector<std::int16_t> samples(700);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i % 2 == 0 ? 30000 : -30000);
    scope.ProcessSamples(MonoFrames(samples).data());
    // 40 rows: 30000 lies on level (62767 · 40) div 65535 = 38, -30000 on level 1.
    const float high = static_cast<float>(2.0L * (20 - (40 - 38 - 1)) / 40);
    // Row 40 - 1 - 1 = 38 gives 2 · ((20 - 38) - 1) / 40 = -0.95. The extra -1 below the midline
    // matches the 148/149 split in systemScopeAmplitude.
    const float low = static_cast<float>(2.0L * ((20 - (40 - 1 - 1)) - 1) / 40);
    // Even columns hold 30000 and odd columns hold -30000, because column x shows sample x.
    for (std::int32_t x = 1; x <= 600; ++x)
        ASSERT_EQ(scope.PointValues[static_cast<std::size_t>(x)], x % 2 == 0 ? high : low)
            << "column " << x;
    // The trace itself is drawn to the right edge.
    EXPECT_EQ(TraceColor(scope, 699, 40 - 1 - 1), scope.ForegroundColor);
}

TEST(MMOscopeRecord, APaintRewritesTheRecordFromTheHeldSamples)
{
    HiddenScopeFixture fixture(ParentSize{640, 480});
    TMMOscope &scope = fixture.Scope();
    const auto frames = SineFrames(298, 24000, 37.0);
    scope.ProcessSamples(frames.data());
    // The columns that a pass writes come back; column 0 and those from 298 on keep what they
    // hold.
    auto expected = scope.PointValues;
    // The expected record keeps 0.5 wherever a pass does not write, that is column 0 and columns
    // 298 to 600.
    expected[0] = 0.5L;
    std::fill(expected.begin() + 298, expected.end(), 0.5L);
    scope.PointValues.fill(0.5L);
    scope.Repaint();
    EXPECT_EQ(firstDifference(scope.PointValues, expected), "");

    // After a reset the held trace is silence, and the reset's own repaint records it.
    scope.ResetOscope();
    for (std::size_t x = 1; x < 298; ++x)
        ASSERT_EQ(scope.PointValues[x], 0.0L) << "column " << x;
}

// ------------------------------------------------------------------------------------------------
// The render gate: only a scope whose rectangle meets its parent's client area draws

TEST(MMOscopeGate, TheHiddenScopesStripCountsAsVisibleOnAParentOfAnySize)
{
    const auto frames = SineFrames(298, 24000, 37.0);
    for (const ParentSize parent :
         {ParentSize{1, 1}, ParentSize{2, 10}, ParentSize{300, 200}, ParentSize{1920, 1080}}) {
        // Tops of -290 and -298 leave at most a thin strip of the 298-row trace on the parent.
        for (const std::int32_t top : {-290, -298}) {
            HiddenScopeFixture fixture(parent, top);
            TMMOscope &scope = fixture.Scope();
            scope.ProcessSamples(frames.data());
            // LowPass is never set here, yet the expectation is the filtered record, so the hidden
            // fixture's scope filters.
            EXPECT_EQ(firstDifference(scope.PointValues,
                                      expectedSystemRecord(frames, TMMChannel::chLeft, true)),
                      "")
                << "parent " << parent.Width << " x " << parent.Height << ", top " << top;
        }
    }
}

// A scope that shows only a strip of itself shows there what the whole trace draws, and records
// the same points, block after block (the strip is drawn alone; what lies beside the window is
// not). Its twin is the same scope shown whole.
TEST(MMOscopeGate, AStripShowsWhatTheWholeTraceDrawsThereAndRecordsTheSamePoints)
{
    const std::vector<std::vector<std::int16_t>> blocks{
        SineFrames(298, 24000, 37.0), SquareFrames(298, 30000, 7), SineFrames(298, 32767, 3.0),
        SilentFrames(298), SineFrames(298, 9000, 101.0)};
    for (const std::int32_t top : {-290, -298, -150, -2}) {
        HiddenScopeFixture strip(ParentSize{640, 480}, top);
        // Moving the twin to 10, 10 puts its whole 300 x 300 rectangle inside the 640 x 480
        // parent.
        HiddenScopeFixture whole(ParentSize{640, 480}, top);
        whole.Scope().SetBounds(10, 10, 300, 300);
        TMMOscope &seen = strip.Scope();
        const TRect trace = seen.GetTraceRect();
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            SCOPED_TRACE(testing::Message() << "top " << top << ", block " << b);
            seen.ProcessSamples(blocks[b].data());
            whole.Scope().ProcessSamples(blocks[b].data());
            EXPECT_TRUE(std::equal(seen.PointValues.begin(), seen.PointValues.end(),
                                   whole.Scope().PointValues.begin()));
            // Only pixels that fall on the parent's client area are compared; the others are not
            // expected to be drawn.
            std::int32_t compared = 0, differing = 0;
            for (std::int32_t y = 0; y < seen.GetTraceHeight(); ++y) {
                const std::int32_t formY = seen.Top() + trace.top + y;
                for (std::int32_t x = 0; x < seen.GetTraceWidth(); ++x) {
                    const std::int32_t formX = seen.Left() + trace.left + x;
                    if (formX < 0 || formY < 0 || formX >= strip.Form().ClientWidth() ||
                        formY >= strip.Form().ClientHeight())
                        continue;
                    ++compared;
                    // At most three mismatching pixels are reported, so a broken block does not
                    // flood the output.
                    if (TraceColor(seen, x, y) != TraceColor(whole.Scope(), x, y) &&
                        ++differing <= 3)
                        ADD_FAILURE() << "trace point " << x << ", " << y;
                }
            }
            // Guards against an empty comparison, which would pass without checking anything.
            EXPECT_GT(compared, 0);
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST(MMOscopeGate, AScopeWhollyOutsideItsParentRecordsNothingButTakesItsSamples)
{
    struct Case
    {
        std::int32_t Left;
        std::int32_t Top;
    };
    const auto frames = SineFrames(298, 24000, 37.0);
    // Each position only touches the parent's edges: -300 + 300 = 0 at the left, -300 + 300 = 0 at
    // the top, and 640 and 480 at the right and bottom. None of them overlaps the client area.
    for (const Case c : {Case{-300, -290}, Case{-298, -300}, Case{640, 0}, Case{0, 480}}) {
        HiddenScopeFixture fixture(ParentSize{640, 480});
        TMMOscope &scope = fixture.Scope();
        scope.SetBounds(c.Left, c.Top, 300, 300);
        std::int32_t passes = 0;
        // OnPostPaint counts drawing passes, and none is expected.
        scope.OnPostPaint = [&](TObject *) { ++passes; };
        scope.ProcessSamples(frames.data());
        EXPECT_EQ(passes, 0) << "at " << c.Left << ", " << c.Top;
        for (long double value : scope.PointValues)
            ASSERT_EQ(value, 0.0L) << "at " << c.Left << ", " << c.Top;
        // The samples were taken all the same (low-pass filtered).
        EXPECT_EQ(scope.GetSampleBuffer()[5], (frames[8] + 3 * frames[10]) / 4);
    }
}

TEST(MMOscopeGate, AScopeWithoutAParentWindowTakesSamplesAndDrawsNothing)
{
    // A scope with no parent window.
    TMMOscope scope(nullptr);
    scope.SetBounds(0, 0, 40, 30);
    std::int32_t passes = 0;
    scope.OnPostPaint = [&](TObject *) { ++passes; };
    // The default format is 8-bit mono. A byte of 200 is unsigned, so it becomes (200 - 128) · 256
    // = 18432. The 4096-byte buffer covers the default 192-byte block.
    scope.ProcessSamples(std::vector<std::uint8_t>(4096, 200).data());
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(scope.GetSampleBuffer()[0], (200 - 128) * 256);
}

// ------------------------------------------------------------------------------------------------
// Properties, formats and blocks

TEST(MMOscopeProperties, ANewScopeHasItsDefaults)
{
    TMMOscope scope(nullptr);
    // 194 x 90 around a 192 x 88 trace leaves one bevel pixel on each side.
    EXPECT_EQ(scope.Width(), 194);
    EXPECT_EQ(scope.Height(), 90);
    EXPECT_EQ(scope.GetTraceWidth(), 192);
    EXPECT_EQ(scope.GetTraceHeight(), 88);
    EXPECT_EQ(scope.Kind, TMMOscopeKind::okDots);
    EXPECT_EQ(scope.BitLength, TMMBits::b8Bit);
    EXPECT_EQ(scope.Mode, TMMMode::mMono);
    EXPECT_EQ(scope.Channel, TMMChannel::chBoth);
    EXPECT_EQ(scope.SampleRate, 11025);
    EXPECT_EQ(scope.FFTLength, 128);
    // 8-bit mono takes one byte per column, so 192 columns make 192 bytes.
    EXPECT_EQ(scope.BlockBytes, 192);
    EXPECT_EQ(scope.GetGain(), 0);
    EXPECT_EQ(scope.Cursor(), crCross);
    EXPECT_EQ(scope.Color(), clBlack);
    EXPECT_TRUE(scope.Enabled);
    EXPECT_TRUE(scope.Accelerate);
    for (long double value : scope.PointValues)
        ASSERT_EQ(value, 0.0L);
}

TEST(MMOscopeProperties, AStoredDefinitionSetsThemByName)
{
    // The settings of the meter's hidden scopes, as the reader of window definitions makes them.
    TMMOscope scope(nullptr);
    SetEnumProp(&scope, "Kind", "okConLines");
    SetEnumProp(&scope, "BitLength", "b16Bit");
    SetEnumProp(&scope, "Channel", "chRight");
    SetOrdProp(&scope, "SampleRate", 44100);
    SetEnumProp(&scope, "Mode", "mStereo");
    SetOrdProp(&scope, "FFTLength", 1024);
    SetPropValue(&scope, "LowPass", true);
    SetPropValue(&scope, "Accelerate", false);
    std::int32_t calls = 0;
    SetMethodProp(&scope, "OnArrayNew", TNotifyEvent([&](TObject *) { ++calls; }));

    EXPECT_EQ(scope.Kind, TMMOscopeKind::okConLines);
    EXPECT_EQ(scope.Channel, TMMChannel::chRight);
    // 16-bit stereo takes 4 bytes per frame over the default 192 columns.
    EXPECT_EQ(scope.BlockBytes, 4 * 192);
    EXPECT_EQ(scope.FFTLength, 1024);
    EXPECT_TRUE(scope.LowPass);
    EXPECT_FALSE(scope.Accelerate);
    ASSERT_TRUE(scope.OnArrayNew);
    scope.OnArrayNew(&scope);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GetEnumProp(&scope, "Mode"), "mStereo");
    EXPECT_EQ(GetOrdProp(&scope, "Gain"), 0);
    SetOrdProp(&scope, "Gain", 4);
    // The property Gain 4 is stored as 12 eighths.
    EXPECT_EQ(scope.GainEighths, 12);
}

// The cases show each setter's range. Steps stays within 1 to 9. Zoom 0 becomes 1 and Zoom is held
// within -9 to 9. Gain 40 and -9 are ignored, while -8 and 32 map to 0 and 40 eighths. FFTLength
// becomes 512 for 1000, 1 for 0 and 4096 for 9000. SampleRate is held within 8000 to 88200, and
// BarWidth 0 becomes 1.
TEST(MMOscopeProperties, SettersClampOrIgnoreAsTheirRangesSay)
{
    TMMOscope scope(nullptr);
    struct Case
    {
        const char *Name;
        std::function<void(TMMOscope &)> Set;
        std::function<std::int32_t(const TMMOscope &)> Get;
        std::int32_t Expected;
    };
    const std::vector<Case> cases = {
        {"Steps 0", [](TMMOscope &s) { s.SetSteps(0); }, [](auto &s) { return s.Steps; }, 1},
        {"Steps 20", [](TMMOscope &s) { s.SetSteps(20); }, [](auto &s) { return s.Steps; }, 9},
        {"Zoom 0", [](TMMOscope &s) { s.SetZoom(0); }, [](auto &s) { return s.Zoom; }, 1},
        {"Zoom -20", [](TMMOscope &s) { s.SetZoom(-20); }, [](auto &s) { return s.Zoom; }, -9},
        {"Zoom 12", [](TMMOscope &s) { s.SetZoom(12); }, [](auto &s) { return s.Zoom; }, 9},
        {"Gain 40", [](TMMOscope &s) { s.SetGain(40); }, [](auto &s) { return s.GetGain(); }, 0},
        {"Gain -9", [](TMMOscope &s) { s.SetGain(-9); }, [](auto &s) { return s.GetGain(); }, 0},
        {"Gain -8", [](TMMOscope &s) { s.SetGain(-8); }, [](auto &s) { return s.GainEighths; }, 0},
        {"Gain 32", [](TMMOscope &s) { s.SetGain(32); }, [](auto &s) { return s.GainEighths; }, 40},
        {"FFTLength 1000", [](TMMOscope &s) { s.SetFFTLength(1000); },
         [](auto &s) { return s.FFTLength; }, 512},
        {"FFTLength 0", [](TMMOscope &s) { s.SetFFTLength(0); },
         [](auto &s) { return s.FFTLength; }, 1},
        {"FFTLength 9000", [](TMMOscope &s) { s.SetFFTLength(9000); },
         [](auto &s) { return s.FFTLength; }, 4096},
        {"SampleRate 96000", [](TMMOscope &s) { s.SetSampleRate(96000); },
         [](auto &s) { return s.SampleRate; }, 88200},
        {"SampleRate 4000", [](TMMOscope &s) { s.SetSampleRate(4000); },
         [](auto &s) { return s.SampleRate; }, 8000},
        {"BarWidth 0", [](TMMOscope &s) { s.SetBarWidth(0); }, [](auto &s) { return s.BarWidth; },
         1},
    };
    for (const Case &c : cases) {
        // A fresh scope per case keeps one setter's effect out of the next case.
        TMMOscope fresh(nullptr);
        c.Set(fresh);
        EXPECT_EQ(c.Get(fresh), c.Expected) << c.Name;
    }
}

// Without scrolling, the bytes follow the trace width times the frame size, multiplied for
// positive zoom. For negative zoom the case formulas divide by |zoom| + 1, add 5 and round down to
// a multiple of 4: zoom -3 gives (298 + 5) div 4 · 4 = 300.
TEST(MMOscopeProperties, BlockBytesFollowTheLayoutZoomAndScroll)
{
    struct Case
    {
        const char *Name;
        TMMBits Bits;
        TMMMode Mode;
        std::int32_t Zoom;
        bool Scroll;
        std::int32_t FFTLength;
        std::int32_t Expected;
    };
    // A trace 298 columns wide.
    const std::vector<Case> cases = {
        {"16-bit stereo", TMMBits::b16Bit, TMMMode::mStereo, 1, false, 128, 1192},
        {"16-bit stereo, zoom 3", TMMBits::b16Bit, TMMMode::mStereo, 3, false, 128, 3576},
        {"16-bit stereo, zoom -3", TMMBits::b16Bit, TMMMode::mStereo, -3, false, 128,
         (1192 / 4 + 5) / 4 * 4},
        {"8-bit mono, zoom -1", TMMBits::b8Bit, TMMMode::mMono, -1, false, 128,
         (298 / 2 + 5) / 4 * 4},
        {"8-bit mono", TMMBits::b8Bit, TMMMode::mMono, 1, false, 128, 298},
        {"16-bit stereo, scrolling", TMMBits::b16Bit, TMMMode::mStereo, 1, true, 1024, 4096},
        {"8-bit stereo, scrolling", TMMBits::b8Bit, TMMMode::mStereo, 3, true, 64, 128},
    };
    for (const Case &c : cases) {
        TMMOscope scope(nullptr);
        // With no bevel the trace is exactly the 298 columns of the control.
        scope.Bevel()->SetBevelOuter(TBevelCut::bvNone);
        scope.SetBounds(0, 0, 298, 50);
        scope.SetBitLength(c.Bits);
        scope.SetMode(c.Mode);
        scope.SetZoom(c.Zoom);
        scope.SetFFTLength(c.FFTLength);
        scope.SetScroll(c.Scroll);
        // In the scrolling cases the bytes are FFTLength frames regardless of zoom: 1024 · 4 =
        // 4096, and 64 · 2 = 128.
        EXPECT_EQ(scope.BlockBytes, c.Expected) << c.Name;
    }
}

TEST(MMOscopeProperties, ApplyWaveFormatTakesRateBitsAndChannels)
{
    struct Case
    {
        std::uint16_t Bits;
        std::uint16_t Channels;
        std::uint32_t Rate;
        TMMBits ExpectedBits;
        std::int32_t ExpectedMode;
        std::int32_t ExpectedRate;
        std::int32_t ExpectedBlockBytes;
    };
    // A trace of 192 columns (the default size).
    for (const Case c : {Case{8, 1, 44100, TMMBits::b8Bit, 0, 44100, 192},
                         Case{16, 2, 22050, TMMBits::b16Bit, 1, 22050, 768},
                         Case{16, 2, 96000, TMMBits::b16Bit, 1, 88200, 768},
                         Case{16, 4, 48000, TMMBits::b16Bit, 3, 48000, 1536}}) {
        TMMOscope scope(nullptr);
        const WAVEFORMATEX format = PCMFormat(c.Bits, c.Channels, c.Rate);
        scope.ApplyWaveFormat(&format);
        EXPECT_EQ(scope.BitLength, c.ExpectedBits) << c.Bits << " bits";
        EXPECT_EQ(static_cast<std::int32_t>(scope.Mode), c.ExpectedMode) << c.Channels;
        EXPECT_EQ(scope.SampleRate, c.ExpectedRate) << c.Rate;
        EXPECT_EQ(scope.BlockBytes, c.ExpectedBlockBytes) << c.Bits << "/" << c.Channels;
    }
}

TEST(MMOscopeProperties, ApplyWaveFormatRejectsWhatItCannotShowAndChangesNothing)
{
    // These are rejected even though 96000 Hz is accepted above: 24 bits, 3 channels, 3000 Hz and
    // 100001 Hz.
    std::vector<WAVEFORMATEX> rejected = {PCMFormat(24, 2, 44100), PCMFormat(16, 3, 44100),
                                          PCMFormat(16, 2, 3000), PCMFormat(16, 2, 100001)};
    WAVEFORMATEX notPcm = PCMFormat(16, 2, 44100);
    // A tag different from the one PCMFormat sets.
    notPcm.wFormatTag = 3;
    rejected.push_back(notPcm);
    for (const WAVEFORMATEX &format : rejected) {
        TMMOscope scope(nullptr);
        // Each format must throw EMMOscopeError; afterwards the defaults checked below must still
        // hold.
        try {
            scope.ApplyWaveFormat(&format);
            ADD_FAILURE() << "accepted " << format.wBitsPerSample << " bits, " << format.nChannels
                          << " channels, " << format.nSamplesPerSec << " Hz";
        } catch (const EMMOscopeError &error) {
            EXPECT_EQ(error.Message, "Invalid WaveFormat");
        }
        EXPECT_EQ(scope.SampleRate, 11025);
        EXPECT_EQ(scope.BitLength, TMMBits::b8Bit);
        EXPECT_EQ(scope.Mode, TMMMode::mMono);
    }
}

TEST(MMOscopeProperties, SamplesAreTakenByLayoutChannelAndZoom)
{
    struct Case
    {
        const char *Name;
        TMMBits Bits;
        TMMMode Mode;
        TMMChannel Channel;
        std::int32_t Zoom;
        std::vector<std::int16_t> Expected;
    };
    // Eight 16-bit frames: left 100·f + 1, right -(100·f) - 3; eight 8-bit frames: left 130 + f,
    // right 120 - f.
    const std::vector<Case> cases = {
        {"16-bit left",
         TMMBits::b16Bit,
         TMMMode::mStereo,
         TMMChannel::chLeft,
         1,
         {1, 101, 201, 301}},
        {"16-bit right",
         TMMBits::b16Bit,
         TMMMode::mStereo,
         TMMChannel::chRight,
         1,
         {-3, -103, -203, -303}},
        {"16-bit both", TMMBits::b16Bit, TMMMode::mStereo, TMMChannel::chBoth, 1, {-1, -1, -1, -1}},
        {"16-bit left, zoom 2",
         TMMBits::b16Bit,
         TMMMode::mStereo,
         TMMChannel::chLeft,
         2,
         {1, 201, 401, 601}},
        {"16-bit left, zoom -2",
         TMMBits::b16Bit,
         TMMMode::mStereo,
         TMMChannel::chLeft,
         -2,
         {1, 1, 1, 101}},
        {"16-bit mono",
         TMMBits::b16Bit,
         TMMMode::mMono,
         TMMChannel::chRight,
         1,
         {1, -3, 101, -103}},
        {"8-bit left",
         TMMBits::b8Bit,
         TMMMode::mStereo,
         TMMChannel::chLeft,
         1,
         {2 * 256, 3 * 256, 4 * 256, 5 * 256}},
        {"8-bit both",
         TMMBits::b8Bit,
         TMMMode::mStereo,
         TMMChannel::chBoth,
         1,
         {-3 * 256, -3 * 256, -3 * 256, -3 * 256}},
        {"8-bit mono",
         TMMBits::b8Bit,
         TMMMode::mMono,
         TMMChannel::chLeft,
         1,
         {2 * 256, -8 * 256, 3 * 256, -9 * 256}},
    };
    for (const Case &c : cases) {
        // A trace 4 columns wide takes four samples per block.
        PlainScopeFixture fixture(TraceSize{4, 10});
        TMMOscope &scope = fixture.Scope();
        scope.SetBitLength(c.Bits);
        scope.SetMode(c.Mode);
        scope.SetChannel(c.Channel);
        scope.SetZoom(c.Zoom);
        if (c.Bits == TMMBits::b16Bit) {
            std::vector<std::int16_t> frames;
            for (std::int16_t f = 0; f < 8; ++f) {
                frames.push_back(static_cast<std::int16_t>(100 * f + 1));
                frames.push_back(static_cast<std::int16_t>(-100 * f - 3));
            }
            scope.ProcessSamples(frames.data());
        } else {
            std::vector<std::uint8_t> frames;
            for (std::uint8_t f = 0; f < 8; ++f) {
                frames.push_back(static_cast<std::uint8_t>(130 + f));
                frames.push_back(static_cast<std::uint8_t>(120 - f));
            }
            scope.ProcessSamples(frames.data());
        }
        const std::vector<std::int16_t> got(scope.GetSampleBuffer().begin(),
                                            scope.GetSampleBuffer().begin() + 4);
        EXPECT_EQ(got, c.Expected) << c.Name;
    }
}

TEST(MMOscopeProperties, LowPassAveragesEachSampleWithTheUnfilteredOneBefore)
{
    PlainScopeFixture fixture(TraceSize{5, 10});
    TMMOscope &scope = fixture.Scope();
    scope.LowPass = true;
    // (x[i-1] + 3·x[i]) / 4, truncated toward zero, from x[-1] = 0.
    scope.ProcessSamples(MonoFrames({-5, -3, 7, -32768, 32767}).data());
    const std::vector<std::int16_t> got(scope.GetSampleBuffer().begin(),
                                        scope.GetSampleBuffer().begin() + 5);
    // -5 gives -15 / 4 = -3. -3 uses the raw -5, not the filtered -3: (-5 - 9) / 4 = -3. 7 gives
    // (-3 + 21) / 4 = 4. -32768 gives (7 - 98304) / 4 = -24574, and 32767 gives (-32768 + 98301) /
    // 4 = 16383.
    EXPECT_EQ(got, (std::vector<std::int16_t>{-3, -3, 4, -24574, 16383}));
}

TEST(MMOscopeProperties, AmplitudeAndTimeDivisionsFollowTheTraceSize)
{
    struct Case
    {
        std::int32_t Height;
        std::int32_t AmpDivisions;
    };
    // The expected counts are even, from 2 to 10. They drop from 10 to 8 between heights 100 and
    // 99.
    for (const Case c : {Case{298, 10}, Case{100, 10}, Case{99, 8}, Case{60, 6}, Case{45, 4},
                         Case{30, 2}, Case{4, 2}}) {
        PlainScopeFixture fixture(TraceSize{50, c.Height});
        EXPECT_EQ(fixture.Scope().GetAmpDivisions(), c.AmpDivisions) << "height " << c.Height;
    }
}

TEST(MMOscopeProperties, ScalesMakeRoomBesideAndBelowTheTrace)
{
    TMMOscope scope(nullptr);
    scope.SetBounds(0, 0, 20, 20);
    scope.SetDrawAmpScale(true);
    // A bevel of 1: at least 2 + 66 wide.
    EXPECT_EQ(scope.Width(), 68);
    EXPECT_EQ(Show(scope.GetTraceRect()), "33, 1, 35, 19");
    EXPECT_EQ(scope.GetTraceWidth(), 4);
    scope.SetDrawTimeScale(true);
    // Turning on the time scale grows the height to 44 in the same way.
    EXPECT_EQ(scope.Height(), 44);
    EXPECT_EQ(Show(scope.GetTraceRect()), "33, 1, 35, 3");
    EXPECT_EQ(scope.GetTraceHeight(), 4);
}

} // namespace
