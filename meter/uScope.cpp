#include "meter/uScope.h"

#include "engine/MMUtils.h"
#include "platform/win/advapi32/winreg.h"

namespace {

// TODO(frame): the settings key of the main unit
constexpr const char *settingsKey = "Velmor-Products\\Tarvolin 2016";

} // namespace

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
    SetLeft(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "Scope Left", Left()).AsInteger());
    SetTop(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "Scope Top", Top()).AsInteger());
}

void TfScope::FormClose(TObject *, TCloseAction &)
{
    WriteRegValue(HKEY_CURRENT_USER, settingsKey, "Scope Left", Left());
    WriteRegValue(HKEY_CURRENT_USER, settingsKey, "Scope Top", Top());
}
