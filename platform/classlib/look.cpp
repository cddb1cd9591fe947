#include "platform/classlib/look.h"

#include "platform/classlib/controls.h"

#include <QApplication>
#include <QWidget>

namespace {

// Read and written on the main thread only, as every control is.
const TControlLook *activeLook = nullptr;

} // namespace

const TControlLook *ActiveLook()
{
    return activeLook;
}

void SetActiveLook(const TControlLook *Look)
{
    // Also for the same look: it may have changed what it leaves out.
    activeLook = Look;
    for (QWidget *widget : QApplication::allWidgets()) {
        TWinControl *control = TWinControl::ControlOfWidget(widget);
        // Each control once: through its own widget, not through the widgets inside it.
        if (control && control->Widget() == widget &&
            !control->ComponentState().Contains(TComponentStateItem::csDestroying))
            control->LookChanged();
    }
}

TColor ShownFaceColor(const TControl &Control, TColor Own)
{
    return activeLook ? activeLook->FaceColor(Control, Own) : Own;
}

TColor ShownTextColor(const TControl &Control, TColor Own)
{
    return activeLook ? activeLook->TextColor(Control, Own) : Own;
}
