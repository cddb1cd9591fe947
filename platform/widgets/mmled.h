#pragma once

// A round signal light: lit while the control is enabled.

#include "platform/classlib/controls.h"

class TMMLED : public TGraphicControl
{
public:
    explicit TMMLED(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // The light's colour when lit and when dark; Color is the body around it.
    TColor ActiveColor() const { return activeColor_; }
    void SetActiveColor(TColor Value);
    TColor InactiveColor() const { return inactiveColor_; }
    void SetInactiveColor(TColor Value);

    // The colour the light shows now.
    TColor LightColor() const { return Enabled() ? activeColor_ : inactiveColor_; }

protected:
    void Paint() override;

private:
    TColor activeColor_ = clRed;
    TColor inactiveColor_ = clMaroon;
};
