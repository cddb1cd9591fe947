/*
 * Restores the scope window's position from the stored settings when it shows and stores it again
 * when it closes. StaticClass registers the two images and both handlers under the names that
 * ReadDefinition binds.
 */
#include "meter/uScope.h"

#include "meter/Settings.h"

TfScope *fScope = nullptr;

TfScope::TfScope(TComponent *AOwner) : TForm(AOwner)
{
    ReadDefinition();
}

TClass TfScope::StaticClass()
{
    using F = TfScope;
    static const TClassInfo info = TClassBuilder<F, TForm>("TfScope")
                                       .Field("ima3", &F::ima3)
                                       .Field("i_ball", &F::i_ball)
                                       .Method("FormShow", &F::FormShow)
                                       .Method("FormClose", &F::FormClose)
                                       .Build();
    return &info;
}

void TfScope::FormShow(TObject *)
{
    // The current position is the default, so with nothing stored the window keeps the place its
    // definition gave.
    SetLeft(ReadSetting("Scope Left", Left()));
    SetTop(ReadSetting("Scope Top", Top()));
}

void TfScope::FormClose(TObject *, TCloseAction &)
{
    WriteSetting("Scope Left", Left());
    WriteSetting("Scope Top", Top());
}
