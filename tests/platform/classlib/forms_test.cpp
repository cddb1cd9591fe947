#include "platform/classlib/forms.h"

#include "platform/classlib/application.h"
#include "platform/classlib/extctrls.h"
#include "platform/classlib/screen.h"
#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/clip.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/user32/cursor.h"
#include "platform/win/user32/windowdc.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Its own namespace keeps its file-local names apart in a unity build.
namespace formsTest {

namespace {

// A graphic control that fills itself and records what reaches it.
class Swatch : public TGraphicControl
{
public:
    using TGraphicControl::TGraphicControl;

    int paints = 0;
    std::vector<std::string> events;

    void MouseDown(TMouseButton, TShiftState Shift, int X, int Y) override
    {
        events.push_back((Shift.Contains(TShiftStateItem::ssDouble) ? "double " : "down ") +
                         std::to_string(X) + "," + std::to_string(Y));
    }
    void MouseUp(TMouseButton, TShiftState, int X, int Y) override
    {
        events.push_back("up " + std::to_string(X) + "," + std::to_string(Y));
    }
    void Click() override { events.push_back("click"); }

protected:
    void Paint() override
    {
        ++paints;
        Canvas()->Brush()->SetColor(Color());
        Canvas()->FillRect(Rect(-5, -5, Width() + 5, Height() + 5));
        Canvas()->Pen()->SetColor(clWhite);
        Canvas()->MoveTo(0, 0);
        Canvas()->LineTo(1, 0);
    }
};

QRgb Rgb(TColor color)
{
    const COLORREF c = ColorToRGB(color);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

void Click(QWidget *widget, int x, int y, QEvent::Type type = QEvent::MouseButtonPress)
{
    const QPointF at(x, y);
    QMouseEvent press(type, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

struct FormFixture : testing::Test
{
    FormFixture()
    {
        form.SetBorderStyle(TFormBorderStyle::bsNone);
        form.SetBounds(0, 0, 40, 30);
        swatch = new Swatch(&form);
        swatch->SetBounds(10, 5, 8, 6);
        swatch->SetColor(clRed);
        swatch->SetParent(&form);
    }

    TForm form{nullptr};
    Swatch *swatch = nullptr;
};

// A form paints its colour and its graphic children into its backing image, each child at its
// place and clipped to it; grabbing the widget shows the same pixels.
TEST_F(FormFixture, GraphicControlsPaintOnTheFormsSurface)
{
    form.Show();
    const QImage grab = form.Widget()->grab().toImage();
    EXPECT_GE(swatch->paints, 1);
    EXPECT_EQ(grab.pixel(0, 0), Rgb(clBtnFace));
    EXPECT_EQ(grab.pixel(10, 5), Rgb(clWhite)) << "the control's own (0, 0)";
    EXPECT_EQ(grab.pixel(11, 5), Rgb(clRed)) << "the line leaves out its end";
    EXPECT_EQ(grab.pixel(17, 10), Rgb(clRed));
    EXPECT_EQ(grab.pixel(18, 10), Rgb(clBtnFace)) << "clipped to the control";
    EXPECT_EQ(grab.pixel(9, 4), Rgb(clBtnFace));
}

TEST_F(FormFixture, InvalidateAndUpdateRepaintAtOnce)
{
    form.Show();
    form.Update();
    const int before = swatch->paints;
    swatch->SetColor(clLime);
    EXPECT_EQ(swatch->paints, before) << "invalidating alone paints nothing";
    swatch->Update();
    EXPECT_EQ(swatch->paints, before + 1);
    QImage image(form.Widget()->grab().toImage());
    EXPECT_EQ(image.pixel(12, 7), Rgb(clLime));

    swatch->SetVisible(false);
    form.Update();
    image = form.Widget()->grab().toImage();
    EXPECT_EQ(image.pixel(12, 7), Rgb(clBtnFace)) << "a hidden control leaves the form's colour";
}

// Drawing on a graphic control's canvas outside painting goes through its parent's window DC,
// placed at the control; a form's window DC sees its client rectangle while it is shown.
TEST_F(FormFixture, CanvasOutsidePaintingAndRectVisible)
{
    HDC hidden = GetDC(form.Handle());
    const RECT client{0, 0, 40, 30};
    EXPECT_FALSE(RectVisible(hidden, &client));
    ReleaseDC(form.Handle(), hidden);

    form.Show();
    form.Update();
    swatch->Canvas()->Pen()->SetColor(clBlue);
    swatch->Canvas()->MoveTo(0, 3);
    swatch->Canvas()->LineTo(20, 3);
    const QImage image = form.Widget()->grab().toImage();
    EXPECT_EQ(image.pixel(10, 8), Rgb(clBlue));
    EXPECT_EQ(image.pixel(17, 8), Rgb(clBlue));
    EXPECT_EQ(image.pixel(18, 8), Rgb(clBtnFace)) << "clipped to the control";

    HDC dc = GetDC(form.Handle());
    EXPECT_TRUE(RectVisible(dc, &client));
    const RECT beyond{40, 0, 50, 30};
    EXPECT_FALSE(RectVisible(dc, &beyond));
    ReleaseDC(form.Handle(), dc);
}

// Areas apart from each other, drawn and invalidated, reach the screen as the backing holds them.
TEST_F(FormFixture, ScreenShowsSeparateChangedAreas)
{
    auto *other = new Swatch(&form);
    other->SetBounds(25, 18, 10, 8);
    other->SetColor(clBlue);
    other->SetParent(&form);
    form.Show();
    QApplication::processEvents();
    for (Swatch *control : {swatch, other}) {
        control->Canvas()->Pen()->SetColor(clYellow);
        control->Canvas()->MoveTo(0, 2);
        control->Canvas()->LineTo(6, 2);
    }
    const RECT corner{0, 0, 1, 1};
    InvalidateRect(form.Handle(), &corner, FALSE);
    // Shown at the screen's next frame at the latest.
    auto screen = [&] {
        return static_cast<QImage *>(form.Widget()->backingStore()->paintDevice())
            ->copy(0, 0, 40, 30);
    };
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         screen().pixel(27, 20) != Rgb(clYellow) && std::chrono::steady_clock::now() < deadline;)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const QImage shown = screen();
    const QImage backing = form.Widget()->grab().toImage().convertToFormat(shown.format());
    EXPECT_EQ(shown.pixel(12, 7), Rgb(clYellow));
    EXPECT_EQ(shown.pixel(27, 20), Rgb(clYellow));
    EXPECT_EQ(shown, backing);
}

// A picture with a distinct colour at every pixel, 24 or 8 bits deep.
void FillPicture(TBitmap &bitmap, int width, int height, TPixelFormat format)
{
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    const int depth = format == TPixelFormat::pf8bit ? 1 : 3;
    const int stride = (width * depth + 3) / 4 * 4;
    auto *bits = static_cast<std::uint8_t *>(bitmap.Bits());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < depth; ++c)
                bits[stride * y + depth * x + c] =
                    static_cast<std::uint8_t>(7 * x + 31 * y + 80 * c);
}

// A form of pictures shows the same pixels whether it is painted whole or in part: the part
// painted again matches the whole painting, and nothing beyond the part is touched. A
// background picture that covers the part saves its erase; one with see-through pixels, or
// one that leaves part of the form bare, does not.
TEST(FormPictures, PaintingInPartShowsTheSamePixelsAsPaintingWhole)
{
    for (const bool seeThrough : {false, true}) {
        SCOPED_TRACE(seeThrough ? "see-through background" : "opaque background");
        TForm form(nullptr);
        form.SetBorderStyle(TFormBorderStyle::bsNone);
        form.SetBounds(0, 0, 40, 30);
        form.SetColor(clGreen);
        auto place = [&](int left, int top, int width, int height) {
            auto *image = new TImage(&form);
            image->SetBounds(left, top, width, height);
            image->SetParent(&form);
            return image;
        };
        // Beyond the form on the left and above its bottom rows, as a window's backdrop often is.
        TImage *background = place(-1, 0, 42, 24);
        TBitmap picture;
        FillPicture(picture, 42, 24, TPixelFormat::pf24bit);
        background->Picture()->SetGraphic(&picture);
        background->SetTransparent(seeThrough);
        // A bar drawn on its own canvas, an 8-bit picture and a stretched one.
        TImage *bar = place(5, 5, 20, 4);
        bar->Canvas()->Brush()->SetColor(clRed);
        bar->Canvas()->FillRect(Rect(0, 0, 20, 4));
        bar->Canvas()->Brush()->SetColor(clYellow);
        bar->Canvas()->FillRect(Rect(3, 1, 9, 3));
        // With see-through pictures, these see through too: at 8 bits, and stretched.
        TBitmap indexed;
        FillPicture(indexed, 8, 8, TPixelFormat::pf8bit);
        TImage *indexedImage = place(28, 12, 8, 8);
        indexedImage->Picture()->SetGraphic(&indexed);
        indexedImage->SetTransparent(seeThrough);
        TBitmap small;
        FillPicture(small, 5, 3, TPixelFormat::pf24bit);
        TImage *stretched = place(10, 20, 10, 6);
        stretched->SetStretch(true);
        stretched->Picture()->SetGraphic(&small);
        stretched->SetTransparent(seeThrough);

        form.Show();
        form.Update();
        const QImage whole = form.Widget()->grab().toImage();
        if (!seeThrough) {
            // The background at its own size, pixel for pixel, and the bar over it.
            const int stride = (42 * 3 + 3) / 4 * 4;
            const auto *bits = static_cast<const std::uint8_t *>(picture.Bits());
            for (const auto &[x, y] : {std::pair{0, 0}, {39, 0}, {30, 23}, {4, 10}}) {
                const std::uint8_t *p = bits + stride * (23 - y) + 3 * (x + 1);
                EXPECT_EQ(whole.pixel(x, y), qRgb(p[2], p[1], p[0])) << x << "," << y;
            }
            EXPECT_EQ(whole.pixel(8, 6), Rgb(clYellow));
            EXPECT_EQ(whole.pixel(24, 8), Rgb(clRed));
        } else {
            EXPECT_EQ(whole.pixel(9, 17), Rgb(clGreen)) << "a pixel of the key colour";
        }
        EXPECT_EQ(whole.pixel(2, 27), Rgb(clGreen)) << "the form's colour below the background";

        const QRgb scribble = qRgb(0xFF, 0x00, 0xFF);
        // Single areas; areas apart, crossing, and many thin bars as the correlation window's;
        // and more areas than a window keeps apart, some of which are then painted together.
        std::vector<std::vector<RECT>> cases = {
            {RECT{0, 0, 40, 30}},
            {RECT{1, 1, 4, 3}},
            {RECT{6, 6, 12, 8}},
            {RECT{0, 2, 40, 9}},
            {RECT{0, 20, 40, 30}},
            {RECT{27, 11, 37, 21}},
            {RECT{12, 21, 15, 24}},
            {RECT{8, 10, 22, 18}},
            {RECT{1, 1, 4, 3}, RECT{27, 11, 37, 21}},
            {RECT{6, 6, 12, 8}, RECT{8, 4, 10, 12}, RECT{26, 19, 31, 26}}};
        std::vector<RECT> bars;
        for (int top = 1; top < 28; top += 3)
            bars.push_back(RECT{3, top, 37, top + 1});
        cases.push_back(bars);
        std::vector<RECT> dots;
        for (int i = 0; i < 24; ++i)
            dots.push_back(RECT{(i * 7) % 39, (i * 11) % 29, (i * 7) % 39 + 1, (i * 11) % 29 + 1});
        cases.push_back(dots);
        for (const std::vector<RECT> &parts : cases) {
            std::string name;
            for (const RECT &part : parts)
                name += std::to_string(part.left) + "," + std::to_string(part.top) + "-" +
                        std::to_string(part.right) + "," + std::to_string(part.bottom) + " ";
            SCOPED_TRACE(name);
            // Something else on the whole window, which only the parts are asked to mend.
            HDC dc = GetDC(form.Handle());
            HBRUSH brush = CreateSolidBrush(RGB(0xFF, 0x00, 0xFF));
            HGDIOBJ previous = SelectObject(dc, brush);
            PatBlt(dc, 0, 0, 40, 30, PATCOPY);
            SelectObject(dc, previous);
            DeleteObject(brush);
            ReleaseDC(form.Handle(), dc);
            for (const RECT &part : parts)
                InvalidateRect(form.Handle(), &part, TRUE);
            form.Update();
            const bool merged = parts.size() > 16;
            const QImage image = form.Widget()->grab().toImage();
            int wrong = 0;
            int mended = 0;
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    const bool inside = std::any_of(parts.begin(), parts.end(), [&](const RECT &r) {
                        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                    });
                    const QRgb pixel = image.pixel(x, y);
                    if (!inside && merged && pixel == whole.pixel(x, y) && pixel != scribble)
                        ++mended;
                    else if (pixel != (inside ? whole.pixel(x, y) : scribble))
                        ++wrong;
                }
            EXPECT_EQ(wrong, 0);
            if (merged) {
                EXPECT_LT(mended, 40 * 30 / 4) << "areas painted together stay close";
            }
        }
    }
}

TEST_F(FormFixture, MouseGoesToTheControlUnderIt)
{
    form.Show();
    Click(form.Widget(), 12, 7);
    EXPECT_EQ(swatch->events, (std::vector<std::string>{"down 2,2", "up 2,2", "click"}));

    swatch->events.clear();
    int formClicks = 0;
    form.OnClick = [&](TObject *) { ++formClicks; };
    Click(form.Widget(), 30, 20);
    EXPECT_TRUE(swatch->events.empty());
    EXPECT_EQ(formClicks, 1);

    Click(form.Widget(), 12, 7, QEvent::MouseButtonDblClick);
    EXPECT_EQ(swatch->events.front(), "double 2,2");

    swatch->SetEnabled(false);
    swatch->events.clear();
    Click(form.Widget(), 12, 7);
    EXPECT_TRUE(swatch->events.empty()) << "a disabled control lets the mouse through";
    EXPECT_EQ(formClicks, 2);
}

// An exception of a handler run from the widget's events goes to the application, as any
// exception of a message handler does.
TEST_F(FormFixture, HandlerExceptionsGoToTheApplication)
{
    form.Show();
    std::string reported;
    Application->OnException = [&](TObject *, const Exception &E) { reported = E.Message; };
    auto *clicked = new TGraphicControl(&form);
    clicked->SetBounds(20, 20, 5, 5);
    clicked->SetParent(&form);
    clicked->OnClick = [](TObject *) { throw EInvalidOperation("no click here"); };
    Click(form.Widget(), 21, 21);
    Application->OnException = nullptr;
    EXPECT_EQ(reported, "no click here");
}

// The cursor over a control is the screen's cursor of its number, the program's own included.
TEST_F(FormFixture, CursorFollowsTheControlUnderTheMouse)
{
    form.Show();
    form.SetCursor(crHandPoint);
    EXPECT_EQ(form.Widget()->cursor().shape(), Qt::PointingHandCursor);
    Screen->SetCursors(2009, LoadCursorA(nullptr, IDC_SIZENS));
    swatch->SetCursor(2009);
    auto move = [&](int x, int y) {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, y),
                          form.Widget()->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(form.Widget(), &event);
    };
    move(12, 7);
    EXPECT_EQ(form.Widget()->cursor().shape(), Qt::SizeVerCursor);
    move(30, 20);
    EXPECT_EQ(form.Widget()->cursor().shape(), Qt::PointingHandCursor);
    Screen->SetCursors(2009, nullptr);
}

TEST_F(FormFixture, ChildrenFollowTheParentsColourAndGoWithIt)
{
    Swatch *follower = new Swatch(&form);
    follower->SetParentColor(true);
    follower->SetParent(&form);
    EXPECT_EQ(follower->Color(), clBtnFace);
    form.SetColor(clNavy);
    EXPECT_EQ(follower->Color(), clNavy);
    EXPECT_EQ(swatch->Color(), clRed);
    follower->SetColor(clYellow);
    EXPECT_FALSE(follower->ParentColor());
    EXPECT_EQ(form.ControlCount(), 2);
    follower->Free();
    EXPECT_EQ(form.ControlCount(), 1);
    EXPECT_EQ(form.ComponentCount(), 1);
}

TEST(Controls, PublishedPropertiesAndNames)
{
    EXPECT_TRUE(IsPublishedProp(TGraphicControl::StaticClass(), "Color"));
    EXPECT_TRUE(IsPublishedProp(TForm::StaticClass(), "Caption"));
    std::int32_t cursor = 0;
    EXPECT_TRUE(IdentToCursor("crHandPoint", cursor));
    EXPECT_EQ(cursor, crHandPoint);
    std::int32_t color = 0;
    EXPECT_TRUE(IdentToInt("TColor", "clBtnFace", color));
    EXPECT_EQ(color, clBtnFace);
}

} // namespace

} // namespace formsTest
