#include "platform/widgets/mmledspin.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

namespace {

// Segments a..g as bits 0..6 for the digits 0..9.
constexpr std::array<unsigned, 10> digitSegments = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                    0x6D, 0x7D, 0x07, 0x7F, 0x6F};
constexpr unsigned minusSegments = 0x40;

// Top, upper right, lower right, bottom, lower left, upper left, middle.
constexpr std::array<TRect, 7> segmentRects = {{{2, 1, 11, 3},
                                                {10, 2, 12, 10},
                                                {10, 10, 12, 18},
                                                {2, 17, 11, 19},
                                                {1, 10, 3, 18},
                                                {1, 2, 3, 10},
                                                {2, 9, 11, 11}}};

} // namespace

TMMLEDSpin::TMMLEDSpin(TComponent *AOwner) : TGraphicControl(AOwner)
{
    SetColor(clBlack);
    SetBounds(0, 0, digits_ * DigitWidth + StripWidth, DigitHeight);
}

TClass TMMLEDSpin::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMLEDSpin, TGraphicControl>("TMMLEDSpin")
            .Property("MinValue", &TMMLEDSpin::MinValue, &TMMLEDSpin::SetMinValue)
            .Property("MaxValue", &TMMLEDSpin::MaxValue, &TMMLEDSpin::SetMaxValue)
            .Property("Value", &TMMLEDSpin::Value, &TMMLEDSpin::SetValue)
            .Property("Increment", &TMMLEDSpin::Increment, &TMMLEDSpin::SetIncrement)
            .Property("Digits", &TMMLEDSpin::Digits, &TMMLEDSpin::SetDigits)
            .Property("ActiveColor", &TMMLEDSpin::ActiveColor, &TMMLEDSpin::SetActiveColor,
                      "TColor")
            .Property("InactiveColor", &TMMLEDSpin::InactiveColor, &TMMLEDSpin::SetInactiveColor,
                      "TColor")
            .Property("OnChange", &TMMLEDSpin::OnChange)
            .Build();
    return &info;
}

bool TMMLEDSpin::loading() const
{
    const auto loadingState = TComponentStateItem::csLoading;
    return ComponentState().Contains(loadingState) ||
           (Owner() != nullptr && Owner()->ComponentState().Contains(loadingState));
}

int TMMLEDSpin::clamped(int NewValue) const
{
    // A range given upside down holds only its lower end.
    return std::max(minValue_, std::min(NewValue, std::max(minValue_, maxValue_)));
}

void TMMLEDSpin::SetValue(int NewValue)
{
    // While the definition is read the range may not be complete yet: Loaded clamps.
    if (!loading())
        NewValue = clamped(NewValue);
    if (NewValue == value_)
        return;
    value_ = NewValue;
    Invalidate();
    if (!loading() && OnChange)
        OnChange(this);
}

void TMMLEDSpin::SetMinValue(int NewValue)
{
    minValue_ = NewValue;
    SetValue(value_);
}

void TMMLEDSpin::SetMaxValue(int NewValue)
{
    maxValue_ = NewValue;
    SetValue(value_);
}

void TMMLEDSpin::SetDigits(int NewValue)
{
    digits_ = std::clamp(NewValue, 1, 10);
    Invalidate();
}

void TMMLEDSpin::SetActiveColor(TColor NewValue)
{
    activeColor_ = NewValue;
    Invalidate();
}

void TMMLEDSpin::SetInactiveColor(TColor NewValue)
{
    inactiveColor_ = NewValue;
    Invalidate();
}

void TMMLEDSpin::Loaded()
{
    TGraphicControl::Loaded();
    // The stored value is what the window starts with: bringing it into range fires nothing.
    value_ = clamped(value_);
}

void TMMLEDSpin::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != TMouseButton::mbLeft || X < Width() - StripWidth)
        return;
    // Stepped in 64 bits and clamped, so a step past the int range stops at the range's end.
    const long long step = Y < Height() / 2 ? increment_ : -static_cast<long long>(increment_);
    const long long next = std::clamp<long long>(value_ + step, INT_MIN, INT_MAX);
    SetValue(static_cast<int>(next));
}

unsigned TMMLEDSpin::SegmentsOfCell(int Index) const
{
    // Digits from the right; cells left of the number's first digit stay blank.
    const bool negative = value_ < 0;
    long magnitude = std::labs(static_cast<long>(value_));
    const int fromRight = digits_ - 1 - Index;
    for (int i = 0; i < fromRight; ++i)
        magnitude /= 10;
    int length = 1;
    for (long rest = std::labs(static_cast<long>(value_)) / 10; rest > 0; rest /= 10)
        ++length;
    if (fromRight < length)
        return digitSegments[static_cast<std::size_t>(magnitude % 10)];
    if (negative && fromRight == length)
        return minusSegments;
    return 0;
}

TRect TMMLEDSpin::SegmentRect(int Segment)
{
    return segmentRects[static_cast<std::size_t>(Segment)];
}

void TMMLEDSpin::Paint()
{
    TCanvas *canvas = Canvas();
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(ClientRect());
    for (int cell = 0; cell < digits_; ++cell) {
        const unsigned lit = SegmentsOfCell(cell);
        const int left = cell * DigitWidth;
        for (int segment = 0; segment < 7; ++segment) {
            TRect rect = SegmentRect(segment);
            rect.left += left;
            rect.right += left;
            canvas->Brush()->SetColor((lit >> segment) & 1U ? activeColor_ : inactiveColor_);
            canvas->FillRect(rect);
        }
    }
    // The step strip: an up and a down half, told apart by a line.
    const int strip = Width() - StripWidth;
    canvas->Brush()->SetColor(inactiveColor_);
    canvas->FillRect(Rect(strip + 1, 0, Width(), Height() / 2 - 1));
    canvas->FillRect(Rect(strip + 1, Height() / 2 + 1, Width(), Height()));
}
