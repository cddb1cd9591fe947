#pragma once

// The look of the process's windows and standard controls. A skin that is active paints them
// in its own colours in place of theirs; a control the skin leaves out keeps its own look.

#include "platform/classlib/graphics.h"

class TControl;

class TControlLook
{
public:
    virtual ~TControlLook() = default;
    // The colour a control's face shows, given its own Color.
    virtual TColor FaceColor(const TControl &Control, TColor Own) const = 0;
    // The colour a control's text shows, given its font's colour.
    virtual TColor TextColor(const TControl &Control, TColor Own) const = 0;
};

// The look in force, or nullptr when controls show their own colours.
const TControlLook *ActiveLook();
// Puts Look in force (nullptr: none) and tells every windowed control of the process, so that
// each shows it at once.
void SetActiveLook(const TControlLook *Look);

// The colours a control shows under the look in force.
TColor ShownFaceColor(const TControl &Control, TColor Own);
TColor ShownTextColor(const TControl &Control, TColor Own);
