#pragma once

// The sound-driver dialog: the capture device of each channel pair and the sample rate. Its OK
// area restarts the main window's three inputs with the choice and stores it.

#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/stdctrls.h"
#include "platform/widgets/movablepanel.h"

class TfSound : public TForm
{
public:
    explicit TfSound(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TabfMovablePanel *pp_sound = nullptr;
    TImage *Image1 = nullptr;
    TLabel *Label9 = nullptr;
    TLabel *Lab_34 = nullptr;
    TLabel *Lab_56 = nullptr;
    TComboBox *cb_12 = nullptr;
    TComboBox *cb_34 = nullptr;
    TComboBox *cb_56 = nullptr;
    TRadioGroup *rg_sample = nullptr;
    TImage *Image2 = nullptr;

    // The three inputs' sample rate from rg_sample: 44100 Hz for item 0, 48000 Hz for item 1.
    void rg_sampleClick(TObject *Sender);
    // OK: the inputs restarted with the devices and rate chosen, the choice stored, "first" 1.
    void Image2Click(TObject *Sender);
};

extern TfSound *fSound;
