#pragma once

// The tick-scale painter: a row of tick marks at equal steps along a rectangle of a canvas, long
// and short, optionally joined by a base line, in up to three zone colours or two-toned.

#include "engine/MMObj.h"
#include "platform/classlib/classes.h"
#include "platform/classlib/graphics.h"

#include <cstdint>

enum class TMMScaleStyle : std::uint8_t
{
    stColor,
    stLowered,
    stRaised
};

template <> struct TEnumTraits<TMMScaleStyle>
{
    static constexpr std::string_view Name = "TMMScaleStyle";
    static constexpr std::string_view Identifiers[] = {"stColor", "stLowered", "stRaised"};
};

// Which edge of its band a tick grows from: the one facing the middle of the owner control, or
// the outer one.
enum class TMMScaleOrigin : std::uint8_t
{
    soInner,
    soOuter
};

template <> struct TEnumTraits<TMMScaleOrigin>
{
    static constexpr std::string_view Name = "TMMScaleOrigin";
    static constexpr std::string_view Identifiers[] = {"soInner", "soOuter"};
};

// A settings object of a control: the control hands it a canvas and a rectangle and calls
// DrawScale; every change of a setting reaches the control through OnChange.
class TMMCustomScale : public TPersistent
{
public:
    TMMCustomScale() = default;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // Copies the published settings of another scale (not its zones, canvas or OnChange);
    // anything else raises the class library's conversion error.
    void Assign(TPersistent *Source) override;
    virtual void Changed();

    bool Visible() const { return visible_; }
    void SetVisible(bool Value);
    TColor Color() const { return color_; }
    // Sets the colours of all three zones at once.
    void SetColor(TColor Value);
    TMMScaleStyle Style() const { return style_; }
    void SetStyle(TMMScaleStyle Value);
    std::int32_t TickCount() const { return tickCount_; }
    void SetTickCount(std::int32_t Value);
    std::int32_t EnlargeEvery() const { return enlargeEvery_; }
    void SetEnlargeEvery(std::int32_t Value);
    std::int32_t Size() const { return size_; }
    void SetSize(std::int32_t Value);
    TMMScaleOrigin Origin() const { return origin_; }
    void SetOrigin(TMMScaleOrigin Value);
    bool Connect() const { return connect_; }
    void SetConnect(bool Value);

    // The band width across the ticks: the tick, the base line and its second tone.
    std::int32_t ScaleExtent() const;
    // Draws the ticks into Rect of ScaleCanvas; FirstSide is True for the band along the owner's
    // top or left edge.
    void DrawScale(const TRect &Rect, bool FirstSide);
    // One line of the scale, in Color or two-toned after the style.
    void DrawScaleLine(int X1, int Y1, int X2, int Y2, TColor Color);
    // EMMScaleError when there is no canvas to draw on.
    void CheckCanvas() const;

    // Set by the owner before drawing.
    TColor Zone2Color = clBlack;
    TColor Zone3Color = clBlack;
    std::int32_t Zone1Ticks = 0;
    std::int32_t Zone2Ticks = 0;
    TCanvas *ScaleCanvas = nullptr;

    TNotifyEvent OnChange;

protected:
    virtual void DoChange();

private:
    std::int32_t ConnectOffset() const;
    void DrawConnectHorizontal(int Y, int Left, int Right, bool Zones, float Z1, float Z2,
                               float Step);
    void DrawConnectVertical(int X, int Top, int Bottom, bool Zones, float Z1, float Z2,
                             float Step);

    bool visible_ = true;
    TColor color_ = clBlack;
    TMMScaleStyle style_ = TMMScaleStyle::stColor;
    std::int32_t tickCount_ = 11;
    std::int32_t enlargeEvery_ = 5;
    std::int32_t size_ = 7;
    TMMScaleOrigin origin_ = TMMScaleOrigin::soInner;
    bool connect_ = false;
};

// The scale as a control publishes it whole.
class TMMScale : public TMMCustomScale
{
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }
};

// The scale of the level scale control: its colours come from the control's zones.
class TMMLevScale : public TMMCustomScale
{
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }
};
