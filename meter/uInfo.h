#pragma once

// The splash, on the screen while the meter's windows load; later the program information window
// that the menu shows again.

#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"

class TFrmInfo : public TForm
{
public:
    explicit TFrmInfo(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    void Image1Click(TObject *Sender);

    TImage *Image1 = nullptr;
};

extern TFrmInfo *FrmInfo;
