#pragma once

// The skin: one dark broadcast look for every window and standard control of the process while
// it is active. Controls whose Tag is DisableTag keep their own look; graphic controls (labels,
// pictures, the widget pack's lights and digits) always do.

#include "platform/classlib/classes.h"
#include "platform/classlib/look.h"

#include <cstdint>

class TSkinData : public TComponent, public TControlLook
{
public:
    // The look's colours: windows, panels, the faces of standard controls and their text.
    static constexpr TColor WindowColor = 0x00181818;
    static constexpr TColor PanelColor = 0x00262626;
    static constexpr TColor ControlColor = 0x00383838;
    static constexpr TColor ControlTextColor = 0x00E0E0E0;

    explicit TSkinData(TComponent *AOwner);
    ~TSkinData() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // An active skin is the process's look from the end of its window's loading on.
    bool Active() const { return active_; }
    void SetActive(bool Value);
    std::intptr_t DisableTag() const { return disableTag_; }
    void SetDisableTag(std::intptr_t Value);

    TColor FaceColor(const TControl &Control, TColor Own) const override;
    TColor TextColor(const TControl &Control, TColor Own) const override;

protected:
    void Loaded() override;

private:
    void apply();

    bool active_ = false;
    std::intptr_t disableTag_ = 99;
};
