#pragma once

// The strip of dB labels, optionally with tick marks, that stands beside a level bar: it shares
// the bar's kind, direction, range and zones, so that its labels line up with the bar's spots
// and take the colours of the bar's zones.

#include "controls/MMLevel.h"
#include "controls/MMScale.h"
#include "engine/MMObj.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// On which side or sides of the strip the ticks are drawn.
enum class TMMScalePos : std::uint8_t
{
    spAboveOrLeft,
    spBelowOrRight,
    spBoth
};

template <> struct TEnumTraits<TMMScalePos>
{
    static constexpr std::string_view Name = "TMMScalePos";
    static constexpr std::string_view Identifiers[] = {"spAboveOrLeft", "spBelowOrRight", "spBoth"};
};

// One label as the strip draws it: its text, the top-left corner of its text cell and the colour.
struct TMMLevelScaleLabel
{
    std::string Text;
    TPoint Pos;
    TColor Color;
};

class TMMLevelScale : public TMMGraphicControl
{
public:
    explicit TMMLevelScale(TComponent *AOwner);
    ~TMMLevelScale() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    std::int32_t ScaleTicks() const { return scaleTicks_; }
    void SetScaleTicks(std::int32_t Value);
    std::int32_t Point1() const { return points_[0]; }
    void SetPoint1(std::int32_t Value) { SetPoint(0, Value); }
    std::int32_t Point2() const { return points_[1]; }
    void SetPoint2(std::int32_t Value) { SetPoint(1, Value); }
    TColor Scale1Color() const { return scaleColors_[0]; }
    void SetScale1Color(TColor Value) { SetScaleColor(0, Value); }
    TColor Scale2Color() const { return scaleColors_[1]; }
    void SetScale2Color(TColor Value) { SetScaleColor(1, Value); }
    TColor Scale3Color() const { return scaleColors_[2]; }
    void SetScale3Color(TColor Value) { SetScaleColor(2, Value); }
    TMMLevelKind Kind() const { return kind_; }
    void SetKind(TMMLevelKind Value);
    TMMLevelDirection Direction() const { return direction_; }
    void SetDirection(TMMLevelDirection Value);
    std::int32_t Sensitivy() const { return sensitivy_; }
    void SetSensitivy(std::int32_t Value);
    bool LogAmp() const { return logAmp_; }
    void SetLogAmp(bool Value);
    // The owned tick painter; setting it copies the given scale's settings.
    TMMLevScale *Scale() const { return scale_.get(); }
    void SetScale(TMMLevScale *Value);
    TMMScalePos ScalePos() const { return scalePos_; }
    void SetScalePos(TMMScalePos Value);

    // The labels that fit into R, measured with the font selected on Canvas; none when not
    // even one label fits along the strip.
    std::vector<TMMLevelScaleLabel> PlaceLabels(TCanvas *Canvas, const TRect &R) const;

protected:
    void Paint() override;

private:
    void SetPoint(int Index, std::int32_t Value);
    void SetScaleColor(int Index, TColor Value);
    void ScaleChanged(TObject *Sender);
    // What is left of R once the tick bands are drawn.
    TRect DrawTicks(TCanvas *Canvas, TRect R, int Half);
    // The dB value and the colour of the label at position j.
    std::int64_t LabelValue(std::int32_t j) const;
    TColor LabelColor(std::int32_t j) const;

    std::int32_t scaleTicks_ = 8;
    std::array<std::int32_t, 2> points_{50, 85};
    std::array<TColor, 3> scaleColors_{clWhite, clWhite, clRed};
    TMMLevelKind kind_ = TMMLevelKind::lkHorizontal;
    TMMLevelDirection direction_ = TMMLevelDirection::dirNormal;
    std::int32_t sensitivy_ = -35;
    bool logAmp_ = true;
    std::unique_ptr<TMMLevScale> scale_;
    TMMScalePos scalePos_ = TMMScalePos::spBoth;
};
