#pragma once

// The correlation settings: the ball's smoothing, the correlation's averaging length, the bars'
// style and their hold markers. Every choice acts at once.

#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/stdctrls.h"

class TfSet_corre : public TForm
{
public:
    explicit TfSet_corre(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // The background that labels the groups and the close area.
    TImage *Image1 = nullptr;
    TRadioGroup *rg_ball = nullptr;
    TRadioGroup *rg_correlation = nullptr;
    TRadioGroup *rg_corre = nullptr;
    // Read by every drawing of a bar; no handler.
    TCheckBox *peak_hold = nullptr;
    TImage *Image2 = nullptr;

    void rg_ballClick(TObject *Sender);
    void rg_correlationClick(TObject *Sender);
    void rg_correClick(TObject *Sender);
    void Image2Click(TObject *Sender);
};

extern TfSet_corre *fSet_corre;
