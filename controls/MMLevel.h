#pragma once

// The segmented level bar and the processing that turns blocks of PCM samples into levels after
// eight meter standards, with reference scaling, integration, decay, overflow and peak hold.

#include "controls/MMDIBCv.h"
#include "engine/MMObj.h"
#include "engine/MMTimer.h"
#include "engine/MMUtils.h"
#include "platform/win/winmm/waveformat.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// ------------------------------------------------------------------------------------------------
// Level bar

enum class TMMLevelKind : std::uint8_t
{
    lkHorizontal,
    lkVertical
};

template <> struct TEnumTraits<TMMLevelKind>
{
    static constexpr std::string_view Name = "TMMLevelKind";
    static constexpr std::string_view Identifiers[] = {"lkHorizontal", "lkVertical"};
};

enum class TMMLevelDirection : std::uint8_t
{
    dirNormal,
    dirReversed,
    dirSymetric
};

template <> struct TEnumTraits<TMMLevelDirection>
{
    static constexpr std::string_view Name = "TMMLevelDirection";
    static constexpr std::string_view Identifiers[] = {"dirNormal", "dirReversed", "dirSymetric"};
};

// Lets the owner draw the whole bar itself: the surface, the bar's rectangle, the number of
// active spots and the peak spot.
using TMMLevelDrawBar = std::function<void(TObject *Sender, TMMDIBCanvas *DIB, TRect Rect,
                                           std::int32_t nSpots, std::int32_t Peak)>;

class TMMCustomLevel : public TMMDIBGraphicControl
{
public:
    explicit TMMCustomLevel(TComponent *AOwner);
    ~TMMCustomLevel() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    void Loaded() override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetBitsPerPixel(int Value) override;

    // Turns one block of BlockBytes bytes into a level value; ignored while the bar is disabled
    // or hidden.
    void ProcessSamples(const void *Data);
    // Shows an amplitude on the scale 0..FullScale (its sign is ignored) with decay, gain,
    // mapping to spots, overflow and peak capture; repaints at once when the picture changes.
    void SetLevelValue(std::int32_t Value);
    // Empties the bar and its decay; the histories and the settings stay.
    void ResetLevel();

    // Ages the held peak: the shared 25 ms timer's client procedure, run on the timer's thread.
    static void PeakHoldTick(TimerClient *Client, void *Data) noexcept;

    // Published properties. Enabled, Color and the size are the class library's; the bar
    // reacts to their changes.
    TMMLevelKind Kind() const { return kind_; }
    void SetKind(TMMLevelKind Value);
    std::int32_t SpotSpace() const { return spotSpace_; }
    void SetSpotSpace(std::int32_t Value);
    std::int32_t SpotWidth() const { return spotWidth_; }
    void SetSpotWidth(std::int32_t Value);
    TColor Bar1Color() const { return colors_[0]; }
    void SetBar1Color(TColor Value) { SetLevelColor(0, Value); }
    TColor Bar2Color() const { return colors_[1]; }
    void SetBar2Color(TColor Value) { SetLevelColor(1, Value); }
    TColor Bar3Color() const { return colors_[2]; }
    void SetBar3Color(TColor Value) { SetLevelColor(2, Value); }
    TColor Inactive1Color() const { return colors_[3]; }
    void SetInactive1Color(TColor Value) { SetLevelColor(3, Value); }
    TColor Inactive2Color() const { return colors_[4]; }
    void SetInactive2Color(TColor Value) { SetLevelColor(4, Value); }
    TColor Inactive3Color() const { return colors_[5]; }
    void SetInactive3Color(TColor Value) { SetLevelColor(5, Value); }
    bool InactiveDoted() const { return inactiveDoted_; }
    void SetInactiveDoted(bool Value);
    bool ActiveDoted() const { return activeDoted_; }
    void SetActiveDoted(bool Value);
    std::int32_t Point1() const { return points_[0]; }
    void SetPoint1(std::int32_t Value) { SetPoint(0, Value); }
    std::int32_t Point2() const { return points_[1]; }
    void SetPoint2(std::int32_t Value) { SetPoint(1, Value); }
    TMMLevelDirection Direction() const { return direction_; }
    void SetDirection(TMMLevelDirection Value);
    TMMBits BitLength() const { return bitLength_; }
    void SetBitLength(TMMBits Value);
    TMMChannel Channel() const { return channel_; }
    void SetChannel(TMMChannel Value);
    TMMMode Mode() const { return mode_; }
    void SetMode(TMMMode Value);
    std::int32_t Gain() const { return GainEighths - 8; }
    void SetGain(std::int32_t Value);
    std::int32_t Samples() const { return samples_; }
    void SetSamples(std::int32_t Value);
    std::int32_t Sensitivy() const { return sensitivy_; }
    void SetSensitivy(std::int32_t Value);
    bool LogAmp() const { return logAmp_; }
    void SetLogAmp(bool Value);
    std::int32_t NumPeaks() const { return numPeaks_; }
    void SetNumPeaks(std::int32_t Value);
    std::int32_t PeakDelay() const { return peakDelay_; }
    void SetPeakDelay(std::int32_t Value);
    std::int32_t PeakSpeed() const { return peakSpeed_; }
    void SetPeakSpeed(std::int32_t Value);
    TMMDecayMode DecayMode() const { return decayMode_; }
    void SetDecayMode(TMMDecayMode Value);
    std::int32_t Decay() const { return decay_; }
    void SetDecay(std::int32_t Value);
    // The level in percent; not stored.
    std::int32_t Value() const;
    void SetValue(std::int32_t Value);
    std::int32_t DCOffsetL() const { return -std::int64_t{dcOffsetL_}; }
    void SetDCOffsetL(std::int32_t Value) { SetDCOffset(0, Value); }
    std::int32_t DCOffsetR() const { return -std::int64_t{dcOffsetR_}; }
    void SetDCOffsetR(std::int32_t Value) { SetDCOffset(1, Value); }
    const TMMLevelDrawBar &OnDrawBar() const { return onDrawBar_; }
    void SetOnDrawBar(TMMLevelDrawBar Value);

    TNotifyEvent OnIntegral; // nothing fires it
    TNotifyEvent OnPaint;
    TNotifyEvent OnGainOverflow;
    TNotifyEvent OnPcmOverflow;

    // Processing fields. The application writes MeterStandard, RefMinus18, RefMinus20,
    // IntegrationOn, IntegrationLength and LeaveMaxPeak and reads LastValue and PeakHistory.
    std::array<std::int32_t, 301> IntegrationWindow{};
    std::array<std::int32_t, 151> PeakHistory{};
    std::uint16_t IntegrationLength = 1;
    std::uint16_t IntegrationCount = 0;
    std::uint16_t MeterStandard = 0;
    bool IntegrationOn = false;
    std::atomic<bool> LeaveMaxPeak{false}; // read by the peak-hold tick
    bool RefMinus18 = false;
    bool RefMinus20 = false;
    std::int32_t LastValue = 0;
    std::int32_t FullScale = 32767;

    // The bar's state; the connector reads BlockBytes to size its chunks.
    TimerClient *PeakHoldClient = nullptr;
    std::unique_ptr<TMMDIBCanvas> InactiveCanvas; // the empty bar, same size as DIBCanvas
    std::int32_t Zone1End = 0;
    std::int32_t Zone2End = 0;
    std::int32_t SpotOffset = 0;
    std::int32_t NumSpots = 1;
    std::int32_t BlockBytes = 0;
    std::int32_t GainEighths = 8;
    std::int32_t BarPosition = 0;
    std::int32_t BarWidth = 1;
    std::int32_t BarHeight = 1;
    TRect BarRect{0, 0, 0, 0};

    std::array<std::int32_t, 32> DecayRing{};
    float DecayFactor = 0.0001f;
    std::int32_t DecayLength = 1;
    std::int32_t DecayCount = 0;
    std::int32_t DecayIndex = 0;
    float DecayLevel = 0;
    std::int32_t DecaySum = 0;

    // Shared with the peak-hold tick on the shared timer's thread, each read and written whole.
    std::atomic<std::int32_t> PeakPosition{0};
    std::atomic<std::int32_t> PeakHoldCounter{0};
    std::atomic<bool> PeakChanged{false};

    void ChangeDesignMode(bool Value) override;
    // Fits the surfaces and the spots to the control's size, kind and bevel.
    void LayoutChanged() override;

protected:
    void Paint() override;
    void EnabledChanged() override;
    void ColorChanged() override;
    virtual void GainOverflow();
    virtual void PcmOverflow();

private:
    void SetLevelColor(int Index, TColor Value);
    void SetPoint(int Index, std::int32_t Value);
    void SetDCOffset(int Index, std::int32_t Value);

    void AddPeakHoldClient();
    void UpdateBlockBytes();
    void ResetDecayState();
    void RecalcGeometry();
    void RenderInactiveSpots();
    void RenderLevel(bool Argument);
    bool ShowsItsSpotsAlready();

    // Spots 1..Active lit (not on a symmetric bar), the symmetric marker (whose colour follows
    // its middle spot) and the held peak; an empty range has First > Last.
    struct TSpotRange
    {
        std::int32_t First = 1, Last = 0;
        bool operator==(const TSpotRange &) const = default;
    };
    struct TLitSpots
    {
        std::int32_t Active = 0;
        TSpotRange Marker;
        TSpotRange Peak;
    };
    TLitSpots LitSpots(std::int32_t n, std::int32_t P) const;
    TRect ChangedBand(const TLitSpots &Before, const TLitSpots &After) const;
    TRect SpotRect(std::int32_t Spot) const;
    int ZoneOf(std::int32_t Spot) const;
    void PaintSpots(TMMDIBCanvas *Surface, std::int32_t n, bool Inactive, std::int32_t P);

    std::int32_t BlockPeak(const void *Data) const;
    long double TransferCurve(long double v, std::int64_t t) const;

    TMMLevelKind kind_ = TMMLevelKind::lkHorizontal;
    // Active colours of zones 1 to 3, then the inactive ones.
    std::array<TColor, 6> colors_{0xFFFF00, 0xFFFF00, 255, 0x808000, 0x808000, 128};
    bool inactiveDoted_ = false;
    bool activeDoted_ = false;
    std::array<std::int32_t, 2> points_{50, 85};
    std::int32_t spotSpace_ = 1;
    std::int32_t spotWidth_ = 1;
    TMMLevelDirection direction_ = TMMLevelDirection::dirNormal;
    TMMBits bitLength_ = TMMBits::b8Bit;
    TMMChannel channel_ = TMMChannel::chBoth;
    TMMMode mode_ = TMMMode::mMono;
    std::int32_t samples_ = 50;
    std::int32_t sensitivy_ = -35;
    bool logAmp_ = true;
    std::int32_t decay_ = 1;
    TMMDecayMode decayMode_ = TMMDecayMode::dmNone;
    std::int32_t numPeaks_ = 1;
    std::int32_t peakDelay_ = 20;
    std::atomic<std::int32_t> peakSpeed_{0}; // the tick raises it to 100 with LeaveMaxPeak
    // Kept negated, so that the offsets are subtracted from the samples.
    std::int32_t dcOffsetL_ = 0;
    std::int32_t dcOffsetR_ = 0;
    TMMLevelDrawBar onDrawBar_;

    // The zones' pixel values on the surfaces, taken when the pictures are drawn whole.
    std::array<std::uint32_t, 3> activePixels_{};
    std::array<std::uint32_t, 3> inactivePixels_{};
    // What the surface and, at the bar's place, the screen show since the last repaint.
    struct TDrawnPicture
    {
        bool Valid = false;
        TLitSpots Lit;
        const std::uint8_t *Bits = nullptr;
        HPALETTE Palette = nullptr;
    };
    TDrawnPicture drawn_;
    // The last level mapped to a spot count, with all the mapping reads: the same level on the
    // same scale maps to the same count, without the logarithm.
    struct TSpotMapping
    {
        bool Valid = false;
        std::int32_t Level = 0;
        std::int32_t Sensitivy = 0;
        std::int32_t NumSpots = 0;
        std::int32_t FullScale = 0;
        bool LogAmp = false;
        std::int64_t Spots = 0;
    };
    TSpotMapping lastMapping_;
};

// The level bar as the stored window definitions place it.
class TMMLevel : public TMMCustomLevel
{
public:
    using TMMCustomLevel::TMMCustomLevel;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // Takes the sample layout from the connector's copy of its wave format (the first 16
    // bytes); EMMLevelError "Invalid WaveFormat" for a format that is not valid PCM.
    void ApplyWaveFormat(const WAVEFORMATEX *Format);
};
