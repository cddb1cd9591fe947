#pragma once

// A spin editor that shows its value in seven-segment LED digits, with a step strip at its
// right edge: a press in its upper half counts up, in its lower half down.

#include "platform/classlib/controls.h"

class TMMLEDSpin : public TGraphicControl
{
public:
    // One digit cell, and the step strip beside the digits.
    static constexpr int DigitWidth = 13;
    static constexpr int DigitHeight = 20;
    static constexpr int StripWidth = 11;

    explicit TMMLEDSpin(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // Value stays within MinValue..MaxValue; a change made while the owner is loading fires
    // nothing, any other change of Value fires OnChange once.
    int Value() const { return value_; }
    void SetValue(int NewValue);
    int MinValue() const { return minValue_; }
    void SetMinValue(int NewValue);
    int MaxValue() const { return maxValue_; }
    void SetMaxValue(int NewValue);
    int Increment() const { return increment_; }
    void SetIncrement(int NewValue) { increment_ = NewValue; }
    int Digits() const { return digits_; }
    void SetDigits(int NewValue);

    // Lit segments, dark segments (blank digit cells show only these) and the background.
    TColor ActiveColor() const { return activeColor_; }
    void SetActiveColor(TColor NewValue);
    TColor InactiveColor() const { return inactiveColor_; }
    void SetInactiveColor(TColor NewValue);

    TNotifyEvent OnChange;

    void Loaded() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

    // The lit segments of a digit cell, bit 0 = top, then clockwise, bit 6 = middle; 0 for a
    // blank cell. Index 0 is the leftmost cell.
    unsigned SegmentsOfCell(int Index) const;
    // The rectangles of the seven segments in a cell whose top-left corner is (0, 0).
    static TRect SegmentRect(int Segment);

protected:
    void Paint() override;

private:
    int clamped(int NewValue) const;
    bool loading() const;

    int value_ = 0;
    int minValue_ = 0;
    int maxValue_ = 100;
    int increment_ = 1;
    int digits_ = 3;
    TColor activeColor_ = clYellow;
    TColor inactiveColor_ = 0x003333;
};
