/*
 * Draws the numbered scale that goes beside a level bar: optional tick strips drawn by the owned
 * TMMLevScale, then decibel labels whose colours follow the bar's three zones. The setters clamp
 * or compare their values and repaint on a change, and the owned strip's changes repaint through
 * ScaleChanged. Paint clears the background, lets DrawTicks draw the strips and shrink the
 * rectangle they leave, then draws the labels PlaceLabels fits into what is left. Positions along
 * the strip run over j = 0..ScaleTicks-1, and the kind and direction decide which end of j is full
 * scale.
 */
#include "controls/MMLevelScale.h"

#include "engine/MMMath.h"
#include "platform/win/kernel32/muldiv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The amplitude of a full-scale 16-bit sample: the reference for the zone colours and for the 0 dB
// label.
constexpr std::int32_t fullScale = 32767;

// A position from the unsigned scaling routine, read back as the signed pixel offset it stands
// for.
std::int64_t offsetAlong(std::int32_t j, std::int32_t length, std::int32_t ticks)
{
    // Scales j over ticks-1 steps onto length pixels, so j = 0 gives 0 and j = ticks-1 gives
    // length.
    return static_cast<std::int32_t>(MulDivRoundU32(static_cast<std::uint32_t>(j),
                                                    static_cast<std::uint32_t>(length),
                                                    static_cast<std::uint32_t>(ticks - 1)));
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Creation and settings

TMMLevelScale::TMMLevelScale(TComponent *AOwner)
    : TMMGraphicControl(AOwner), scale_(std::make_unique<TMMLevScale>())
{
    SetParentFont(false);
    Font()->SetName("Small Fonts");
    Font()->SetSize(6);
    SetColor(clBlack);
    // Gives the control its default size and keeps its position.
    SetBounds(Left(), Top(), 200, 7);
    // The tick strip starts hidden, so a new scale shows only labels until the strip is made
    // visible.
    scale_->SetVisible(false);
    // The owned strip's OnChange repaints this control.
    scale_->OnChange = [this](TObject *Sender) { ScaleChanged(Sender); };
}

TMMLevelScale::~TMMLevelScale()
{
    // Unhooked before the strip is destroyed, so nothing the strip does while going away can call
    // Invalidate on this control.
    scale_->OnChange = nullptr;
    scale_.reset();
}

TClass TMMLevelScale::StaticClass()
{
    using S = TMMLevelScale;
    // Built on the first call only, registering the published properties under these names; the
    // three colour properties carry the type name TColor.
    static const TClassInfo info =
        TClassBuilder<TMMLevelScale, TMMGraphicControl>("TMMLevelScale")
            .Property("ScaleTicks", &S::ScaleTicks, &S::SetScaleTicks)
            .Property("Point1", &S::Point1, &S::SetPoint1)
            .Property("Point2", &S::Point2, &S::SetPoint2)
            .Property("Scale1Color", &S::Scale1Color, &S::SetScale1Color, "TColor")
            .Property("Scale2Color", &S::Scale2Color, &S::SetScale2Color, "TColor")
            .Property("Scale3Color", &S::Scale3Color, &S::SetScale3Color, "TColor")
            .Property("Sensitivy", &S::Sensitivy, &S::SetSensitivy)
            .Property("LogAmp", &S::LogAmp, &S::SetLogAmp)
            .Property("Kind", &S::Kind, &S::SetKind)
            .Property("Direction", &S::Direction, &S::SetDirection)
            .Property("Scale", &S::Scale, &S::SetScale)
            .Property("ScalePos", &S::ScalePos, &S::SetScalePos)
            .Build();
    return &info;
}

void TMMLevelScale::ScaleChanged(TObject *)
{
    Invalidate();
}

void TMMLevelScale::SetScaleTicks(std::int32_t Value)
{
    if (Value == scaleTicks_)
        return;
    // A value below the least is stored as the least, and repaints even when that is no change.
    scaleTicks_ = std::max<std::int32_t>(Value, 2);
    Invalidate();
}

void TMMLevelScale::SetPoint(int Index, std::int32_t Value)
{
    // Percent of full scale, clamped before the comparison, so setting 150 when 100 is stored
    // changes nothing.
    Value = MinMax(Value, 1, 100);
    if (Value == points_[static_cast<std::size_t>(Index)])
        return;
    points_[static_cast<std::size_t>(Index)] = Value;
    Invalidate();
}

void TMMLevelScale::SetScaleColor(int Index, TColor Value)
{
    if (Value == scaleColors_[static_cast<std::size_t>(Index)])
        return;
    scaleColors_[static_cast<std::size_t>(Index)] = Value;
    Invalidate();
}

void TMMLevelScale::SetSensitivy(std::int32_t Value)
{
    // In dB, clamped to -90..-9; it is the value of the scale's bottom label.
    Value = MinMax(Value, -90, -9);
    if (Value == sensitivy_)
        return;
    sensitivy_ = Value;
    Invalidate();
}

void TMMLevelScale::SetLogAmp(bool Value)
{
    if (Value == logAmp_)
        return;
    logAmp_ = Value;
    Invalidate();
}

void TMMLevelScale::SetKind(TMMLevelKind Value)
{
    if (Value == kind_)
        return;
    kind_ = Value;
    // A kind that disagrees with the current shape swaps width and height, e.g. 200x7 turned
    // vertical becomes 7x200.
    if ((kind_ == TMMLevelKind::lkHorizontal && Height() > Width()) ||
        (kind_ == TMMLevelKind::lkVertical && Width() > Height()))
        SetBounds(Left(), Top(), Height(), Width());
    Invalidate();
}

void TMMLevelScale::SetDirection(TMMLevelDirection Value)
{
    if (Value == direction_)
        return;
    direction_ = Value;
    Invalidate();
}

void TMMLevelScale::SetScale(TMMLevScale *Value)
{
    // Value's settings go into the owned strip through Assign; the pointer itself is not stored.
    scale_->Assign(Value);
}

void TMMLevelScale::SetScalePos(TMMScalePos Value)
{
    if (Value == scalePos_)
        return;
    scalePos_ = Value;
    Invalidate();
}

// ------------------------------------------------------------------------------------------------
// Painting

void TMMLevelScale::Paint()
{
    // 1.
    TCanvas *canvas = Canvas();
    // Step 1 clears the whole client area in the control's colour and takes the control's font for
    // the labels.
    canvas->Brush()->SetColor(Color());
    canvas->Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas->FillRect(ClientRect());
    canvas->SetFont(Font());
    TRect R = Rect(0, 0, Width(), Height());

    // 2. The ticks sit half a digit off, where the labels' middles are.
    const int half = kind_ == TMMLevelKind::lkHorizontal ? canvas->TextWidth("0") / 2
                                                         : canvas->TextHeight("0") / 2;

    // 3.
    if (scale_->Visible())
        R = DrawTicks(canvas, R, half);

    // 4.
    if (R.top <= R.bottom && R.left <= R.right) {
        // Labels are placed only when the tick strips leave a rectangle that is not inverted.
        for (const TMMLevelScaleLabel &label : PlaceLabels(canvas, R)) {
            canvas->Font()->SetColor(label.Color);
            canvas->TextOut(label.Pos.x, label.Pos.y, label.Text);
        }
    }
}

TRect TMMLevelScale::DrawTicks(TCanvas *Canvas, TRect R, int Half)
{
    // 1. A vertical normal or a horizontal reversed strip has full scale at its start, so its
    // zones run the other way.
    TMMLevScale &scale = *scale_;
    scale.ScaleCanvas = Canvas;
    std::int32_t p1, p2;
    // Example: with Point1 50 and Point2 85, a mirrored strip gets p1 = 15 and p2 = 50, and
    // Scale3Color moves to the start.
    if ((kind_ == TMMLevelKind::lkVertical) != (direction_ == TMMLevelDirection::dirReversed)) {
        scale.SetColor(Scale3Color());
        scale.Zone2Color = Scale2Color();
        scale.Zone3Color = Scale1Color();
        p1 = 100 - Point2();
        p2 = 100 - Point1();
    } else {
        scale.SetColor(Scale1Color());
        scale.Zone2Color = Scale2Color();
        scale.Zone3Color = Scale3Color();
        p1 = Point1();
        p2 = Point2();
    }
    // Zone boundaries as tick counts, rounded by MulDiv: with 11 ticks and p1 = 50, 49*11/100 =
    // 5.39 gives 5; p2 = 85 gives 9.24, so 9.
    scale.Zone1Ticks = MulDiv(p1 - 1, scale.TickCount(), 100);
    scale.Zone2Ticks = MulDiv(p2 - 1, scale.TickCount(), 100);

    // 2. Each band takes its strip off R.
    const std::int32_t e = scale.ScaleExtent();
    const bool horizontal = kind_ == TMMLevelKind::lkHorizontal;
    const bool reversed = direction_ == TMMLevelDirection::dirReversed;
    if (scalePos_ == TMMScalePos::spAboveOrLeft || scalePos_ == TMMScalePos::spBoth) {
        if (horizontal) {
            // Each band is shifted along the strip by Half, one pixel more at one end, so the
            // ticks line up with the label middles; reversed strips shift the other way.
            scale.DrawScale(reversed
                                ? Rect(R.left + Half, R.top, R.right + Half - 1, R.top + e)
                                : Rect(R.left - Half - 1, R.top, R.right - Half - 1, R.top + e),
                            true);
            R.top += e;
        } else {
            scale.DrawScale(reversed ? Rect(R.left, R.top - Half, R.left + e, R.bottom - Half - 1)
                                     : Rect(R.left, R.top + Half, R.left + e, R.bottom + Half - 1),
                            true);
            R.left += e;
        }
    }
    if (scalePos_ == TMMScalePos::spBelowOrRight || scalePos_ == TMMScalePos::spBoth) {
        if (horizontal) {
            scale.DrawScale(
                reversed ? Rect(R.left + Half, R.bottom - e, R.right + Half - 1, R.bottom)
                         : Rect(R.left - Half - 1, R.bottom - e, R.right - Half - 1, R.bottom),
                false);
            R.bottom -= e;
        } else {
            scale.DrawScale(reversed
                                ? Rect(R.right - e, R.top - Half, R.right, R.bottom - Half - 1)
                                : Rect(R.right - e, R.top + Half, R.right, R.bottom + Half - 1),
                            false);
            R.right -= e;
        }
    }
    return R;
}

TColor TMMLevelScale::LabelColor(std::int32_t j) const
{
    const bool horizontal = kind_ == TMMLevelKind::lkHorizontal;
    const bool reversed = direction_ == TMMLevelDirection::dirReversed;
    // Position j as an amplitude, flipped when j starts at full scale. Example: 11 ticks, j = 3 on
    // a horizontal normal strip gives 9830, below 50% (16383.5), so Scale1Color.
    std::int32_t v = MulDiv(fullScale, j, scaleTicks_ - 1);
    if (horizontal == reversed)
        v = fullScale - v;
    const long double sample = v;
    if (sample > Point2() * static_cast<long double>(fullScale) / 100)
        return Scale3Color();
    if (sample > Point1() * static_cast<long double>(fullScale) / 100)
        return Scale2Color();
    return Scale1Color();
}

std::int64_t TMMLevelScale::LabelValue(std::int32_t j) const
{
    const bool horizontal = kind_ == TMMLevelKind::lkHorizontal;
    const bool reversed = direction_ == TMMLevelDirection::dirReversed;
    const std::int32_t last = scaleTicks_ - 1;
    // Logarithmic: labels step evenly from sensitivy_ to 0 dB; with 11 ticks and -35, m = 10 gives
    // -35 and m = 4 gives -14.
    if (logAmp_) {
        const std::int32_t m = horizontal != reversed ? last - j : j;
        return MulDiv(m, sensitivy_, last);
    }
    // Linear: m counts from the other end and steps evenly in amplitude from F, the amplitude at
    // sensitivy_, to full scale. With -35, F = 32767/10^1.75 ≈ 582.7, and m = 5 of 10 gives about
    // 0.509 of full scale, -5.9 dB, shown as -6.
    const std::int32_t m = horizontal == reversed ? last - j : j;
    const auto F = static_cast<float>(fullScale / PowerExt(10, -sensitivy_ / 20.0L));
    const long double amplitude =
        (F + (fullScale - static_cast<long double>(F)) * m / last) / fullScale;
    return static_cast<std::int64_t>(std::nearbyint(20 * Log10Ext(amplitude)));
}

std::vector<TMMLevelScaleLabel> TMMLevelScale::PlaceLabels(TCanvas *Canvas, const TRect &R) const
{
    std::vector<TMMLevelScaleLabel> labels;
    const bool horizontal = kind_ == TMMLevelKind::lkHorizontal;
    const bool symmetric = direction_ == TMMLevelDirection::dirSymetric;

    // 1. The bottom of the range is the widest label.
    const std::int64_t H = Canvas->TextHeight("W");
    const std::int64_t W0 = Canvas->TextWidth(std::to_string(sensitivy_));

    // 2. Every k-th position gets a label, with k as small as lets the labels fit. When not even
    // one label fits, there is none to draw.
    std::int64_t room = horizontal ? Width() : Height();
    if (symmetric)
        room /= 2;
    const std::int64_t cell = horizontal ? W0 : H;
    // Example: 11 ticks, W0 = 12, 100 pixels: k = 1 needs 120, k = 2 needs 60, so every second
    // position is labelled. Once (ticks-1)/k falls to 0, or cell is 0, needed is 0 and the list
    // comes back empty.
    std::int64_t k = 1;
    for (;; ++k) {
        const std::int64_t needed = (scaleTicks_ - 1) / k * cell;
        if (needed == 0)
            return labels;
        if (room / needed >= 1)
            break;
    }

    // 3. s: the direction of j along the positions.
    const int s = horizontal ? (direction_ == TMMLevelDirection::dirReversed ? 1 : -1)
                             : (direction_ == TMMLevelDirection::dirReversed ? -1 : 1);
    // j starts at the end that s moves away from, and i = 0 is always labelled: on a horizontal
    // normal strip that is j = ScaleTicks-1.
    std::int32_t j = s == 1 ? 0 : scaleTicks_ - 1;

    // 4.
    const std::int64_t RW = std::int64_t{R.right} - R.left;
    const std::int64_t RH = std::int64_t{R.bottom} - R.top;
    for (std::int32_t i = 0; i < scaleTicks_; ++i, j += s) {
        if (i % k != 0)
            continue;
        const TColor color = LabelColor(j);
        const std::int64_t value = LabelValue(j);
        const std::string text = std::to_string(value);
        const std::int64_t w = Canvas->TextWidth(text);
        // A vertical strip's labels are right-aligned in a column of width W0 in its middle.
        const std::int64_t xc = R.right - RW / 2 - W0 / 2 + (W0 - w) - 1;
        auto add = [&](const std::string &Text, std::int64_t X, std::int64_t Y) {
            labels.push_back({Text, Point(static_cast<LONG>(X), static_cast<LONG>(Y)), color});
        };
        // The mirrored label of a symmetric strip shows the magnitude with a plus sign.
        // Appended rather than "+" + text: GCC 12 at -O3 reports a false overlap (-Wrestrict)
        // inside std::string when a temporary string is prepended to.
        auto mirrored = [&] {
            std::string text = "+";
            text += std::to_string(std::abs(value));
            return text;
        };

        if (!symmetric && horizontal) {
            // With s = -1 the label ends at its tick. A label is kept only when it lies wholly
            // within 0..Width, so on a horizontal normal strip the one at j = 0, which would start
            // at -w, is left out.
            std::int64_t x = offsetAlong(j, static_cast<std::int32_t>(RW - 1), scaleTicks_);
            if (s == -1)
                x -= w;
            if (x >= 0 && x + w <= Width())
                add(text, R.left + x, R.top + (RH - H) / 2);
        } else if (!symmetric) {
            // With s = -1 the label ends at its tick, and it is kept only when it lies wholly
            // within 0..Height.
            std::int64_t y = offsetAlong(j, static_cast<std::int32_t>(RH - 1), scaleTicks_);
            if (s == -1)
                y -= H;
            if (y >= 0 && y + H <= Height())
                add(text, xc, R.top + y);
        } else if (horizontal) {
            // Symmetric strips lay j over half the length, from the start to the middle, centre
            // each label on its position and add a mirror image about the middle.
            const std::int64_t x =
                offsetAlong(j, static_cast<std::int32_t>((RW - 1) / 2), scaleTicks_);
            if (x >= 0 && w <= x) {
                const std::int64_t y = R.top + (RH - H) / 2;
                add(text, R.left + x - w / 2, y);
                // The middle position gets no mirror: for RW = 101, x = 50, and the mirror would
                // sit one pixel left of its own label.
                if (j < scaleTicks_ - 1)
                    add(mirrored(), 2 * (RW / 2) + R.left - x - 1 - w / 2, y);
            }
        } else {
            const std::int64_t y =
                offsetAlong(j, static_cast<std::int32_t>((RH - 1) / 2), scaleTicks_);
            // Kept only while y + H stays within half the height.
            if (y >= 0 && y + H <= RH / 2) {
                add(text, xc, R.top + RH / 2 + 1 + y - H / 2);
                // Here j = 0 gives y = 0, the middle, where the mirror would land exactly on the
                // label itself.
                if (j > 0)
                    add(mirrored(), xc, R.top + RH / 2 + 1 - y - H / 2);
            }
        }
    }
    return labels;
}
