#include "meter/uMainScales.h"

#include "meter/uMain.h"

#include <array>
#include <string>

namespace scaleImages {

namespace {

// The painters' drawing state on one picture: W and H are the picture's size.
struct Painter
{
    TCanvas *canvas;
    int W;
    int H;
    TColor scaleColor;

    Painter(TImage *image, TColor color)
        : canvas(image->Canvas()), W(image->Width()), H(image->Height()), scaleColor(color)
    {
    }

    // Black all over, then red pen and brush for the red blocks of some standards.
    void start()
    {
        canvas->Brush()->SetStyle(TBrushStyle::bsSolid);
        canvas->Brush()->SetColor(clBlack);
        canvas->FillRect(Rect(0, 0, W, H));
        canvas->Pen()->SetWidth(1);
        canvas->Pen()->SetColor(clRed);
        canvas->Brush()->SetColor(clRed);
    }

    // The scale colour for ticks and labels; labels on an opaque black ground, so a later text
    // at the same place hides the earlier one.
    void scaleColours()
    {
        canvas->Pen()->SetColor(scaleColor);
        canvas->Brush()->SetColor(clBlack);
        canvas->Font()->SetColor(scaleColor);
    }

    void redBlock(int left, int top, int right, int bottom)
    {
        canvas->Rectangle(left, top, right, bottom);
    }

    void tick(int x1, int x2, int y)
    {
        canvas->MoveTo(x1, y);
        canvas->LineTo(x2, y);
    }

    void text(int x, int y, const std::string &s) { canvas->TextOut(x, y, s); }
};

// Both append rather than " " + text: GCC 12 at -O3 reports a false overlap (-Wrestrict) inside
// std::string when a temporary string is prepended to.
std::string padded(int label)
{
    std::string text = " ";
    text += std::to_string(label);
    text += ' ';
    return text;
}

std::string blankBefore(int label)
{
    std::string text = " ";
    text += std::to_string(label);
    return text;
}

// The K-System scales: a tick every H div 18 pixels, labels in 4 dB steps down to LastFour,
// then in 6 dB steps, every other one of those hidden by dashes.
struct KSystemScale
{
    int StartLabel;
    int LastFourStep; // the last i whose label steps by 4
    int FirstDashed;  // dashes at this i and every second one after it
    int FirstDrawn;   // i before it draw nothing
    const char *Dashes;
};

void drawKSystem(Painter &p, const KSystemScale &scale)
{
    const int step = p.H / 18;
    int y = 4;
    int label = scale.StartLabel;
    for (int i = 1; i <= 20; ++i) {
        y += step;
        if (i >= scale.FirstDrawn) {
            p.tick(0, p.W, y);
            p.text(i <= 8 ? 10 : 8, y - 7, padded(label));
            if (i >= scale.FirstDashed && (i - scale.FirstDashed) % 2 == 0)
                p.text(0, y - 7, scale.Dashes);
        }
        label -= i <= scale.LastFourStep ? 4 : 6;
    }
}

} // namespace

void DrawScaleK20(TImage *Image, TColor ScaleColor)
{
    Painter p(Image, ScaleColor);
    p.start();
    p.scaleColours();
    p.tick(0, p.W, 10);
    p.text(8, 5, " 20 ");
    drawKSystem(p, {16, 11, 13, 1, "    ----       "});
}

void DrawScaleK14(TImage *Image, TColor ScaleColor)
{
    Painter p(Image, ScaleColor);
    p.start();
    p.scaleColours();
    const int step = p.H / 18;
    p.tick(0, p.W, 10);
    p.text(8, 5, " 14 ");
    p.tick(0, p.W, 30);
    p.text(8, 2 * step - 39, " 12 ");
    drawKSystem(p, {12, 10, 12, 2, "    ----    "});
}

void DrawScaleK12(TImage *Image, TColor ScaleColor)
{
    Painter p(Image, ScaleColor);
    p.start();
    p.scaleColours();
    p.tick(0, p.W, 10);
    p.text(8, 5, " 12 ");
    drawKSystem(p, {8, 9, 11, 1, "    ----    "});
}

void DrawScaleEbu(TImage *Image, TColor ScaleColor)
{
    Painter p(Image, ScaleColor);
    p.start();
    p.scaleColours();
    const int top = p.H / 36;
    p.tick(3, p.W - 15, top);
    const int step = p.H / 17;
    int label = 12;
    for (int i = 2; i <= 16; i += 2) {
        const int y = top + i * step;
        p.tick(3, p.W - 10, y);
        if (label > 0)
            p.text(13, y - 7, "+ " + std::to_string(label));
        else if (label != -16)
            p.text(13, y - 7, blankBefore(label));
        label -= 4;
    }
    for (int j = 2; j <= 16; ++j)
        p.tick(3, p.W - 25, top + j * step);
}

void DrawScaleBbc(TImage *Image, TColor ScaleColor)
{
    Painter p(Image, ScaleColor);
    p.start();
    p.scaleColours();
    const int top = p.H / 36;
    p.tick(3, p.W - 15, top);
    p.text(20, top - 5, " 7");

    // Marks 7 to 5 lie wider apart than 5 to 1.
    int y = top;
    int step = p.H / 14;
    int label = 6;
    for (int i = 1; i <= 4; ++i) {
        y += step;
        if (i % 2 == 1) {
            p.tick(3, p.W - 25, y);
        } else {
            p.tick(3, p.W - 12, y);
            p.text(20, y - 5, blankBefore(label));
            --label;
        }
    }
    step = p.H / 15;
    label = 4;
    for (int i = 5; i <= 18; ++i) {
        y += step;
        if (i % 2 == 1) {
            p.tick(3, p.W - 25, y);
        } else {
            p.tick(3, p.W - 12, y);
            if (label > 0)
                p.text(20, y - 5, blankBefore(label));
            --label;
        }
    }
}

void DrawScaleNordic(TImage *Image, TColor ScaleColor)
{
    Painter p(Image, ScaleColor);
    p.start();
    p.redBlock(10, 10, p.W - 10, p.H / 8 - 5);
    p.scaleColours();
    p.tick(0, p.W, 10);

    int step = p.H / 18;
    int y = 4;
    for (int i = 1; i <= 6; ++i) {
        y += step;
        if (i % 2 == 1)
            p.tick(10, p.W - 10, y);
        else
            p.tick(0, p.W, y);
        if (i == 6)
            p.text(10, y - 5, " -6 ");
    }
    step = p.H / 19;
    int label = -12;
    for (int i = 7; i <= 18; ++i) {
        y += step;
        if (i % 2 == 1) {
            p.tick(10, p.W - 10, y);
        } else {
            p.tick(0, p.W, y);
            p.text(8, y - 7, blankBefore(label));
            label -= 6;
        }
    }
    p.text(9, 0, "+12");
    p.text(11, 2 * (p.H / 18) + 7, "+6");
    p.text(8, 4 * (p.H / 18) - 2, "Test");
}

void DrawScaleDin(TImage *Image, TColor ScaleColor)
{
    Painter p(Image, ScaleColor);
    p.start();
    p.redBlock(3, 10, p.W - 20, p.H / 6);
    p.scaleColours();

    const int H = p.H;
    const int shortEnd = p.W - 15;
    const int longEnd = p.W - 12;
    const int Q = H / 5;
    const int q34 = H / 34;

    p.tick(3, longEnd, 10);
    for (const int y : {H / 24, (H / 6) / 2 - 3, H / 9, H / 7})
        p.tick(3, shortEnd, y);
    p.tick(3, longEnd, H / 6);
    p.text(24, H / 6 - 5, " 0");
    p.tick(3, shortEnd, Q);
    for (int k = 1; k <= 3; ++k)
        p.tick(3, shortEnd, Q + k * q34);
    p.tick(3, longEnd, Q + 4 * q34);
    p.text(20, Q + 4 * q34 - 7, " -5");
    for (int k = 5; k <= 7; ++k)
        p.tick(3, shortEnd, Q + k * q34);

    // The mark between -5 and -10 is red.
    p.canvas->Pen()->SetColor(clRed);
    p.canvas->Font()->SetColor(clRed);
    p.tick(3, shortEnd, Q + 8 * q34 + 5);
    p.scaleColours();

    struct Mark
    {
        int y;
        const char *text;
    };
    const std::array<Mark, 7> marks{{
        {Q + 8 * (H / 28) - 4, " -10"},
        {Q + 9 * (H / 25), " -15"},
        {Q + 11 * (H / 25), " -20"},
        {Q + 13 * (H / 25), " -25"},
        {Q + 15 * (H / 25), " -30"},
        {H / 6 + 15 * (H / 20) - 15, " -40"},
        {Q + 16 * (H / 20) - 10, " -50"},
    }};
    for (const Mark &mark : marks) {
        p.tick(3, shortEnd, mark.y);
        p.text(16, mark.y - 7, mark.text);
    }
    p.text(24, 5, "+5");
}

} // namespace scaleImages

// The main window's painters, as the level settings call them: in the scale colour it holds.

void TForm1::DrawScaleK20(TImage *Image)
{
    scaleImages::DrawScaleK20(Image, ScaleColor);
}

void TForm1::DrawScaleK14(TImage *Image)
{
    scaleImages::DrawScaleK14(Image, ScaleColor);
}

void TForm1::DrawScaleK12(TImage *Image)
{
    scaleImages::DrawScaleK12(Image, ScaleColor);
}

void TForm1::DrawScaleEbu(TImage *Image)
{
    scaleImages::DrawScaleEbu(Image, ScaleColor);
}

void TForm1::DrawScaleBbc(TImage *Image)
{
    scaleImages::DrawScaleBbc(Image, ScaleColor);
}

void TForm1::DrawScaleNordic(TImage *Image)
{
    scaleImages::DrawScaleNordic(Image, ScaleColor);
}

void TForm1::DrawScaleDin(TImage *Image)
{
    scaleImages::DrawScaleDin(Image, ScaleColor);
}
