#pragma once

// The correlation window: ten bars, one per pair of the five main channels, drawn by the main
// window's correlation operations.

#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"

#include <array>

class TfCorre : public TForm
{
public:
    explicit TfCorre(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // The bar of pair N (1 to 10).
    TImage *Bar(int N) const { return bars_.at(N - 1); }

    TImage *Image1 = nullptr;
    TImage *Image2 = nullptr;
    TImage *Image3 = nullptr;
    TImage *Image4 = nullptr;
    TImage *Image5 = nullptr;
    TImage *Image6 = nullptr;
    TImage *Image7 = nullptr;
    TImage *Image8 = nullptr;
    TImage *Image9 = nullptr;
    TImage *Image10 = nullptr;
    // The background with the scales and the pairs' icons.
    TImage *Image11 = nullptr;

    void FormCreate(TObject *Sender);
    // Places the window where it was last closed.
    void FormShow(TObject *Sender);
    // Keeps the window's place for the next start.
    void FormClose(TObject *Sender, TCloseAction &Action);
    void FormKeyDown(TObject *Sender, WORD &Key, TShiftState Shift);

private:
    std::array<TImage *, 10> bars_{};
};

extern TfCorre *fCorre;
