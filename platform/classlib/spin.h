#pragma once

// The numeric spin editor.

#include "platform/classlib/stdctrls.h"

class QSpinBox;

// An edit for a whole number with up and down buttons. With MinValue and MaxValue equal the
// value has no limits; else Value is clamped to them. A changed value fires OnChange.
class TSpinEdit : public TWidgetControl
{
public:
    explicit TSpinEdit(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    int Value() const { return value_; }
    void SetValue(int NewValue);
    int MinValue() const { return minValue_; }
    void SetMinValue(int NewValue);
    int MaxValue() const { return maxValue_; }
    void SetMaxValue(int NewValue);
    int Increment() const { return increment_; }
    void SetIncrement(int NewValue);

    TNotifyEvent OnChange;

protected:
    void Loaded() override;

private:
    int Checked(int NewValue) const;
    void ShowRange();

    QSpinBox *spin_;
    int value_ = 0;
    int minValue_ = 0;
    int maxValue_ = 0;
    int increment_ = 1;
};
