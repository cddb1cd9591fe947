#pragma once

// The surround scope: the speaker layout with the ball that the front pair's analysis moves.

#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"

class TfScope : public TForm
{
public:
    explicit TfScope(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TImage *ima3 = nullptr;
    TImage *i_ball = nullptr;

    // Places the window where it was last closed.
    void FormShow(TObject *Sender);
    // Keeps the window's place for the next start.
    void FormClose(TObject *Sender, TCloseAction &Action);
};

extern TfScope *fScope;
