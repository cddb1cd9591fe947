#include "controls/MMLevel.h"

#include "engine/MMMath.h"
#include "engine/MMPCMSup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// ------------------------------------------------------------------------------------------------
// Meter standards

// A transfer curve: a·v² + b·v + c, or a·v^b, or none (v passes with its fraction).
enum class CurveForm : std::uint8_t
{
    none,
    quadratic,
    power
};

struct Curve
{
    CurveForm form = CurveForm::none;
    long double a = 0, b = 0, c = 0;
};

// One branch of a standard's curve, chosen when the block's whole part t is at least From.
struct CurveBranch
{
    std::int64_t From;
    Curve IntegrationOff;
    Curve IntegrationOn;
};

struct MeterStandardTable
{
    bool Scaled; // whether the reference factors apply
    long double F18, F20;
    int BranchCount;
    std::array<CurveBranch, 3> Branches;
};

constexpr std::int64_t anyT = std::numeric_limits<std::int64_t>::min();

constexpr Curve quadratic(long double a, long double b, long double c)
{
    return {CurveForm::quadratic, a, b, c};
}

constexpr Curve power(long double a, long double exponent)
{
    return {CurveForm::power, a, exponent, 0};
}

constexpr Curve none{};

constexpr CurveBranch both(std::int64_t from, Curve curve)
{
    return {from, curve, curve};
}

// Indexed by MeterStandard; a standard above 7 behaves like the digital one.
constexpr std::array<MeterStandardTable, 8> meterStandards{{
    // Nordic N9
    {true,
     2.81765L,
     3.462525L,
     3,
     {both(anyT, none), both(33, quadratic(-7.57611e-6L, 1.24245L, 70.712L)),
      both(230, quadratic(-7.57611e-6L, 1.24245L, 181.712L))}},
    // DIN 45406
    {true,
     2.2462L,
     2.8352L,
     2,
     {both(anyT, quadratic(6.2408e-6L, 0.083969L, 4.92065L)),
      both(5820, quadratic(3.3894e-5L, -0.121814L, 359.222L))}},
    // BBC
    {true,
     2.9917L,
     3.7111L,
     2,
     {both(anyT, none),
      {1, quadratic(5.3e-5L, 0.0662L, 111.2L), quadratic(3e-5L, 1.662L, 111.2L)}}},
    // EBU
    {true,
     2.8038L,
     3.6284L,
     2,
     {both(anyT, none), {1, power(0.00451076L, 1.45118L), power(0.0125575L, 1.44751L)}}},
    // digital peak programme meter
    {false, 1, 1, 1, {both(anyT, none)}},
    // K-20
    {true,
     1.16038L,
     1.46038L,
     2,
     {both(anyT, power(3.9908L, 0.7747L)), both(214, power(1.2406L, 0.9855L))}},
    // K-14
    {true,
     2.43756L,
     3.0462L,
     2,
     {both(anyT, power(5.8385L, 0.7043L)),
      {405, power(1.3245L, 0.9647L), power(1.2245L, 0.9647L)}}},
    // K-12
    {true,
     2.9838L,
     3.7638L,
     2,
     {both(anyT, power(6.4599L, 0.7303L)), both(519, power(1.2774L, 0.9846L))}},
}};

constexpr long double referenceLevel = 0.707L;

// The whole part of x as a 32-bit integer; values beyond the 32-bit range saturate, where a
// bare conversion would be undefined.
std::int32_t wholePart(long double x)
{
    constexpr auto lo = static_cast<long double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto hi = static_cast<long double>(std::numeric_limits<std::int32_t>::max());
    if (std::isnan(x))
        return 0;
    if (x >= hi)
        return static_cast<std::int32_t>(hi);
    if (x <= lo)
        return static_cast<std::int32_t>(lo);
    return static_cast<std::int32_t>(TruncToInt64(x));
}

// Rounded to nearest, ties to even (the process's rounding mode), as an integer that cannot
// overflow for the bar's values; by the integer store, without switching the rounding mode.
std::int64_t roundHalfEven(long double x)
{
    return std::llrint(x);
}

std::int32_t wrap32(std::int64_t x)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(x)));
}

constexpr std::int32_t historyKept = 73;
constexpr std::int32_t historyCap = 32768;
constexpr std::int32_t integrationWindowLast = 300;
constexpr std::int32_t leaveMaxPeakHold = 100;
constexpr std::int32_t peakHoldInterval = 25;
constexpr std::int32_t symmetricHalfSpots = 2;

} // namespace

// ------------------------------------------------------------------------------------------------
// Creation

TMMCustomLevel::TMMCustomLevel(TComponent *AOwner)
    : TMMDIBGraphicControl(AOwner), InactiveCanvas(std::make_unique<TMMDIBCanvas>(this))
{
    SetBounds(Left(), Top(), 200, 17);
    SetColor(clBlack);
    SetParentFont(false);
    Font()->SetName("Small Fonts");
    Font()->SetSize(7);
    UpdateBlockBytes();
    if (!ComponentState().Contains(TComponentStateItem::csDesigning))
        AddPeakHoldClient();
}

TMMCustomLevel::~TMMCustomLevel()
{
    // No tick may reach the bar once its surfaces are gone.
    RemoveTimerClient(PeakHoldClient);
    PeakHoldClient = nullptr;
}

TClass TMMCustomLevel::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMCustomLevel, TMMDIBGraphicControl>("TMMCustomLevel").Build();
    return &info;
}

TClass TMMLevel::StaticClass()
{
    using L = TMMCustomLevel;
    static const TClassInfo info =
        TClassBuilder<TMMLevel, TMMCustomLevel>("TMMLevel")
            .Property("Bevel", &L::Bevel, &L::SetBevel)
            .Property("Kind", &L::Kind, &L::SetKind)
            .Property("SpotSpace", &L::SpotSpace, &L::SetSpotSpace)
            .Property("SpotWidth", &L::SpotWidth, &L::SetSpotWidth)
            .Property("Bar1Color", &L::Bar1Color, &L::SetBar1Color, "TColor")
            .Property("Bar2Color", &L::Bar2Color, &L::SetBar2Color, "TColor")
            .Property("Bar3Color", &L::Bar3Color, &L::SetBar3Color, "TColor")
            .Property("Inactive1Color", &L::Inactive1Color, &L::SetInactive1Color, "TColor")
            .Property("Inactive2Color", &L::Inactive2Color, &L::SetInactive2Color, "TColor")
            .Property("Inactive3Color", &L::Inactive3Color, &L::SetInactive3Color, "TColor")
            .Property("InactiveDoted", &L::InactiveDoted, &L::SetInactiveDoted)
            .Property("ActiveDoted", &L::ActiveDoted, &L::SetActiveDoted)
            .Property("Point1", &L::Point1, &L::SetPoint1)
            .Property("Point2", &L::Point2, &L::SetPoint2)
            .Property("Direction", &L::Direction, &L::SetDirection)
            .Property("BitLength", &L::BitLength, &L::SetBitLength)
            .Property("Channel", &L::Channel, &L::SetChannel)
            .Property("Mode", &L::Mode, &L::SetMode)
            .Property("Gain", &L::Gain, &L::SetGain)
            .Property("Samples", &L::Samples, &L::SetSamples)
            .Property("Sensitivy", &L::Sensitivy, &L::SetSensitivy)
            .Property("LogAmp", &L::LogAmp, &L::SetLogAmp)
            .Property("NumPeaks", &L::NumPeaks, &L::SetNumPeaks)
            .Property("PeakDelay", &L::PeakDelay, &L::SetPeakDelay)
            .Property("PeakSpeed", &L::PeakSpeed, &L::SetPeakSpeed)
            .Property("DecayMode", &L::DecayMode, &L::SetDecayMode)
            .Property("Decay", &L::Decay, &L::SetDecay)
            .Property("Value", &L::Value, &L::SetValue)
            .Property("DCOffsetL", &L::DCOffsetL, &L::SetDCOffsetL)
            .Property("DCOffsetR", &L::DCOffsetR, &L::SetDCOffsetR)
            .Property("OnIntegral", &L::OnIntegral)
            .Property("OnDrawBar", &L::OnDrawBar, &L::SetOnDrawBar)
            .Property("OnGainOverflow", &L::OnGainOverflow)
            .Property("OnPcmOverflow", &L::OnPcmOverflow)
            .Property("OnPaint", &L::OnPaint)
            .Build();
    return &info;
}

void TMMCustomLevel::AddPeakHoldClient()
{
    PeakHoldClient = AddTimerClient(peakHoldInterval, false, &TMMCustomLevel::PeakHoldTick, this);
}

void TMMCustomLevel::ChangeDesignMode(bool Value)
{
    TMMDIBGraphicControl::ChangeDesignMode(Value);
    if (!ComponentState().Contains(TComponentStateItem::csDesigning) && PeakHoldClient == nullptr)
        AddPeakHoldClient();
}

void TMMCustomLevel::Loaded()
{
    TMMDIBGraphicControl::Loaded();
    RenderInactiveSpots();
    Invalidate();
}

// ------------------------------------------------------------------------------------------------
// Layout and geometry

void TMMCustomLevel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TMMDIBGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    LayoutChanged();
}

void TMMCustomLevel::LayoutChanged()
{
    // The base sizes the control while it is built, before the bar has its second surface.
    if (!InactiveCanvas)
        return;
    BarRect = GetInnerRect();
    BarWidth = std::max<std::int32_t>(1, BarRect.right - BarRect.left);
    BarHeight = std::max<std::int32_t>(1, BarRect.bottom - BarRect.top);
    DIBCanvas()->SetBounds(0, 0, BarWidth, BarHeight);
    InactiveCanvas->SetBounds(0, 0, BarWidth, BarHeight);
    RecalcGeometry();
    TMMDIBGraphicControl::LayoutChanged();
}

void TMMCustomLevel::RecalcGeometry()
{
    spotWidth_ = std::max<std::int32_t>(spotWidth_, 1);
    const std::int32_t length = kind_ == TMMLevelKind::lkHorizontal ? BarWidth : BarHeight;
    NumSpots = std::max<std::int32_t>(1, (length + spotSpace_) / (spotWidth_ + spotSpace_));
    SpotOffset = (length - ((spotWidth_ + spotSpace_) * NumSpots - spotSpace_)) / 2;
    Zone1End = points_[0] * NumSpots / 100;
    Zone2End = points_[1] * NumSpots / 100;
    RenderInactiveSpots();
    PeakPosition = 0;
    BarPosition = 0;
}

// ------------------------------------------------------------------------------------------------
// Properties

void TMMCustomLevel::EnabledChanged()
{
    if (!Enabled()) {
        ResetLevel();
        DisableTimerClient(PeakHoldClient);
    } else {
        RecalcGeometry();
        EnableTimerClient(PeakHoldClient);
    }
    Invalidate();
}

void TMMCustomLevel::SetKind(TMMLevelKind Value)
{
    if (Value == kind_)
        return;
    kind_ = Value;
    if ((kind_ == TMMLevelKind::lkHorizontal && Height() > Width()) ||
        (kind_ == TMMLevelKind::lkVertical && Width() > Height()))
        SetBounds(Left(), Top(), Height(), Width());
    LayoutChanged();
    Invalidate();
}

void TMMCustomLevel::SetSpotSpace(std::int32_t Value)
{
    Value = MinMax(Value, 0, 10);
    if (Value == spotSpace_)
        return;
    spotSpace_ = Value;
    RecalcGeometry();
    Invalidate();
}

void TMMCustomLevel::SetSpotWidth(std::int32_t Value)
{
    const std::int32_t length = kind_ == TMMLevelKind::lkHorizontal ? BarWidth : BarHeight;
    Value = MinMax(Value, 1, length / 3);
    if (Value == spotWidth_)
        return;
    spotWidth_ = Value;
    RecalcGeometry();
    Invalidate();
}

void TMMCustomLevel::SetLevelColor(int Index, TColor Value)
{
    if (Value == colors_[static_cast<std::size_t>(Index)])
        return;
    colors_[static_cast<std::size_t>(Index)] = Value;
    RenderInactiveSpots();
    Invalidate();
}

void TMMCustomLevel::SetInactiveDoted(bool Value)
{
    if (Value == inactiveDoted_)
        return;
    inactiveDoted_ = Value;
    RenderInactiveSpots();
    Invalidate();
}

void TMMCustomLevel::SetActiveDoted(bool Value)
{
    if (Value == activeDoted_)
        return;
    activeDoted_ = Value;
    RenderInactiveSpots();
    Invalidate();
}

void TMMCustomLevel::SetPoint(int Index, std::int32_t Value)
{
    Value = MinMax(Value, 1, 100);
    if (Value == points_[static_cast<std::size_t>(Index)])
        return;
    points_[static_cast<std::size_t>(Index)] = Value;
    RecalcGeometry();
    Invalidate();
}

void TMMCustomLevel::SetDirection(TMMLevelDirection Value)
{
    if (Value == direction_)
        return;
    direction_ = Value;
    RenderInactiveSpots();
    Invalidate();
}

void TMMCustomLevel::SetBitLength(TMMBits Value)
{
    if (Value == bitLength_)
        return;
    bitLength_ = Value;
    UpdateBlockBytes();
    Invalidate();
}

void TMMCustomLevel::SetChannel(TMMChannel Value)
{
    if (Value == channel_)
        return;
    channel_ = Value;
    UpdateBlockBytes();
    Invalidate();
}

void TMMCustomLevel::SetMode(TMMMode Value)
{
    if (Value == mode_)
        return;
    mode_ = Value;
    UpdateBlockBytes();
    Invalidate();
}

void TMMCustomLevel::SetGain(std::int32_t Value)
{
    // A gain outside -8..32 is ignored rather than clamped.
    if (Value < -8 || Value > 32 || Value + 8 == GainEighths)
        return;
    GainEighths = Value + 8;
    Invalidate();
}

void TMMCustomLevel::SetSamples(std::int32_t Value)
{
    Value = std::max<std::int32_t>(Value, 1);
    if (Value == samples_)
        return;
    samples_ = Value;
    UpdateBlockBytes();
}

void TMMCustomLevel::SetSensitivy(std::int32_t Value)
{
    // Only stored: the next value is mapped with it.
    sensitivy_ = MinMax(Value, -90, -9);
}

void TMMCustomLevel::SetLogAmp(bool Value)
{
    if (Value == logAmp_)
        return;
    logAmp_ = Value;
    Invalidate();
}

void TMMCustomLevel::SetNumPeaks(std::int32_t Value)
{
    Value = MinMax(Value, 0, 5);
    if (Value == numPeaks_)
        return;
    numPeaks_ = Value;
    PeakHoldCounter = 0;
    if (numPeaks_ == 0)
        DisableTimerClient(PeakHoldClient);
    else if (Enabled())
        EnableTimerClient(PeakHoldClient);
    Invalidate();
}

void TMMCustomLevel::SetPeakDelay(std::int32_t Value)
{
    Value = MinMax(Value, 0, 50);
    if (Value == peakDelay_)
        return;
    peakDelay_ = Value;
    PeakHoldCounter = 0;
    Invalidate();
}

void TMMCustomLevel::SetPeakSpeed(std::int32_t Value)
{
    Value = MinMax(Value, 0, 50);
    if (Value == peakSpeed_)
        return;
    peakSpeed_ = Value;
    PeakHoldCounter = 0;
    Invalidate();
}

void TMMCustomLevel::SetDecayMode(TMMDecayMode Value)
{
    if (Value == decayMode_)
        return;
    decayMode_ = Value;
    ResetDecayState();
}

void TMMCustomLevel::SetDecay(std::int32_t Value)
{
    Value = MinMax(Value, 1, 16);
    if (Value == decay_)
        return;
    decay_ = Value;
    // Each square root is stored in single precision, as the factor is kept.
    DecayFactor = 0.0001f;
    for (std::int32_t i = 0; i < decay_; ++i)
        DecayFactor = static_cast<float>(std::sqrt(static_cast<long double>(DecayFactor)));
    DecayLength = MinMax(2 * decay_ - 2, 1, 32);
    if (decayMode_ == TMMDecayMode::dmUniform)
        ResetDecayState();
}

std::int32_t TMMCustomLevel::Value() const
{
    if (BarPosition == 0)
        return 0;
    if (!logAmp_)
        return static_cast<std::int32_t>(roundHalfEven(BarPosition * 100.0L / NumSpots));
    // At gain -8 every input maps to an empty bar, so no input level stands behind spots left
    // from before the change: the bar reads as silent.
    if (GainEighths == 0)
        return 0;
    const long double S = sensitivy_;
    return static_cast<std::int32_t>(
        roundHalfEven(100 * PowerExt(10, (S - S * BarPosition / NumSpots) / 20) * 8 / GainEighths));
}

void TMMCustomLevel::SetValue(std::int32_t Value)
{
    Value = MinMax(Value, 0, 100);
    SetLevelValue(static_cast<std::int32_t>(
        roundHalfEven(static_cast<long double>(Value) * FullScale / 100)));
}

void TMMCustomLevel::SetDCOffset(int Index, std::int32_t Value)
{
    (Index == 0 ? dcOffsetL_ : dcOffsetR_) = wrap32(-std::int64_t{Value});
}

void TMMCustomLevel::SetOnDrawBar(TMMLevelDrawBar Value)
{
    onDrawBar_ = std::move(Value);
    if (!onDrawBar_)
        RenderInactiveSpots();
    Invalidate();
}

void TMMCustomLevel::SetBitsPerPixel(int Value)
{
    if (Value == DIBCanvas()->BitsPerPixel())
        return;
    if (Value != 8 && Value != 24)
        throw EMMDIBError("Bitlength not supported yet");
    // The repaint copies the empty bar into the drawing surface byte for byte, so both keep one
    // depth: when the second refuses (it is being drawn on), the first goes back.
    const int previous = InactiveCanvas->BitsPerPixel();
    InactiveCanvas->SetBitsPerPixel(Value);
    try {
        DIBCanvas()->SetBitsPerPixel(Value);
    } catch (...) {
        InactiveCanvas->SetBitsPerPixel(previous);
        throw;
    }
    RenderInactiveSpots();
    Invalidate();
}

void TMMCustomLevel::ColorChanged()
{
    // The empty bar is drawn on the control's colour.
    RenderInactiveSpots();
    TMMDIBGraphicControl::ColorChanged();
}

void TMMCustomLevel::GainOverflow()
{
    if (OnGainOverflow)
        OnGainOverflow(this);
}

void TMMCustomLevel::PcmOverflow()
{
    if (OnPcmOverflow)
        OnPcmOverflow(this);
}

void TMMCustomLevel::UpdateBlockBytes()
{
    BlockBytes = (static_cast<std::int32_t>(bitLength_) + 1) *
                 (static_cast<std::int32_t>(mode_) + 1) * samples_;
}

void TMMCustomLevel::ResetDecayState()
{
    DecayIndex = 0;
    DecayCount = 0;
    DecaySum = 0;
    DecayLevel = 0;
    DecayRing.fill(0);
}

void TMMCustomLevel::ResetLevel()
{
    PeakPosition = 0;
    PeakHoldCounter = 0;
    BarPosition = 0;
    LastValue = 0;
    ResetDecayState();
    Refresh();
}

void TMMLevel::ApplyWaveFormat(const WAVEFORMATEX *Format)
{
    // Only the PCM part of the record is read.
    WAVEFORMATEX format{};
    std::memcpy(&format, Format, sizeof(PCMWAVEFORMAT));
    if (!IsValidPCMFormat(&format))
        throw EMMLevelError(LoadErrorText(62));
    SetBitLength(static_cast<TMMBits>(format.wBitsPerSample / 8 - 1));
    SetMode(static_cast<TMMMode>(format.nChannels - 1));
}

// ------------------------------------------------------------------------------------------------
// Processing

std::int32_t TMMCustomLevel::BlockPeak(const void *Data) const
{
    // Frames of more than two channels are read for their first two, as left and right.
    const std::int32_t channels = static_cast<std::int32_t>(mode_) + 1;
    const bool mono = mode_ == TMMMode::mMono;
    const std::int64_t dcL = dcOffsetL_;
    const std::int64_t dcR = dcOffsetR_;
    const TMMChannel channel = channel_;
    auto pick = [&](std::int64_t left, std::int64_t right) -> std::int64_t {
        if (mono || channel == TMMChannel::chLeft)
            return left + dcL;
        if (channel == TMMChannel::chRight)
            return right + dcR;
        return (left + dcL + right + dcR) / 2;
    };

    const auto *bytes = static_cast<const std::uint8_t *>(Data);
    std::int64_t peak = 0;
    if (bitLength_ == TMMBits::b16Bit) {
        const std::size_t frameBytes = 2 * static_cast<std::size_t>(channels);
        for (std::int32_t frame = 0; frame < samples_; ++frame, bytes += frameBytes) {
            const auto left = static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
            const auto right =
                mono ? std::int16_t{0} : static_cast<std::int16_t>(bytes[2] | bytes[3] << 8);
            const std::int64_t x = pick(left, right);
            peak = std::max(peak, x < 0 ? -x : x);
        }
    } else {
        const std::size_t frameBytes = static_cast<std::size_t>(channels);
        for (std::int32_t frame = 0; frame < samples_; ++frame, bytes += frameBytes) {
            const std::int64_t x = (pick(bytes[0], mono ? 0 : bytes[1]) - 128) * 256;
            peak = std::max(peak, x < 0 ? -x : x);
        }
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(peak, INT32_MAX));
}

long double TMMCustomLevel::TransferCurve(long double v, std::int64_t t) const
{
    if (MeterStandard >= meterStandards.size())
        return v;
    const MeterStandardTable &standard = meterStandards[MeterStandard];
    int branch = 0;
    while (branch + 1 < standard.BranchCount && t >= standard.Branches[branch + 1].From)
        ++branch;
    const Curve &curve = IntegrationOn ? standard.Branches[branch].IntegrationOn
                                       : standard.Branches[branch].IntegrationOff;
    switch (curve.form) {
    case CurveForm::quadratic:
        return TruncExt(curve.a * v * v + curve.b * v + curve.c);
    case CurveForm::power:
        return v == 0 ? 0 : TruncExt(curve.a * std::pow(v, curve.b));
    default:
        return v;
    }
}

void TMMCustomLevel::ProcessSamples(const void *Data)
{
    // 1. A disabled or hidden bar ignores the block.
    if (!Enabled() || !Visible())
        return;

    // 2. Block peak.
    const std::int32_t peak = BlockPeak(Data);
    long double v = peak;

    // 3. PCM overflow, once per block.
    if (peak >= FullScale)
        PcmOverflow();

    // 4. Reference scaling.
    if (MeterStandard < meterStandards.size() && meterStandards[MeterStandard].Scaled) {
        const MeterStandardTable &standard = meterStandards[MeterStandard];
        if (RefMinus18)
            v = v * referenceLevel * standard.F18;
        if (RefMinus20)
            v = v * referenceLevel * standard.F20;
    }

    // 5. The branch of the curve follows the scaled value, before the curve.
    const auto t = TruncToInt64(v);

    if (!IntegrationOn) {
        // 6.
        v = TransferCurve(v, t);
        std::memmove(&PeakHistory[1], &PeakHistory[0], (historyKept - 1) * sizeof(PeakHistory[0]));
        PeakHistory[0] = v >= historyCap ? historyCap : wholePart(std::fabs(v));
        SetLevelValue(wholePart(v));
    } else {
        // 7. The window holds 301 entries, so the length is kept where the shift stays inside.
        const std::int32_t L = MinMax(IntegrationLength, 1, integrationWindowLast);
        std::memmove(&IntegrationWindow[1], &IntegrationWindow[0],
                     static_cast<std::size_t>(L) * sizeof(IntegrationWindow[0]));
        v = TransferCurve(v, t);
        IntegrationWindow[0] = wholePart(v);
        if (IntegrationCount < L)
            ++IntegrationCount;
        const std::int32_t n = std::min<std::int32_t>(IntegrationCount, L);
        std::int64_t sum = 0;
        for (std::int32_t i = 0; i < n; ++i)
            sum += IntegrationWindow[static_cast<std::size_t>(i)];
        SetLevelValue(wholePart(static_cast<long double>(wrap32(sum)) / n));
    }
}

void TMMCustomLevel::SetLevelValue(std::int32_t Value)
{
    // 1. The magnitude; the most negative value has none in 32 bits and counts as the largest.
    std::int32_t b = Value == INT32_MIN ? INT32_MAX : std::abs(Value);
    LastValue = b;

    // 2. Silence on an empty bar costs nothing, the decay included.
    if (b == 0 && BarPosition == 0 && !PeakChanged)
        return;

    // 3. Decay.
    if (decayMode_ != TMMDecayMode::dmNone) {
        ++DecayIndex;
        ++DecayCount;
        if (DecayIndex >= DecayLength)
            DecayIndex = 0;
        if (DecayCount > DecayLength)
            DecayCount = DecayLength;
        switch (decayMode_) {
        case TMMDecayMode::dmStepUp:
            DecayLevel = static_cast<float>(static_cast<long double>(DecayLevel) * DecayFactor);
            if (b > DecayLevel)
                DecayLevel = static_cast<float>(b);
            else
                b = wholePart(DecayLevel);
            break;
        case TMMDecayMode::dmExponential:
            DecayLevel = static_cast<float>(static_cast<long double>(DecayLevel) * DecayFactor +
                                            (1 - static_cast<long double>(DecayFactor)) * b);
            b = FloorToInt(DecayLevel);
            break;
        case TMMDecayMode::dmUniform: {
            std::int32_t &slot = DecayRing[static_cast<std::size_t>(DecayIndex)];
            DecaySum = wrap32(std::int64_t{DecaySum} + b - slot);
            slot = b;
            b = DecaySum / DecayCount;
            break;
        }
        default:
            break;
        }
    }

    // 4. Gain in eighths.
    const std::int32_t g = MulDiv32(b, GainEighths, 8);

    // 5. Mapping to a spot count.
    std::int64_t c;
    if (lastMapping_.Valid && lastMapping_.Level == g && lastMapping_.Sensitivy == sensitivy_ &&
        lastMapping_.NumSpots == NumSpots && lastMapping_.FullScale == FullScale &&
        lastMapping_.LogAmp == logAmp_) {
        c = lastMapping_.Spots;
    } else {
        const long double S = sensitivy_;
        const long double N = NumSpots;
        if (logAmp_) {
            const auto dB = static_cast<float>(
                20 * Log10Ext(MaxExt(1e-6L, static_cast<long double>(g) / FullScale)));
            c = roundHalfEven((dB - S) * N / -S);
        } else {
            const auto F = static_cast<float>(FullScale / PowerExt(10, -S / 20));
            c = roundHalfEven((g - static_cast<long double>(F)) * N /
                              (FullScale - static_cast<long double>(F)));
        }
        c = std::max<std::int64_t>(0, c);
        lastMapping_ = TSpotMapping{true, g, sensitivy_, NumSpots, FullScale, logAmp_, c};
    }

    // 6.
    if (direction_ == TMMLevelDirection::dirSymetric)
        c = c / 2;

    // 7. Gain overflow; the bar is then drawn full.
    if (c > NumSpots) {
        GainOverflow();
        c = NumSpots;
    }
    const auto spots = static_cast<std::int32_t>(c);

    // 8. Peak capture; a peak equal to the held one restarts the hold. The counter is stored
    // before the position, so that the tick never sees the new peak with the old wait.
    if (spots >= PeakPosition && spots > 0 && numPeaks_ > 0) {
        PeakChanged = true;
        PeakHoldCounter = LeaveMaxPeak ? leaveMaxPeakHold : 2 * peakDelay_ + 1;
        PeakPosition = spots;
    }

    // 9.
    if (spots == BarPosition && !PeakChanged)
        return;

    // 10. Repaint at once through the parent's device context, unless the repaint would draw
    // nothing: a value at the held peak restarts the hold at every block and changes no spot.
    PeakChanged = false;
    BarPosition = spots;
    if (Enabled() && Visible() && !ShowsItsSpotsAlready())
        PaintViaParentDC(false, [this](bool Argument) { RenderLevel(Argument); });
}

bool TMMCustomLevel::ShowsItsSpotsAlready()
{
    // The same decisions as a repaint that is not asked to draw the whole bar: anything it
    // would build, draw or tell a handler about makes it paint.
    if (OnPaint || onDrawBar_ || !drawn_.Valid || !InactiveCanvas || InactiveCanvas->NeedsRebuild())
        return false;
    const TMMDIBCanvas *canvas = DIBCanvas();
    if (canvas->NeedsRebuild() || canvas->OnChange || canvas->OnChanging ||
        drawn_.Bits != canvas->Bits() || drawn_.Palette != canvas->Palette())
        return false;
    const TLitSpots lit = Enabled() ? LitSpots(BarPosition, PeakPosition) : TLitSpots{};
    const TRect band = ChangedBand(drawn_.Lit, lit);
    if (band.right > band.left && band.bottom > band.top)
        return false;
    // The surface and the screen look the same with either set of spots; the record follows
    // the new one, as the repaint's would.
    drawn_.Lit = lit;
    return true;
}

void TMMCustomLevel::PeakHoldTick(TimerClient *, void *Data) noexcept
{
    auto &bar = *static_cast<TMMCustomLevel *>(Data);
    if (bar.PeakPosition <= 0)
        return;
    bar.PeakHoldCounter = bar.PeakHoldCounter - 1;
    if (bar.PeakHoldCounter > 0)
        return;
    if (bar.peakSpeed_ == 0) {
        bar.PeakPosition = 0;
        bar.PeakHoldCounter = 0;
    } else {
        bar.PeakPosition = bar.PeakPosition - 1;
        if (!bar.LeaveMaxPeak)
            bar.PeakHoldCounter = bar.peakSpeed_.load();
        else
            bar.peakSpeed_ = leaveMaxPeakHold; // the wait stays run out: every tick moves it
    }
    // The tick never paints; the next value repaints the bar.
    bar.PeakChanged = true;
}

// ------------------------------------------------------------------------------------------------
// Rendering

void TMMCustomLevel::Paint()
{
    TMMDIBGraphicControl::Paint();
    RenderLevel(true);
    // A paint may have reached only part of the window, so the next value repaints the whole
    // bar on the screen.
    drawn_.Valid = false;
}

TRect TMMCustomLevel::SpotRect(std::int32_t Spot) const
{
    const std::int32_t from = SpotOffset + (Spot - 1) * (spotWidth_ + spotSpace_);
    const bool fromStart = direction_ == TMMLevelDirection::dirNormal;
    if (kind_ == TMMLevelKind::lkHorizontal) {
        const std::int32_t left = fromStart ? from : BarWidth - from - spotWidth_;
        return Rect(left, 0, left + spotWidth_, BarHeight);
    }
    // A vertical bar starts at the bottom.
    const std::int32_t top = fromStart ? BarHeight - from - spotWidth_ : from;
    return Rect(0, top, BarWidth, top + spotWidth_);
}

TMMCustomLevel::TLitSpots TMMCustomLevel::LitSpots(std::int32_t n, std::int32_t P) const
{
    TLitSpots lit;
    if (direction_ != TMMLevelDirection::dirSymetric) {
        lit.Active = n;
    } else {
        n = MinMax(n, 1, NumSpots);
        lit.Marker = {n - symmetricHalfSpots, n + symmetricHalfSpots};
    }
    if (numPeaks_ > 0 && P > n)
        lit.Peak = {P - numPeaks_ + 1, P};
    return lit;
}

int TMMCustomLevel::ZoneOf(std::int32_t Spot) const
{
    return Spot > Zone2End ? 2 : Spot > Zone1End ? 1 : 0;
}

void TMMCustomLevel::PaintSpots(TMMDIBCanvas *Surface, std::int32_t n, bool Inactive,
                                std::int32_t P)
{
    const std::array<std::uint32_t, 3> &zonePixels = Inactive ? inactivePixels_ : activePixels_;
    const bool dotted = Inactive ? inactiveDoted_ : activeDoted_;
    auto fill = [&](std::int32_t first, std::int32_t last, bool spotDotted) {
        for (std::int32_t spot = first; spot <= last; ++spot)
            Surface->FillSpot(SpotRect(spot), spotDotted);
    };

    // 2. The spots 1..n, zone by zone. Where solid spots touch, a zone's run is one rectangle:
    // the same pixels as spot by spot.
    if (Inactive || direction_ != TMMLevelDirection::dirSymetric) {
        const bool joined = spotSpace_ == 0 && !dotted;
        for (std::int32_t first = 1; first <= n;) {
            const int zone = ZoneOf(first);
            const std::int32_t zoneEnd = zone == 0   ? std::min(Zone1End, Zone2End)
                                         : zone == 1 ? Zone2End
                                                     : n;
            const std::int32_t last = std::min(zoneEnd, n);
            Surface->SetDrawPixel(zonePixels[static_cast<std::size_t>(zone)]);
            if (joined) {
                const TRect a = SpotRect(first);
                const TRect b = SpotRect(last);
                Surface->FillSpot(Rect(std::min(a.left, b.left), std::min(a.top, b.top),
                                       std::max(a.right, b.right), std::max(a.bottom, b.bottom)),
                                  false);
            } else {
                fill(first, last, dotted);
            }
            first = last + 1;
        }
    }

    // 3. A symmetric bar shows a marker of five spots around its position, in the colour of
    // that spot's zone.
    if (!Inactive && direction_ == TMMLevelDirection::dirSymetric) {
        n = MinMax(n, 1, NumSpots);
        Surface->SetDrawPixel(activePixels_[static_cast<std::size_t>(ZoneOf(n))]);
        fill(n - symmetricHalfSpots, n + symmetricHalfSpots, activeDoted_);
    }

    // 4. The held peak, each spot in the active colour of its own zone.
    if (numPeaks_ > 0 && P > n) {
        for (std::int32_t spot = P; spot > P - numPeaks_; --spot) {
            Surface->SetDrawPixel(activePixels_[static_cast<std::size_t>(ZoneOf(spot))]);
            fill(spot, spot, activeDoted_);
        }
    }
}

void TMMCustomLevel::RenderInactiveSpots()
{
    // Whatever changed here, the next repaint draws the whole bar.
    drawn_.Valid = false;
    if (ComponentState().Contains(TComponentStateItem::csLoading) || !InactiveCanvas || onDrawBar_)
        return;
    for (std::size_t zone = 0; zone < 3; ++zone)
        inactivePixels_[zone] = InactiveCanvas->ColorToPixel(colors_[3 + zone]);
    InactiveCanvas->BeginDraw();
    InactiveCanvas->SetDrawColor(Color());
    InactiveCanvas->FillAll();
    PaintSpots(InactiveCanvas.get(), NumSpots, true, 0);
    InactiveCanvas->EndDraw();
}

TRect TMMCustomLevel::ChangedBand(const TLitSpots &Before, const TLitSpots &After) const
{
    // The spots whose look differs between the two pictures, as one run along the bar: the
    // active spots between the two counts, and a marker or peak that moved, where it was and
    // where it is. Active and peak spots look alike, so a peak that stayed needs nothing.
    std::int32_t first = INT32_MAX, last = INT32_MIN;
    auto include = [&](TSpotRange range) {
        if (range.First > range.Last)
            return;
        first = std::min(first, range.First);
        last = std::max(last, range.Last);
    };
    if (Before.Active != After.Active)
        include({std::min(Before.Active, After.Active) + 1, std::max(Before.Active, After.Active)});
    if (Before.Marker != After.Marker) {
        include(Before.Marker);
        include(After.Marker);
    }
    if (Before.Peak != After.Peak) {
        include(Before.Peak);
        include(After.Peak);
    }
    if (first > last)
        return Rect(0, 0, 0, 0);
    const TRect a = SpotRect(first);
    const TRect b = SpotRect(last);
    return Rect(std::max(0, std::min(a.left, b.left)), std::max(0, std::min(a.top, b.top)),
                std::min(BarWidth, std::max(a.right, b.right)),
                std::min(BarHeight, std::max(a.bottom, b.bottom)));
}

void TMMCustomLevel::RenderLevel(bool Argument)
{
    // 1.
    if (OnPaint)
        OnPaint(this);

    // A resize while loading can leave the empty picture unbuilt; it is read at the new size.
    InactiveCanvas->UpdateDIB();
    TMMDIBCanvas *const canvas = DIBCanvas();
    const bool rebuilt = canvas->NeedsRebuild();
    // 2.
    canvas->BeginDraw();
    // The peak is read once: the timer's thread may move it meanwhile.
    const std::int32_t peak = PeakPosition;
    const TRect whole = Rect(0, 0, BarWidth, BarHeight);

    if (onDrawBar_) {
        // 3. The handler draws the whole bar.
        onDrawBar_(this, canvas, whole, BarPosition, peak);
        drawn_.Valid = false;
        canvas->CopyToDC(Canvas()->Handle(), Rect(BarRect.left, BarRect.top, BarWidth, BarHeight),
                         0, 0);
    } else {
        // A paint of the whole control (Argument True), or a surface or picture that is not the
        // one drawn last, is drawn whole; otherwise only the spots that changed are drawn and
        // put on the screen, which shows the surface's last picture.
        const TLitSpots lit = Enabled() ? LitSpots(BarPosition, peak) : TLitSpots{};
        const bool all = Argument || rebuilt || !drawn_.Valid || drawn_.Bits != canvas->Bits() ||
                         drawn_.Palette != canvas->Palette();
        if (all) {
            for (std::size_t zone = 0; zone < 3; ++zone)
                activePixels_[zone] = canvas->ColorToPixel(colors_[zone]);
        }
        const TRect band = all ? whole : ChangedBand(drawn_.Lit, lit);
        if (band.right > band.left && band.bottom > band.top) {
            // The spots are clipped to the band; the copy is given the band itself, as both of
            // its blocks lie inside the clip rectangle then.
            DrawGlobals.ClipRect = band;
            const std::int32_t width = band.right - band.left;
            const std::int32_t height = band.bottom - band.top;
            // 4.
            canvas->CopyBits(InactiveCanvas->Bits(), band.left, band.top, width, height, band.left,
                             band.top);
            if (Enabled())
                PaintSpots(canvas, BarPosition, false, peak);
            // 5. The block is placed at the bar's rectangle inside the bevel.
            canvas->CopyToDC(Canvas()->Handle(),
                             Rect(BarRect.left + band.left, BarRect.top + band.top, width, height),
                             band.left, band.top);
        }
        drawn_ = TDrawnPicture{true, lit, canvas->Bits(), canvas->Palette()};
    }
    // 6.
    canvas->EndDraw();
}
