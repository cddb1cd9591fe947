/*
 * Puts a process-wide look in place. While Active, a TSkinData installs itself with SetActiveLook
 * and then answers face and text colours for each control. Which colour it gives depends on the
 * kind partOf finds. Turning it on is held back during loading and done in Loaded, and the
 * destructor removes the look if this skin still holds it.
 */
#include "platform/widgets/skindata.h"

#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/stdctrls.h"

namespace {

enum class Part
{
    own,
    window,
    panel,
    control
};

// What the skin paints a control as; Tag and kind decide.
Part partOf(const TControl &Control, std::intptr_t disableTag)
{
    // The tag test runs first, so a control whose Tag equals DisableTag (99 by default) keeps its
    // own colours, whatever its kind.
    if (Control.Tag() == disableTag)
        return Part::own;
    // The checks run in order and the first match decides the part.
    if (dynamic_cast<const TForm *>(&Control))
        return Part::window;
    if (dynamic_cast<const TPanel *>(&Control))
        return Part::panel;
    if (dynamic_cast<const TWidgetControl *>(&Control) ||
        dynamic_cast<const TRadioGroup *>(&Control))
        return Part::control;
    // A control that matches none of these kinds keeps its own colours.
    return Part::own;
}

} // namespace

TSkinData::TSkinData(TComponent *AOwner) : TComponent(AOwner) {}

TSkinData::~TSkinData()
{
    // This keeps the process from holding a look that points to a destroyed skin.
    if (ActiveLook() == this)
        SetActiveLook(nullptr);
}

TClass TSkinData::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TSkinData, TComponent>("TSkinData")
            .Property("Active", &TSkinData::Active, &TSkinData::SetActive)
            .Property("DisableTag", &TSkinData::DisableTag, &TSkinData::SetDisableTag)
            .Build();
    return &info;
}

void TSkinData::SetActive(bool Value)
{
    // Setting the same value again does nothing, so apply does not run again.
    if (Value == active_)
        return;
    active_ = Value;
    apply();
}

void TSkinData::SetDisableTag(std::intptr_t Value)
{
    if (Value == disableTag_)
        return;
    disableTag_ = Value;
    // The current look is set again only when this skin is that look; any other skin just stores
    // the tag.
    if (ActiveLook() == this)
        SetActiveLook(this);
}

void TSkinData::Loaded()
{
    TComponent::Loaded();
    // An Active value read from the definition was held back by apply during loading; it takes
    // effect here.
    apply();
}

void TSkinData::apply()
{
    // The window's other controls exist only once its definition is read.
    if (Loading())
        return;
    // Turning the skin off clears the look only when this skin holds it, so it never removes
    // another skin's look.
    if (active_)
        SetActiveLook(this);
    else if (ActiveLook() == this)
        SetActiveLook(nullptr);
}

TColor TSkinData::FaceColor(const TControl &Control, TColor Own) const
{
    switch (partOf(Control, disableTag_)) {
    case Part::window:
        return WindowColor;
    case Part::panel:
        return PanelColor;
    case Part::control:
        return ControlColor;
    // Part::own, from the tag or from an unmatched kind, gives back the control's own colour.
    default:
        return Own;
    }
}

TColor TSkinData::TextColor(const TControl &Control, TColor Own) const
{
    const Part part = partOf(Control, disableTag_);
    // Windows keep their own text colour; only panels and standard controls get the light text.
    return part == Part::panel || part == Part::control ? ControlTextColor : Own;
}
