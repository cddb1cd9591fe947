/*
 * Keeps the value and both limits in its own fields and mirrors them into a QSpinBox face. User
 * changes from the spin box come back through CallHandler into SetValue, the same path code uses.
 * ShowRange rewrites the spin box's range and value with its signals blocked, so the mirror never
 * reports itself back as a user change. While the definition is read the limits are not applied;
 * Loaded clamps the value once they are all known.
 */
#include "platform/classlib/spin.h"

#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <limits>

TSpinEdit::TSpinEdit(TComponent *AOwner) : TWidgetControl(AOwner), spin_(new QSpinBox)
{
    SetFace(spin_);
    SetBounds(0, 0, 121, 22);
    ShowRange();
    // spin_ is the context object, so the connection ends when the spin box is destroyed.
    QObject::connect(spin_, &QSpinBox::valueChanged, spin_,
                     [this](int value) { CallHandler([this, value] { SetValue(value); }); });
}

TClass TSpinEdit::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TSpinEdit, TWidgetControl>("TSpinEdit")
            .Property("Value", &TSpinEdit::Value, &TSpinEdit::SetValue)
            .Property("MinValue", &TSpinEdit::MinValue, &TSpinEdit::SetMinValue)
            .Property("MaxValue", &TSpinEdit::MaxValue, &TSpinEdit::SetMaxValue)
            .Property("Increment", &TSpinEdit::Increment, &TSpinEdit::SetIncrement)
            .Property("OnChange", &TSpinEdit::OnChange)
            .Build();
    return &info;
}

int TSpinEdit::Checked(int NewValue) const
{
    // During loading the value is kept as given, since MinValue and MaxValue may be read after
    // Value.
    if (minValue_ == maxValue_ || Loading())
        return NewValue;
    // min and max make reversed limits work: MinValue 10 and MaxValue 1 clamp 15 to 10.
    return std::clamp(NewValue, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
}

void TSpinEdit::ShowRange()
{
    const QSignalBlocker quiet(spin_);
    if (minValue_ == maxValue_)
        spin_->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    else
        spin_->setRange(std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
    spin_->setValue(value_);
}

void TSpinEdit::SetValue(int NewValue)
{
    NewValue = Checked(NewValue);
    if (NewValue == value_) {
        // Written back even when unchanged, so the spin box again shows value_ when the number it
        // reported was clamped back to it.
        ShowRange();
        return;
    }
    value_ = NewValue;
    ShowRange();
    // Fires only for a real change, never while loading.
    if (OnChange && !Loading())
        OnChange(this);
}

void TSpinEdit::SetMinValue(int NewValue)
{
    minValue_ = NewValue;
    ShowRange();
}

void TSpinEdit::SetMaxValue(int NewValue)
{
    maxValue_ = NewValue;
    ShowRange();
}

void TSpinEdit::SetIncrement(int NewValue)
{
    increment_ = NewValue;
    // Passed to the spin box as given, with no check of its sign or size.
    spin_->setSingleStep(NewValue);
}

void TSpinEdit::Loaded()
{
    TWidgetControl::Loaded();
    // The limits read after the value apply now, quietly.
    value_ = Checked(value_);
    ShowRange();
}
