/*
 * Builds the correlation window from its definition, keeps its ten bar images in pair order for
 * Bar(N), and stores the window's place between runs. StaticClass names the components and
 * handlers that the definition binds to. The shared key map handles the window's keys.
 */
#include "meter/uCorre.h"

#include "meter/KeyMap.h"
#include "meter/Settings.h"

TfCorre *fCorre = nullptr;

TfCorre::TfCorre(TComponent *AOwner) : TForm(AOwner)
{
    ReadDefinition();
    // The array copies the pointers as they stand at this point, so it must follow ReadDefinition;
    // taken earlier it would hold ten nulls. Image11, the background, is left out.
    bars_ = {Image1, Image2, Image3, Image4, Image5, Image6, Image7, Image8, Image9, Image10};
}

TClass TfCorre::StaticClass()
{
    using F = TfCorre;
    static const TClassInfo info = TClassBuilder<F, TForm>("TfCorre")
                                       .Field("Image1", &F::Image1)
                                       .Field("Image2", &F::Image2)
                                       .Field("Image3", &F::Image3)
                                       .Field("Image4", &F::Image4)
                                       .Field("Image5", &F::Image5)
                                       .Field("Image6", &F::Image6)
                                       .Field("Image7", &F::Image7)
                                       .Field("Image8", &F::Image8)
                                       .Field("Image9", &F::Image9)
                                       .Field("Image10", &F::Image10)
                                       .Field("Image11", &F::Image11)
                                       .Method("FormCreate", &F::FormCreate)
                                       .Method("FormShow", &F::FormShow)
                                       .Method("FormClose", &F::FormClose)
                                       .Method("FormKeyDown", &F::FormKeyDown)
                                       .Build();
    return &info;
}

void TfCorre::FormCreate(TObject *)
{
    SetDoubleBuffered(true);
}

void TfCorre::FormShow(TObject *)
{
    // The current place is the default, so with no stored value the definition's place stays.
    // These keys must match the ones FormClose writes.
    SetLeft(ReadSetting("Corre Left", Left()));
    SetTop(ReadSetting("Corre Top", Top()));
}

void TfCorre::FormClose(TObject *, TCloseAction &)
{
    WriteSetting("Corre Left", Left());
    WriteSetting("Corre Top", Top());
}

void TfCorre::FormKeyDown(TObject *, WORD &Key, TShiftState)
{
    CommonKeyDown(Key);
}
