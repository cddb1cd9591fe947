// The main window's analysis of every refresh step: the ten pair correlations with their bars,
// the RMS bars and the surround-scope ball.

#include "meter/uMain.h"

#include "meter/CorrelationBar.h"
#include "meter/InstanceGuard.h"
#include "meter/RmsLevel.h"
#include "meter/uCorre.h"
#include "meter/uLevel.h"
#include "meter/uScope.h"
#include "meter/uSet_corre.h"
#include "platform/classlib/application.h"

#include <optional>
#include <utility>

namespace {

// An exception of one analysis step is shown as the class library shows any, and the refresh
// loop goes on with the next step once the report is dismissed. While the report is on the
// screen the loop stands still under it (the report's own loop runs no refresh step); should a
// failure come meanwhile, it is not reported on top of it.
bool reporting = false;

template <class Step> void guarded(TForm1 *Sender, Step step)
{
    try {
        step();
    } catch (...) {
        if (reporting)
            return;
        reporting = true;
        try {
            Application->HandleException(Sender);
        } catch (...) {
            reporting = false;
            throw;
        }
        reporting = false;
    }
}

// Holds back a picture's change notices. A bar painted over its own last drawing shows the
// columns that changed itself; the image would show all of itself again at every step of the
// paint, which costs a copy of the whole bar to the screen at the next frame.
class PictureNoticesHeld
{
public:
    explicit PictureNoticesHeld(TPicture *Picture)
        : picture_(Picture), notice_(std::exchange(Picture->OnChange, nullptr))
    {
    }
    ~PictureNoticesHeld() { picture_->OnChange = std::move(notice_); }
    PictureNoticesHeld(const PictureNoticesHeld &) = delete;
    PictureNoticesHeld &operator=(const PictureNoticesHeld &) = delete;

private:
    TPicture *picture_;
    TNotifyEvent notice_;
};

// Whether the image shows its picture pixel for pixel at its own place: not stretched, not
// centred, and not transparent (whose key colour, read from one pixel, shows all over).
bool showsPictureAsItIs(const TImage &Image)
{
    return !Image.Stretch() && !Image.Center() && !Image.Transparent();
}

} // namespace

// Trigger handlers

void TForm1::MMConnector1Trigger(TObject *)
{
    // A meter that started without its lock takes it on the steps it runs anyway.
    RetryInstanceGuard();
    guarded(this, [this] { ComputeCorrelationLR(); });
    guarded(this, [this] { ComputeCorrelationLLs(); });
    guarded(this, [this] { ComputeCorrelationRRs(); });
    guarded(this, [this] { ComputeBallPosition(); });
    guarded(this, [this] { UpdateRmsBar(fLevel->Level1, fLevel->MMLevel1); });
    guarded(this, [this] { UpdateRmsBar(fLevel->Level2, fLevel->MMLevel2); });
}

void TForm1::mmConnector2Trigger(TObject *)
{
    guarded(this, [this] { ComputeCorrelationRLs(); });
    guarded(this, [this] { ComputeCorrelationLRs(); });
    guarded(this, [this] { ComputeCorrelationCL(); });
    guarded(this, [this] { ComputeCorrelationCR(); });
    guarded(this, [this] { UpdateRmsBar(fLevel->Level3, fLevel->MMLevel3); });
    guarded(this, [this] { UpdateRmsBar(fLevel->Level4, fLevel->MMLevel4); });
}

void TForm1::MMConnector3Trigger(TObject *)
{
    guarded(this, [this] { ComputeCorrelationLsRs(); });
    guarded(this, [this] { ComputeCorrelationCLs(); });
    guarded(this, [this] { ComputeCorrelationCRs(); });
    guarded(this, [this] { UpdateRmsBar(fLevel->Level5, fLevel->MMLevel5); });
    guarded(this, [this] { UpdateRmsBar(fLevel->Level6, fLevel->MMLevel6); });
}

// RMS bars

void TForm1::UpdateRmsBar(TMMLevel *Rms, TMMLevel *Peak)
{
    Rms->SetLevelValue(rmsLevel(Peak->PeakHistory, Peak->LastValue, RmsLength));
}

// Surround ball

void TForm1::ComputeBallPosition()
{
    if (const std::optional<BallSmoothing> choice =
            ballSmoothingOf(fSet_corre->rg_ball->ItemIndex())) {
        BallAverage = choice->BallAverage;
        BallCenterX = choice->BallCenterX;
        BallCenterY = choice->BallCenterY;
    }
    const BallLevels levels{fLevel->MMLevel1->LastValue, fLevel->MMLevel2->LastValue,
                            fLevel->MMLevel3->LastValue, fLevel->MMLevel4->LastValue,
                            fLevel->MMLevel5->LastValue};
    const std::optional<BallPoint> position = ballPosition(levels, BallCenterX, BallCenterY);
    if (!position)
        return;
    Analysis.BallX = position->X;
    Analysis.BallY = position->Y;
    if (!Analysis.Ball.Filled)
        fillBallRings(Analysis.Ball, {BallCenterX, BallCenterY});
    MoveBall();
}

void TForm1::MoveBall()
{
    const BallPoint offset = pushBall(Analysis.Ball, BallAverage, {Analysis.BallX, Analysis.BallY});
    fScope->i_ball->SetLeft(offset.X + fScope->ima3->Left());
    fScope->i_ball->SetTop(offset.Y + fScope->ima3->Top());
}

// Correlations

namespace {

// The five traces the pairs read, each followed by every pair that reads it: a record not
// written since costs a look at its stamp.
enum Trace : std::size_t
{
    TraceL,
    TraceR,
    TraceC,
    TraceLS,
    TraceRS
};

const TraceStatistics &followed(TForm1 &Form, Trace Index, const TMMOscope *Scope)
{
    TraceStatistics &statistics = Form.Analysis.Traces[Index];
    followTrace(statistics, Scope->PointValues);
    return statistics;
}

void computeCorrelation(TForm1 &Form, int Bar, const TMMOscope *X, Trace XIndex, const TMMOscope *Y,
                        Trace YIndex)
{
    const TraceStatistics &x = followed(Form, XIndex, X);
    const TraceStatistics &y = followed(Form, YIndex, Y);
    CorrelationPair &pair = Form.Analysis.Correlations[Bar - 1];
    const long double r = pairCoefficient(pair, x, y);
    const CorrelationShows shows =
        averageCorrelation(pair, r, Form.CorrelationFill, Form.CorrelationAverage);
    for (int i = 0; i < shows.Count; ++i)
        Form.ShowCorrelation(Bar, shows.Values[i]);
}

} // namespace

void TForm1::ComputeCorrelationLR()
{
    computeCorrelation(*this, 1, os_L, TraceL, Os_R, TraceR);
}
void TForm1::ComputeCorrelationLsRs()
{
    computeCorrelation(*this, 2, os_S_L, TraceLS, Os_S_R, TraceRS);
}
void TForm1::ComputeCorrelationLLs()
{
    computeCorrelation(*this, 3, os_L, TraceL, os_S_L, TraceLS);
}
void TForm1::ComputeCorrelationRRs()
{
    computeCorrelation(*this, 4, Os_R, TraceR, Os_S_R, TraceRS);
}
void TForm1::ComputeCorrelationCL()
{
    computeCorrelation(*this, 5, os_L, TraceL, Os_C, TraceC);
}
void TForm1::ComputeCorrelationCR()
{
    computeCorrelation(*this, 6, Os_R, TraceR, Os_C, TraceC);
}
void TForm1::ComputeCorrelationCLs()
{
    computeCorrelation(*this, 7, Os_C, TraceC, os_S_L, TraceLS);
}
void TForm1::ComputeCorrelationCRs()
{
    computeCorrelation(*this, 8, Os_C, TraceC, Os_S_R, TraceRS);
}
void TForm1::ComputeCorrelationRLs()
{
    computeCorrelation(*this, 9, Os_R, TraceR, os_S_L, TraceLS);
}
void TForm1::ComputeCorrelationLRs()
{
    computeCorrelation(*this, 10, os_L, TraceL, Os_S_R, TraceRS);
}

// Correlation bars

namespace {

// Paints the drawing over what the bar's picture shows (drawn), and has it shown. Kept out of
// line: most steps leave the bar as it is, and should not pay for setting up its work.
[[gnu::noinline]] void paintOver(TImage *Image, CorrelationBarDrawing &drawn,
                                 CorrelationBarDrawing drawing)
{
    // Painted over its own last drawing, the picture changes only where a shape changed.
    const bool inPlace = drawing.Picture && drawn.Picture == drawing.Picture &&
                         drawn.Width == drawing.Width && drawn.Height == drawing.Height &&
                         drawn.Look == drawing.Look && showsPictureAsItIs(*Image);
    // Until the new picture is whole, the next drawing may not build on what it shows.
    const CorrelationBarDrawing previous = std::exchange(drawn, CorrelationBarDrawing{});
    TCanvas *canvas = Image->Canvas();
    {
        std::optional<PictureNoticesHeld> held;
        if (inPlace)
            held.emplace(Image->Picture());
        paintCorrelationBar(canvas, Image->Width(), Image->Height(), drawing.MaxHold,
                            drawing.MinHold, drawing.Position, drawing.Look);
    }
    drawing.Picture = Image->Picture()->Graphic();
    drawn = drawing;
    // The window shows the image's new picture at its next paint: the columns that changed, or
    // all of it when there is no drawing of the same picture and look to build on.
    if (!inPlace) {
        Image->Invalidate();
        return;
    }
    if (!Image->Parent() || !Image->Visible())
        return;
    for (const CorrelationBarColumns &columns :
         correlationBarChangedColumns(previous, drawing, Image->Width()))
        Image->Parent()->InvalidateRect(Rect(Image->Left() + columns.Left, Image->Top(),
                                             Image->Left() + columns.Right,
                                             Image->Top() + Image->Height()));
}

// Paints a bar unless its picture shows the same drawing already; Drawn is what it shows.
void drawCorrelationBar(const TForm1 &Form, TImage *Image, CorrelationBarDrawing &drawn,
                        std::int32_t MaxHold, std::int32_t MinHold, std::int32_t Position)
{
    const CorrelationBarLook look{fSet_corre->peak_hold->Checked(),
                                  fSet_corre->rg_corre->ItemIndex(), Form.CorrelationPositiveColor,
                                  Form.CorrelationZeroColor, Form.CorrelationNegativeColor};
    const TGraphic *picture = Image->Picture()->Graphic();
    // The same drawing (member by member, the most changing first): nothing to do.
    if (picture && drawn.Position == Position && drawn.MaxHold == MaxHold &&
        drawn.MinHold == MinHold && drawn.Picture == picture && drawn.Width == Image->Width() &&
        drawn.Height == Image->Height() && drawn.Look == look)
        return;
    paintOver(Image, drawn,
              {picture, Image->Width(), Image->Height(), MaxHold, MinHold, Position, look});
}

} // namespace

void TForm1::ShowCorrelation(int Bar, std::int32_t v)
{
    const std::int32_t x = correlationBarPosition(v);
    std::int32_t &maxHold = CorrelationMaxHold[Bar - 1];
    std::int32_t &minHold = CorrelationMinHold[Bar - 1];
    if (x > maxHold)
        maxHold = x;
    if (x < minHold)
        minHold = x;
    TImage *image = fCorre->Bar(Bar);
    drawCorrelationBar(*this, image, DrawnCorrelationBar(Bar, image), maxHold, minHold, x);
}

CorrelationBarDrawing &TForm1::DrawnCorrelationBar(const TImage *Image)
{
    return DrawnCorrelationBars[Image];
}

CorrelationBarDrawing &TForm1::DrawnCorrelationBar(int Bar, const TImage *Image)
{
    auto &[image, drawn] = DrawnCorrelationBarOf.at(static_cast<std::size_t>(Bar - 1));
    if (image != Image || !drawn) {
        image = Image;
        drawn = &DrawnCorrelationBar(Image);
    }
    return *drawn;
}

void TForm1::ShowCorrelation1(std::int32_t v)
{
    ShowCorrelation(1, v);
}
void TForm1::ShowCorrelation2(std::int32_t v)
{
    ShowCorrelation(2, v);
}
void TForm1::ShowCorrelation3(std::int32_t v)
{
    ShowCorrelation(3, v);
}
void TForm1::ShowCorrelation4(std::int32_t v)
{
    ShowCorrelation(4, v);
}
void TForm1::ShowCorrelation5(std::int32_t v)
{
    ShowCorrelation(5, v);
}
void TForm1::ShowCorrelation6(std::int32_t v)
{
    ShowCorrelation(6, v);
}
void TForm1::ShowCorrelation7(std::int32_t v)
{
    ShowCorrelation(7, v);
}
void TForm1::ShowCorrelation8(std::int32_t v)
{
    ShowCorrelation(8, v);
}
void TForm1::ShowCorrelation9(std::int32_t v)
{
    ShowCorrelation(9, v);
}
void TForm1::ShowCorrelation10(std::int32_t v)
{
    ShowCorrelation(10, v);
}

void TForm1::DrawCorrelationBar(TImage *Image, std::int32_t MaxHold, std::int32_t MinHold,
                                std::int32_t Position)
{
    drawCorrelationBar(*this, Image, DrawnCorrelationBar(Image), MaxHold, MinHold, Position);
}
