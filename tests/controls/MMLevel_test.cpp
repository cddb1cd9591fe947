// The level bar as a control: its settings, the geometry of its spots and zones, the format it
// takes from the connector, and its timer client.

#include "controls/MMLevel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// Removes the outer bevel so the whole bounds become the bar's length, and sets the kind before
// the bounds: SetKind turns the bar by swapping width and height, which would otherwise undo the
// size asked for.
std::unique_ptr<TMMLevel> bareBar(TMMLevelKind kind, std::int32_t width, std::int32_t height)
{
    auto bar = std::make_unique<TMMLevel>(nullptr);
    bar->Bevel()->SetBevelOuter(TBevelCut::bvNone);
    bar->SetKind(kind);
    bar->SetBounds(0, 0, width, height);
    return bar;
}

TEST(LevelBar, StartsWithItsDefaults)
{
    TMMLevel bar(nullptr);
    EXPECT_EQ(bar.Width(), 200);
    EXPECT_EQ(bar.Height(), 17);
    EXPECT_EQ(bar.Color(), clBlack);
    EXPECT_EQ(bar.Kind(), TMMLevelKind::lkHorizontal);
    EXPECT_EQ(bar.SpotSpace(), 1);
    EXPECT_EQ(bar.SpotWidth(), 1);
    EXPECT_EQ(bar.Point1(), 50);
    EXPECT_EQ(bar.Point2(), 85);
    EXPECT_EQ(bar.Bar3Color(), 255);
    EXPECT_EQ(bar.Inactive1Color(), 0x808000);
    EXPECT_EQ(bar.BitLength(), TMMBits::b8Bit);
    EXPECT_EQ(bar.Mode(), TMMMode::mMono);
    EXPECT_EQ(bar.Samples(), 50);
    EXPECT_EQ(bar.BlockBytes, 50);
    EXPECT_EQ(bar.Gain(), 0);
    EXPECT_EQ(bar.Sensitivy(), -35);
    EXPECT_EQ(bar.NumPeaks(), 1);
    EXPECT_EQ(bar.PeakDelay(), 20);
    EXPECT_EQ(bar.PeakSpeed(), 0);
    EXPECT_EQ(bar.Decay(), 1);
    EXPECT_EQ(bar.DecayLength, 1);
    EXPECT_EQ(bar.FullScale, 32767);
    EXPECT_EQ(bar.IntegrationLength, 1);
    // A lowered bevel of one pixel around a 200 × 17 bar leaves 198 one-pixel spots with gaps.
    EXPECT_EQ(bar.BarWidth, 198);
    // With a spot width of 1 and a space of 1, each spot takes 2 pixels, but the last needs no gap
    // after it, so 198 pixels hold (198 + 1) / 2 = 99 spots.
    EXPECT_EQ(bar.NumSpots, (198 + 1) / 2);
    // The peak-hold timer client exists from construction, with no disable calls on it and an
    // interval of 25.
    ASSERT_NE(bar.PeakHoldClient, nullptr);
    EXPECT_EQ(bar.PeakHoldClient->DisableCount, 0);
    EXPECT_EQ(bar.PeakHoldClient->Interval, 25);
}

TEST(LevelBar, GeometryCentresTheSpotsAlongTheBar)
{
    struct Case
    {
        const char *name;
        TMMLevelKind kind;
        std::int32_t width, height, spotWidth, spotSpace;
        std::int32_t spots, offset;
    };
    // The rows fit spots = (length + space) / (spot width + space), with the offset at half of
    // what is left. For "7 wide": (7 + 1) / 3 = 2 spots use 2·3 − 1 = 5 pixels, leaving 2, so the
    // offset is 1. For "odd remainder": (25 + 1) / 4 = 6 spots use 23, offset 1. For space 2 on
    // 554: (554 + 2) / 3 = 185 spots use 553, offset 0.
    const Case cases[] = {
        {"level window", TMMLevelKind::lkVertical, 22, 554, 1, 0, 554, 0},
        {"level window, space 2", TMMLevelKind::lkVertical, 22, 554, 1, 2, 185, 0},
        {"7 wide", TMMLevelKind::lkHorizontal, 7, 3, 2, 1, 2, 1},
        {"odd remainder", TMMLevelKind::lkHorizontal, 25, 5, 3, 1, 6, 1},
    };
    for (const Case &c : cases) {
        auto bar = bareBar(c.kind, c.width, c.height);
        bar->SetSpotSpace(c.spotSpace);
        bar->SetSpotWidth(c.spotWidth);
        EXPECT_EQ(bar->NumSpots, c.spots) << c.name;
        EXPECT_EQ(bar->SpotOffset, c.offset) << c.name;
    }

    // A bar shrunk below its spot width keeps one spot, overhanging both ends.
    auto shrunk = bareBar(TMMLevelKind::lkHorizontal, 30, 4);
    shrunk->SetSpotSpace(0);
    shrunk->SetSpotWidth(10);
    // The spot width of 10 is not clamped again after the shrink: (5 + 0) / 10 gives 0 spots,
    // raised to 1, and the spot overhangs by (5 − 10) / 2 = −2 (integer division truncates toward
    // zero).
    shrunk->SetBounds(0, 0, 5, 4);
    EXPECT_EQ(shrunk->NumSpots, 1);
    EXPECT_EQ(shrunk->SpotOffset, -2);
}

TEST(LevelBar, ZonesEndAtThePointsInPercent)
{
    auto bar = bareBar(TMMLevelKind::lkVertical, 22, 554);
    bar->SetSpotSpace(0);
    bar->SetPoint1(57);
    bar->SetPoint2(90);
    // Each zone ends at its point's percentage of the 554-pixel length, rounded down: 554·57/100 =
    // 315.78 gives 315, and 554·90/100 = 498.6 gives 498.
    EXPECT_EQ(bar->Zone1End, 315);
    EXPECT_EQ(bar->Zone2End, 498);
    bar->SetPoint1(100);
    bar->SetPoint2(250); // clamped to 100
    EXPECT_EQ(bar->Point2(), 100);
    // At 100 %, both zones end at the full length of 554.
    EXPECT_EQ(bar->Zone1End, 554);
    EXPECT_EQ(bar->Zone2End, 554);
    bar->SetPoint1(0);
    // Point1 has a floor of 1, not 0.
    EXPECT_EQ(bar->Point1(), 1);
}

TEST(LevelBar, SpotWidthIsLimitedToAThirdOfTheLength)
{
    auto bar = bareBar(TMMLevelKind::lkHorizontal, 7, 3);
    bar->SetSpotWidth(5);
    // A third of 7 is 2 by integer division, so a width of 5 is cut to 2; a width of 0 is raised
    // to the minimum of 1.
    EXPECT_EQ(bar->SpotWidth(), 2);
    bar->SetSpotWidth(0);
    EXPECT_EQ(bar->SpotWidth(), 1);

    auto tiny = bareBar(TMMLevelKind::lkHorizontal, 2, 2);
    tiny->SetSpotWidth(4);
    // A third of 2 is 0, yet the spot width never goes below 1.
    EXPECT_EQ(tiny->SpotWidth(), 1);
}

TEST(LevelBar, KindTurnsTheBar)
{
    TMMLevel bar(nullptr);
    bar.SetKind(TMMLevelKind::lkVertical);
    EXPECT_EQ(bar.Width(), 17);
    EXPECT_EQ(bar.Height(), 200);
    // Turning keeps the length along the bar: the 198 inner pixels now run vertically, so the
    // count stays at 99.
    EXPECT_EQ(bar.NumSpots, (198 + 1) / 2);
    bar.SetBounds(0, 0, 30, 300); // already upright: turning back only swaps when needed
    bar.SetKind(TMMLevelKind::lkHorizontal);
    EXPECT_EQ(bar.Width(), 300);
    EXPECT_EQ(bar.Height(), 30);
}

TEST(LevelBar, GeometryChangesEmptyTheBar)
{
    auto bar = bareBar(TMMLevelKind::lkVertical, 22, 554);
    bar->SetSpotSpace(0);
    bar->SetSensitivy(-72);
    bar->SetLevelValue(3277);
    // These numbers fit a decibel scale of 72 dB over 554 spots: 3277 is about a tenth of 32767,
    // which is −20 dB, and 52/72 of 554 is about 400. The peak sits at the same spot.
    ASSERT_EQ(bar->BarPosition, 400);
    ASSERT_EQ(bar->PeakPosition, 400);
    bar->SetPoint1(60);
    // Changing a zone point rebuilds the geometry and clears both the bar and the peak, so no old
    // position outlives the new layout.
    EXPECT_EQ(bar->BarPosition, 0);
    EXPECT_EQ(bar->PeakPosition, 0);
}

TEST(LevelBar, SettersClampOrIgnore)
{
    TMMLevel bar(nullptr);
    bar.SetGain(8);
    // GainEighths holds twice the gain here: a gain of 8 gives 16.
    EXPECT_EQ(bar.GainEighths, 16);
    EXPECT_EQ(bar.Gain(), 8);
    bar.SetGain(40);
    // Gains out of range (40 and −9) are ignored rather than clamped, so the gain stays at 8; the
    // table below checks setters that clamp instead.
    EXPECT_EQ(bar.Gain(), 8);
    bar.SetGain(-9);
    EXPECT_EQ(bar.Gain(), 8);

    // The offsets read back as set; that they are subtracted from the samples is a matter of
    // the block peak.
    bar.SetDCOffsetL(100);
    EXPECT_EQ(bar.DCOffsetL(), 100);
    bar.SetDCOffsetR(-100);
    EXPECT_EQ(bar.DCOffsetR(), -100);

    struct Case
    {
        const char *name;
        void (TMMCustomLevel::*set)(std::int32_t);
        std::int32_t (TMMCustomLevel::*get)() const;
        std::int32_t below, low, above, high;
    };
    // Each row sets a value below and one above the allowed range and expects the nearest limit
    // back; Samples takes 100000 unchanged.
    const Case cases[] = {
        {"SpotSpace", &TMMCustomLevel::SetSpotSpace, &TMMCustomLevel::SpotSpace, -1, 0, 11, 10},
        {"Sensitivy", &TMMCustomLevel::SetSensitivy, &TMMCustomLevel::Sensitivy, -100, -90, 0, -9},
        {"NumPeaks", &TMMCustomLevel::SetNumPeaks, &TMMCustomLevel::NumPeaks, -1, 0, 6, 5},
        {"PeakDelay", &TMMCustomLevel::SetPeakDelay, &TMMCustomLevel::PeakDelay, -1, 0, 51, 50},
        {"Decay", &TMMCustomLevel::SetDecay, &TMMCustomLevel::Decay, 0, 1, 17, 16},
        {"Samples", &TMMCustomLevel::SetSamples, &TMMCustomLevel::Samples, 0, 1, 100000, 100000},
    };
    for (const Case &c : cases) {
        (bar.*c.set)(c.below);
        EXPECT_EQ((bar.*c.get)(), c.low) << c.name;
        (bar.*c.set)(c.above);
        EXPECT_EQ((bar.*c.get)(), c.high) << c.name;
    }
    bar.SetPeakSpeed(60);
    // PeakSpeed clamps too, at 50.
    EXPECT_EQ(bar.PeakSpeed(), 50);
}

TEST(LevelBar, BlockBytesFollowTheSampleLayout)
{
    TMMLevel bar(nullptr);
    bar.SetSamples(99);
    bar.SetBitLength(TMMBits::b16Bit);
    bar.SetMode(TMMMode::mStereo);
    // 99 samples × 2 bytes × 2 channels = 396.
    EXPECT_EQ(bar.BlockBytes, 396);
    bar.SetChannel(TMMChannel::chRight);
    // Picking one channel does not shrink the block, which still holds both channels' samples.
    EXPECT_EQ(bar.BlockBytes, 396);
}

TEST(LevelBar, TakesItsLayoutFromTheWaveFormat)
{
    TMMLevel bar(nullptr);
    bar.SetSamples(99);
    // The fields in order are tag, channels, sample rate, bytes per second, block align, bits and
    // cbSize; 2 channels of 16 bits make 4 bytes a frame.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    bar.ApplyWaveFormat(&format);
    EXPECT_EQ(bar.BitLength(), TMMBits::b16Bit);
    EXPECT_EQ(bar.Mode(), TMMMode::mStereo);
    EXPECT_EQ(bar.BlockBytes, 4 * 99);

    format.nChannels = 4;
    bar.ApplyWaveFormat(&format);
    // Four channels give mode value 3, and 4 × 2 = 8 bytes a frame.
    EXPECT_EQ(static_cast<int>(bar.Mode()), 3);
    EXPECT_EQ(bar.BlockBytes, 8 * 99);

    // Only the first 16 bytes are read: the format needs no cbSize.
    format = {WAVE_FORMAT_PCM, 1, 44100, 44100, 1, 8, 0xBEEF};
    bar.ApplyWaveFormat(&format);
    EXPECT_EQ(bar.BitLength(), TMMBits::b8Bit);
    EXPECT_EQ(bar.Mode(), TMMMode::mMono);

    // A tag of 3 (not PCM), 24 bits, and 3 channels are each refused with an EMMLevelError.
    for (WAVEFORMATEX invalid : {WAVEFORMATEX{3, 2, 48000, 384000, 8, 32, 0},
                                 WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 288000, 6, 24, 0},
                                 WAVEFORMATEX{WAVE_FORMAT_PCM, 3, 48000, 288000, 6, 16, 0}}) {
        try {
            bar.ApplyWaveFormat(&invalid);
            ADD_FAILURE() << "a format that is not valid PCM was taken";
        } catch (const EMMLevelError &error) {
            EXPECT_EQ(error.Message, "Invalid WaveFormat");
        }
        // A refused format leaves the 8-bit mono layout from before untouched.
        EXPECT_EQ(bar.BitLength(), TMMBits::b8Bit);
        EXPECT_EQ(bar.Mode(), TMMMode::mMono);
    }
}

TEST(LevelBar, EnabledStopsAndRestartsTheTimerClient)
{
    auto bar = bareBar(TMMLevelKind::lkVertical, 22, 554);
    bar->SetSpotSpace(0);
    bar->SetLevelValue(3277);
    bar->SetEnabled(false);
    // Disabling empties the bar, the peak and the last value, and adds one disable to the timer
    // client.
    EXPECT_EQ(bar->BarPosition, 0);
    EXPECT_EQ(bar->PeakPosition, 0);
    EXPECT_EQ(bar->LastValue, 0);
    EXPECT_EQ(bar->PeakHoldClient->DisableCount, 1);

    // The disable calls count: both Enabled and NumPeaks must allow the client again.
    bar->SetNumPeaks(0);
    // Traced: SetNumPeaks(0) raises the count to 2, enabling lowers it to 1, and 3 peaks bring it
    // back to 0, so the client runs only once both causes are gone.
    EXPECT_EQ(bar->PeakHoldClient->DisableCount, 2);
    bar->SetEnabled(true);
    EXPECT_EQ(bar->PeakHoldClient->DisableCount, 1);
    bar->SetNumPeaks(3);
    EXPECT_EQ(bar->PeakHoldClient->DisableCount, 0);
}

TEST(LevelBar, RejectsUnsupportedBitDepths)
{
    TMMLevel bar(nullptr);
    try {
        // Asking for 16 bits per pixel throws EMMDIBError.
        bar.SetBitsPerPixel(16);
        ADD_FAILURE() << "16 bits per pixel were taken";
    } catch (const EMMDIBError &error) {
        EXPECT_EQ(error.Message, "Bitlength not supported yet");
    }
    EXPECT_EQ(bar.DIBCanvas()->BitsPerPixel(), 8);
    // The inactive surface keeps the drawing surface's depth, 8 before and 24 after.
    EXPECT_EQ(bar.InactiveCanvas->BitsPerPixel(), 8);
    bar.SetBitsPerPixel(24);
    EXPECT_EQ(bar.DIBCanvas()->BitsPerPixel(), 24);
    EXPECT_EQ(bar.InactiveCanvas->BitsPerPixel(), 24);
}

// A depth change that the drawing surface refuses (it is being drawn on) leaves both surfaces
// at the old depth: a repaint copies the empty bar into the drawing surface byte for byte.
TEST(LevelBar, ARefusedDepthChangeLeavesBothSurfaces)
{
    auto bar = bareBar(TMMLevelKind::lkVertical, 22, 554);
    bar->DIBCanvas()->BeginDraw();
    EXPECT_THROW(bar->SetBitsPerPixel(24), EMMDIBError);
    // EndDraw releases the surface before the checks, so the repaint below can draw into it.
    bar->DIBCanvas()->EndDraw();
    EXPECT_EQ(bar->DIBCanvas()->BitsPerPixel(), 8);
    EXPECT_EQ(bar->InactiveCanvas->BitsPerPixel(), 8);
    // The repaint reads the whole empty picture into the surface.
    bar->SetLevelValue(32767);
    // Full scale 32767 puts the bar at NumSpots, its last spot.
    EXPECT_EQ(bar->BarPosition, bar->NumSpots);
}

// Value reads back the level in percent through the gain; at gain -8 no input reaches the bar,
// so spots left from before read as silence rather than as an infinite level.
TEST(LevelBar, ValueReadsThroughTheGain)
{
    struct Case
    {
        std::int32_t gain, expected;
    };
    // With the bar at 50, a gain of 8 halves the reading, −4 doubles it, and −8 reads 0.
    const Case cases[] = {{0, 50}, {8, 25}, {-4, 100}, {-8, 0}};
    for (const Case &c : cases) {
        auto bar = bareBar(TMMLevelKind::lkVertical, 22, 554);
        bar->SetSpotSpace(0);
        bar->SetSensitivy(-72);
        bar->SetValue(50);
        // 50 % of full scale is about −6 dB, and 66/72 of 554 rounds to 508 at a sensitivity of
        // −72.
        ASSERT_EQ(bar->BarPosition, 508);
        bar->SetGain(c.gain);
        EXPECT_EQ(bar->Value(), c.expected) << "gain " << c.gain;
    }
}

TEST(LevelBar, PublishesItsPropertiesForTheStoredDefinitions)
{
    // Each name must be a published property, so stored definitions can set it by name.
    for (const char *name :
         {"Kind",        "SpotSpace",      "SpotWidth",      "Bar1Color",      "Bar2Color",
          "Bar3Color",   "Inactive1Color", "Inactive2Color", "Inactive3Color", "InactiveDoted",
          "ActiveDoted", "Point1",         "Point2",         "Direction",      "BitLength",
          "Channel",     "Mode",           "Gain",           "Samples",        "Sensitivy",
          "LogAmp",      "NumPeaks",       "PeakDelay",      "PeakSpeed",      "DecayMode",
          "Decay",       "Value",          "DCOffsetL",      "DCOffsetR",      "OnIntegral",
          "OnDrawBar",   "OnGainOverflow", "OnPcmOverflow",  "OnPaint",        "Enabled",
          "Visible",     "Color",          "Width",          "Height"})
        EXPECT_TRUE(IsPublishedProp(TMMLevel::StaticClass(), name)) << name;

    // Set by name as the reader does, through the setters.
    TMMLevel bar(nullptr);
    SetEnumProp(&bar, "Kind", "lkVertical");
    EXPECT_EQ(bar.Kind(), TMMLevelKind::lkVertical);
    // Setting Kind by name goes through SetKind, which turns the 200 × 17 bar to 17 wide.
    EXPECT_EQ(bar.Width(), 17);
    SetEnumProp(&bar, "DecayMode", "dmStepUp");
    EXPECT_EQ(bar.DecayMode(), TMMDecayMode::dmStepUp);
    SetEnumProp(&bar, "BitLength", "b16Bit");
    SetEnumProp(&bar, "Mode", "mStereo");
    SetOrdProp(&bar, "Samples", 99);
    // The block follows the three settings made by name: 99 × 2 × 2 = 396.
    EXPECT_EQ(bar.BlockBytes, 396);
    SetOrdProp(&bar, "Decay", 12);
    // Setting Decay to 12 by name sets DecayLength to 22.
    EXPECT_EQ(bar.DecayLength, 22);
    SetOrdProp(&bar, "Bar3Color", clRed);
    EXPECT_EQ(bar.Bar3Color(), clRed);
    SetOrdProp(&bar, "PeakSpeed", 99);
    // Reading back by name gives the clamped 50, so the write went through the setter's limit.
    EXPECT_EQ(GetOrdProp(&bar, "PeakSpeed"), 50);
}

} // namespace
