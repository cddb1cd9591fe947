/*
 * Carries the correlation dialog's choices over to the main window. The ball choice copies an
 * average and a centre from ballSmoothingOf, and the averaging choice picks one of three lengths.
 * The style choice redraws the ten correlation bars.
 */
#include "meter/uSet_corre.h"

#include "meter/SurroundBall.h"
#include "meter/uMain.h"

TfSet_corre *fSet_corre = nullptr;

TfSet_corre::TfSet_corre(TComponent *AOwner) : TForm(AOwner)
{
    ReadDefinition();
}

TClass TfSet_corre::StaticClass()
{
    using F = TfSet_corre;
    static const TClassInfo info = TClassBuilder<F, TForm>("TfSet_corre")
                                       .Field("Image1", &F::Image1)
                                       .Field("rg_ball", &F::rg_ball)
                                       .Field("rg_correlation", &F::rg_correlation)
                                       .Field("rg_corre", &F::rg_corre)
                                       .Field("peak_hold", &F::peak_hold)
                                       .Field("Image2", &F::Image2)
                                       .Method("rg_ballClick", &F::rg_ballClick)
                                       .Method("rg_correlationClick", &F::rg_correlationClick)
                                       .Method("rg_correClick", &F::rg_correClick)
                                       .Method("Image2Click", &F::Image2Click)
                                       .Build();
    return &info;
}

void TfSet_corre::rg_ballClick(TObject *)
{
    // ballSmoothingOf yields nothing for an index without an entry, and the main window then keeps
    // its ball values.
    if (const auto choice = ballSmoothingOf(rg_ball->ItemIndex())) {
        Form1->BallAverage = choice->BallAverage;
        Form1->BallCenterX = choice->BallCenterX;
        Form1->BallCenterY = choice->BallCenterY;
    }
}

void TfSet_corre::rg_correlationClick(TObject *)
{
    // Items 0 to 2 give 17, 60 and 98. Any other index keeps the current length, but
    // CorrelationFill is still set to 1.
    static constexpr std::int32_t lengths[] = {17, 60, 98};
    const int item = rg_correlation->ItemIndex();
    if (item >= 0 && item < 3)
        Form1->CorrelationAverage = lengths[item];
    Form1->CorrelationFill = 1;
}

void TfSet_corre::rg_correClick(TObject *)
{
    // Bars 1 to 10 each go through ShowCorrelation with 0, so the chosen style shows at once.
    for (int bar = 1; bar <= 10; ++bar)
        Form1->ShowCorrelation(bar, 0);
}

void TfSet_corre::Image2Click(TObject *)
{
    Close();
}
