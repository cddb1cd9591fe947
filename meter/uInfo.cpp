/*
 * Registers the splash window's one image and its click handler by name for the definition;
 * clicking the image closes the window.
 */
#include "meter/uInfo.h"

TFrmInfo *FrmInfo = nullptr;

TClass TFrmInfo::StaticClass()
{
    using F = TFrmInfo;
    static const TClassInfo info = TClassBuilder<F, TForm>("TFrmInfo")
                                       .Field("Image1", &F::Image1)
                                       .Method("Image1Click", &F::Image1Click)
                                       .Build();
    return &info;
}

void TFrmInfo::Image1Click(TObject *)
{
    Close();
}
