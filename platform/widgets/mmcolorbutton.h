#pragma once

// A button showing a colour; a press opens a list of standard colours whose last entry,
// "&Other...", opens the desktop's colour dialog.

#include "platform/classlib/controls.h"

#include <string>
#include <vector>

class TMMColorButton : public TGraphicControl
{
public:
    explicit TMMColorButton(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // A change of Value fires OnChange once, except while the owner is loading.
    TColor Value() const { return value_; }
    void SetValue(TColor NewValue);

    TNotifyEvent OnChange;

    // The entries of the colour list: the standard colours' names, then the custom entry.
    static std::vector<std::string> MenuCaptions();
    static constexpr const char *OtherCaption = "&Other...";

    void Click() override;

protected:
    void Paint() override;

private:
    bool loading() const;

    TColor value_ = clBlack;
};
