#include "controls/MMDIBCv.h"

#include "platform/classlib/forms.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

// Its own namespace keeps its file-local names apart in a unity build.
namespace mmdibCvControlTest {

namespace {

// A display control whose paint routine fills its surface, marks its top-left pixel red and
// copies the surface to its canvas, as the level bar and the oscilloscope do.
class Display : public TMMDIBGraphicControl
{
public:
    using TMMDIBGraphicControl::TMMDIBGraphicControl;

    int renders = 0;
    bool lastArgument = false;

    void Render(bool Full)
    {
        ++renders;
        lastArgument = Full;
        TMMDIBCanvas *s = DIBCanvas();
        s->BeginDraw();
        DrawBackground();
        s->PutPixel(0, 0, s->ColorToPixel(clRed));
        s->CopyToDC(Canvas()->Handle(), Rect(0, 0, Width(), Height()), 0, 0);
        s->EndDraw();
    }

    void PaintNow(bool Full)
    {
        PaintViaParentDC(Full, [this](bool full) { Render(full); });
    }
};

QRgb Rgb(TColor color)
{
    const COLORREF c = ColorToRGB(color);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

struct DisplayFixture : testing::Test
{
    DisplayFixture()
    {
        form.SetBorderStyle(TFormBorderStyle::bsNone);
        form.SetBounds(0, 0, 60, 40);
        display = new Display(&form);
        display->SetBounds(0, 0, 12, 20);
        display->SetColor(clBlue);
        display->SetParent(&form);
    }

    TForm form{nullptr};
    Display *display = nullptr;
};

// Painted through the parent's DC at once, the control shows on the form: the red pixel drawn
// at (0, 0) of a 24-bit DIB is red at the top-left of the grab, rows and byte order sorted.
TEST_F(DisplayFixture, PaintsThroughTheParentsDC)
{
    display->SetBitsPerPixel(24);
    form.Show();
    form.Update();
    display->PaintNow(true);
    EXPECT_EQ(display->renders, 1);
    EXPECT_TRUE(display->lastArgument);
    const QImage grab = form.Widget()->grab().toImage();
    EXPECT_EQ(grab.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(grab.pixel(1, 0), Rgb(clBlue));
    EXPECT_EQ(grab.pixel(0, 19), Rgb(clBlue));
    EXPECT_EQ(grab.pixel(11, 19), Rgb(clBlue));
    EXPECT_EQ(grab.pixel(12, 0), Rgb(clBtnFace));
    EXPECT_EQ(grab.pixel(0, 20), Rgb(clBtnFace));
}

// An 8-bit surface placed away from the corner: origin and clip follow the control.
TEST_F(DisplayFixture, EightBitSurfaceAtItsPlace)
{
    display->SetBounds(30, 10, 5, 4);
    display->SetColor(clYellow);
    form.Show();
    form.Update();
    display->PaintNow(false);
    const QImage grab = form.Widget()->grab().toImage();
    EXPECT_EQ(grab.pixel(30, 10), qRgb(255, 0, 0));
    EXPECT_EQ(grab.pixel(34, 13), Rgb(clYellow));
    EXPECT_EQ(grab.pixel(35, 13), Rgb(clBtnFace));
    EXPECT_EQ(grab.pixel(29, 10), Rgb(clBtnFace));
}

// Hidden, without a parent, or with nothing of it in the visible area: no paint routine runs.
TEST_F(DisplayFixture, NothingIsPaintedThatCannotShow)
{
    display->PaintNow(false);
    EXPECT_EQ(display->renders, 0) << "the form is not shown";
    form.Show();
    display->SetVisible(false);
    display->PaintNow(false);
    EXPECT_EQ(display->renders, 0) << "the control is hidden";
    display->SetVisible(true);
    display->SetBounds(70, 0, 12, 20);
    display->PaintNow(false);
    EXPECT_EQ(display->renders, 0) << "outside the form's client area";
    display->SetParent(nullptr);
    display->PaintNow(false);
    EXPECT_EQ(display->renders, 0) << "no parent";
    display->SetParent(&form);
    display->SetBounds(0, 0, 12, 20);
    display->PaintNow(false);
    EXPECT_EQ(display->renders, 1);
}

// The canvas lock and the DC are given back when the paint routine raises.
TEST_F(DisplayFixture, ARaisingPaintRoutineReleasesTheCanvas)
{
    form.Show();
    EXPECT_THROW(display->PaintViaParentDC(false, [](bool) { throw EMMDIBError("boom"); }),
                 EMMDIBError);
    EXPECT_EQ(display->Canvas()->LockCount(), 0);
    EXPECT_FALSE(display->Canvas()->HandleAllocated());
}

TEST_F(DisplayFixture, SurfaceFollowsTheControlsSize)
{
    EXPECT_EQ(display->DIBCanvas()->Width(), 12);
    EXPECT_EQ(display->DIBCanvas()->Height(), 20);
    display->SetBounds(3, 4, 7, 9);
    EXPECT_EQ(display->DIBCanvas()->Width(), 7);
    EXPECT_EQ(display->DIBCanvas()->Height(), 9);
    EXPECT_THROW(display->SetBitsPerPixel(16), EMMDIBError);
    EXPECT_EQ(display->GetBitsPerPixel(), 8);
}

// DrawBackground fills with the nearest palette entry at 8 bits, row padding included.
TEST_F(DisplayFixture, DrawBackgroundFillsWithTheControlsColour)
{
    display->SetBounds(0, 0, 5, 2);
    display->SetColor(clSkyBlue);
    TMMDIBCanvas *s = display->DIBCanvas();
    s->BeginDraw();
    display->DrawBackground();
    for (int i = 0; i < 8 * 2; ++i)
        EXPECT_EQ(s->Bits()[i], 9) << i;
    s->EndDraw();
}

TEST_F(DisplayFixture, BackgroundPictureNeedsUseBackGroundDIB)
{
    display->SetUseBackGroundDIB(true);
    EXPECT_FALSE(display->UseBackGroundDIB()) << "no picture yet";
    EXPECT_FALSE(display->PaletteRealize());

    TBitmap picture;
    picture.SetSize(2, 2);
    picture.Canvas()->Brush()->SetColor(clLime);
    picture.Canvas()->FillRect(Rect(0, 0, 2, 2));
    display->SetBackGroundDIB(&picture);
    EXPECT_EQ(display->DIBCanvas()->BackGroundBits(), nullptr) << "not handed to the surface";
    display->SetUseBackGroundDIB(true);
    EXPECT_TRUE(display->UseBackGroundDIB());
    EXPECT_TRUE(display->PaletteRealize());
    EXPECT_NE(display->GetPalette(), nullptr);
    ASSERT_NE(display->DIBCanvas()->BackGroundBits(), nullptr);

    TMMDIBCanvas *s = display->DIBCanvas();
    s->BeginDraw();
    display->DrawBackground();
    EXPECT_EQ(s->GetPixel(11, 19), 250) << "lime, from the stretched picture";
    s->EndDraw();

    display->SetUseBackGroundDIB(false);
    EXPECT_EQ(display->DIBCanvas()->BackGroundBits(), nullptr);
    EXPECT_FALSE(display->PaletteRealize());
}

// While the control loads, UseBackGroundDIB is only remembered; Loaded applies it.
TEST_F(DisplayFixture, UseBackGroundDIBWaitsForLoaded)
{
    TBitmap picture;
    picture.SetSize(1, 1);
    display->SetLoading(true);
    display->SetBackGroundDIB(&picture);
    display->SetUseBackGroundDIB(true);
    EXPECT_FALSE(display->UseBackGroundDIB());
    display->Loaded();
    EXPECT_TRUE(display->UseBackGroundDIB());
    EXPECT_NE(display->DIBCanvas()->BackGroundBits(), nullptr);
}

} // namespace

} // namespace mmdibCvControlTest
