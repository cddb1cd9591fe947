// One full repaint of a level-bar-sized DIB surface (12 x 565) to a shown window: the window's
// DC, BeginDraw, a fill, CopyToDC, EndDraw; at the 8 bits the meter uses and at 24 bits.

#include "controls/MMDIBCv.h"
#include "platform/classlib/forms.h"
#include "platform/win/user32/windowdc.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int barWidth = 12;
constexpr int barHeight = 565;

void RepaintBarToWindow(benchmark::State &state)
{
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    form.SetBounds(0, 0, 100, 600);
    form.Show();
    TMMDIBCanvas surface(nullptr);
    surface.SetBitsPerPixel(static_cast<int>(state.range(0)));
    surface.SetBounds(0, 0, barWidth, barHeight);
    const TColor colors[2] = {clLime, clRed};
    int frame = 0;
    for (auto _ : state) {
        HDC dc = GetDC(form.Handle());
        surface.BeginDraw();
        surface.SetDrawColor(colors[++frame & 1]);
        surface.FillAll();
        surface.CopyToDC(dc, Rect(10, 20, barWidth, barHeight), 0, 0);
        surface.EndDraw();
        ReleaseDC(form.Handle(), dc);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(state.range(0)) + " bits");
}
BENCHMARK(RepaintBarToWindow)->Arg(8)->Arg(24);

// The same repaint as a level bar makes it: a graphic control on the form painting through its
// parent's DC with PaintViaParentDC.
class Bar : public TMMDIBGraphicControl
{
public:
    using TMMDIBGraphicControl::TMMDIBGraphicControl;

    void Repaint(TColor color)
    {
        color_ = color;
        PaintViaParentDC(false, [this](bool) { Render(); });
    }

private:
    void Render()
    {
        DIBCanvas()->BeginDraw();
        DIBCanvas()->SetDrawColor(color_);
        DIBCanvas()->FillAll();
        DIBCanvas()->CopyToDC(Canvas()->Handle(), Rect(0, 0, barWidth, barHeight), 0, 0);
        DIBCanvas()->EndDraw();
    }

    TColor color_ = clLime;
};

void RepaintBarViaParentDC(benchmark::State &state)
{
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    form.SetBounds(0, 0, 100, 600);
    auto *bar = new Bar(&form);
    bar->SetBounds(10, 20, barWidth, barHeight);
    bar->SetParent(&form);
    form.Show();
    const TColor colors[2] = {clLime, clRed};
    int frame = 0;
    for (auto _ : state)
        bar->Repaint(colors[++frame & 1]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RepaintBarViaParentDC);

} // namespace

// The window needs a Qt application; headless unless the caller chose a platform.
int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
