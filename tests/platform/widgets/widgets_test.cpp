/*
 * Tests the program's value, LED and sliding widgets on forms built in code. TMMLEDSpin and
 * TMMColorButton fire OnChange only for a real change made outside loading. The spin keeps its
 * value within its range, clamping silently once loading ends, and blanks leading zeros. The LED's
 * centre shows lit or dark by its enabled state. The widget classes publish what stored
 * definitions need. TabfMovablePanel slides by its length and back, and clips its children. Pixel
 * checks read an offscreen grab of the form.
 */
#include "platform/classlib/forms.h"
#include "platform/widgets/mmcolorbutton.h"
#include "platform/widgets/mmlabel.h"
#include "platform/widgets/mmled.h"
#include "platform/widgets/mmledspin.h"
#include "platform/widgets/movablepanel.h"
#include "platform/widgets/registration.h"
#include "platform/win/gdi32/wingdi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <string>

// Its own namespace keeps its file-local names apart in a unity build.
namespace widgetsTest {

namespace {

// Converts a TColor into the opaque QRgb that QImage::pixel returns, so grabbed pixels compare
// exactly.
QRgb Rgb(TColor color)
{
    const COLORREF c = ColorToRGB(color);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

// The value widgets fire OnChange when their value changes from code, never for the same
// value, and never while their window's definition is being read.
TEST(Widgets, ValueChangesFireOnlyWhenChangedAndNotWhileLoading)
{
    // Each kind bundles how to make a widget whose OnChange counts into fired, how to set its
    // value, its value when made, and a different value.
    struct Kind
    {
        const char *name;
        std::function<TComponent *(TForm &, int &)> make;
        std::function<void(TComponent *, int)> set;
        int initial;
        int other;
    };
    const Kind kinds[] = {
        {"TMMLEDSpin",
         [](TForm &form, int &fired) {
             auto *spin = new TMMLEDSpin(&form);
             spin->OnChange = [&fired](TObject *) { ++fired; };
             return spin;
         },
         [](TComponent *c, int v) { static_cast<TMMLEDSpin *>(c)->SetValue(v); }, 0, 42},
        {"TMMColorButton",
         [](TForm &form, int &fired) {
             auto *button = new TMMColorButton(&form);
             button->OnChange = [&fired](TObject *) { ++fired; };
             return button;
         },
         [](TComponent *c, int v) { static_cast<TMMColorButton *>(c)->SetValue(v); }, clBlack,
         clYellow},
    };
    struct Case
    {
        bool loading;
        bool changed;
        int fires;
    };
    // Only the case that is loaded and changed fires, and only once. Loading holds back even a
    // real change.
    constexpr Case cases[] = {
        {false, true, 1}, {false, false, 0}, {true, true, 0}, {true, false, 0}};
    for (const Kind &kind : kinds) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + (c.loading ? " loading" : " loaded") +
                         (c.changed ? " changed" : " same"));
            TForm form(nullptr);
            int fired = 0;
            TComponent *widget = kind.make(form, fired);
            // SetLoading puts the form in the state of reading its definition, which the widgets
            // check before firing.
            form.SetLoading(c.loading);
            kind.set(widget, c.changed ? kind.other : kind.initial);
            EXPECT_EQ(fired, c.fires);
            // The value is stored in every case, loading or not; only the event is held back. It
            // is read back through the published Value property by name.
            EXPECT_EQ(GetOrdProp(widget, "Value"), c.changed ? kind.other : kind.initial);
        }
    }
}

TEST(Widgets, LedSpinKeepsItsValueInRange)
{
    TForm form(nullptr);
    auto *spin = new TMMLEDSpin(&form);
    int fired = 0;
    spin->OnChange = [&fired](TObject *) { ++fired; };
    // A new spin starts at 0, below the new minimum, so it is pulled up to 20, and that counts as
    // one change.
    spin->SetMinValue(20);
    EXPECT_EQ(spin->Value(), 20) << "a new lower bound pulls the value up";
    EXPECT_EQ(fired, 1);
    spin->SetMaxValue(100);
    struct Case
    {
        int set;
        int expected;
    };
    for (const Case c :
         {Case{19, 20}, Case{20, 20}, Case{100, 100}, Case{101, 100}, Case{-5, 20}, Case{69, 69}}) {
        spin->SetValue(c.set);
        EXPECT_EQ(spin->Value(), c.expected) << c.set;
    }

    // Read from a definition, the value may come before its range: it is clamped once the
    // window is read, silently.
    form.SetLoading(true);
    // While loading, 150 is kept past the maximum of 100, because the definition may set the range
    // after the value.
    spin->SetValue(150);
    EXPECT_EQ(spin->Value(), 150);
    fired = 0;
    form.SetLoading(false);
    // Loaded applies the range once loading has ended, turning 150 into 100 without firing
    // OnChange.
    spin->Loaded();
    EXPECT_EQ(spin->Value(), 100);
    EXPECT_EQ(fired, 0);
}

TEST(Widgets, LedSpinShowsItsDigitsWithLeadingZerosBlank)
{
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    form.SetColor(clBlack);
    form.SetBounds(0, 0, 80, 40);
    auto *spin = new TMMLEDSpin(&form);
    spin->SetMaxValue(999);
    spin->SetValue(7);
    // An inactive colour equal to the form's black makes unlit segments indistinguishable from the
    // background, so only lit segments show up in the grab.
    spin->SetInactiveColor(clBlack);
    spin->SetParent(&form);
    spin->SetLeft(10);
    spin->SetTop(5);
    // SegmentsOfCell gives a mask with bit n for segment n. A 7 lights segments 0 to 2, which is
    // 0x07, and the blank leading cells give 0.
    EXPECT_EQ(spin->SegmentsOfCell(0), 0u);
    EXPECT_EQ(spin->SegmentsOfCell(1), 0u);
    EXPECT_EQ(spin->SegmentsOfCell(2), 0x07u) << "7: top, upper right, lower right";

    form.Show();
    const QImage grab = form.Widget()->grab().toImage();
    // Samples a segment's centre: the spin's left of 10 plus the cell's offset across, and its top
    // of 5 down, plus the centre of the segment's rectangle.
    const auto at = [&](int cell, int segment) {
        const TRect r = TMMLEDSpin::SegmentRect(segment);
        return grab.pixel(10 + cell * TMMLEDSpin::DigitWidth + (r.left + r.right) / 2,
                          5 + (r.top + r.bottom) / 2);
    };
    for (int segment = 0; segment < 7; ++segment) {
        SCOPED_TRACE(segment);
        EXPECT_EQ(at(0, segment), Rgb(clBlack)) << "leading zero blank";
        EXPECT_EQ(at(1, segment), Rgb(clBlack)) << "leading zero blank";
        // No active colour is set here, and lit segments read yellow.
        EXPECT_EQ(at(2, segment), Rgb(segment < 3 ? clYellow : clBlack));
    }
}

TEST(Widgets, LedIsLitWhileEnabled)
{
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    form.SetBounds(0, 0, 40, 40);
    auto *led = new TMMLED(&form);
    led->SetBounds(5, 5, 22, 22);
    led->SetParent(&form);
    led->SetEnabled(false);
    form.Show();
    // (16, 16) is the centre of the 22-pixel LED placed at 5, showing dark maroon while it is
    // disabled.
    EXPECT_EQ(form.Widget()->grab().toImage().pixel(16, 16), Rgb(clMaroon));
    EXPECT_EQ(form.Widget()->grab().toImage().pixel(5, 5), Rgb(clBlack)) << "the body";

    led->SetEnabled(true);
    form.Update();
    // Enabling the LED alone turns the same centre pixel red.
    EXPECT_EQ(form.Widget()->grab().toImage().pixel(16, 16), Rgb(clRed));
}

TEST(Widgets, PublishedForStoredDefinitionsAndTheCustomColourEntry)
{
    // Registration is what lets GetClass find each class by the name a definition uses.
    RegisterWidgetClasses();
    struct Case
    {
        const char *className;
        const char *property;
    };
    for (const Case c : {Case{"TMMLED", "Enabled"}, Case{"TMMLEDSpin", "MinValue"},
                         Case{"TMMLEDSpin", "InactiveColor"}, Case{"TMMLEDSpin", "OnChange"},
                         Case{"TMMColorButton", "Value"}, Case{"TMMColorButton", "OnChange"},
                         Case{"TMMLabel", "Caption"}, Case{"TMMLabel", "OnClick"},
                         Case{"TabfMovablePanel", "MoveDirection"}}) {
        TClass type = GetClass(c.className);
        ASSERT_NE(type, nullptr) << c.className;
        // A stored definition can only set or bind what the class publishes, events included.
        EXPECT_TRUE(IsPublishedProp(type, c.property)) << c.className << "." << c.property;
    }
    // The colour menu ends with the entry for a custom colour. The & marks its accelerator key.
    EXPECT_EQ(TMMColorButton::MenuCaptions().back(), "&Other...");
}

TEST(Widgets, MovablePanelSlidesItsLengthAndBackToItsStart)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 800, 600);
    auto *panel = new TabfMovablePanel(&form);
    panel->SetBounds(10, 20, 100, 50);
    panel->SetParent(&form);
    // A slide right by 380 from left 10 ends at 390, with top staying at 20.
    panel->SetMoveLength(380);
    panel->SetMoveDirection(TMoveDirection::mdRight);
    // With a time of 100 the slide runs on the event loop, so Moving stays true until settle pumps
    // events.
    panel->SetMoveTime(100);
    // Pumps events until the slide ends, giving up after ten seconds so that a stuck slide fails
    // instead of hanging.
    const auto settle = [&] {
        QElapsedTimer waited;
        waited.start();
        while (panel->Moving() && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(panel->Moving());
    };

    panel->Move();
    EXPECT_TRUE(panel->Moving()) << "the slide takes its time on the main thread's loop";
    settle();
    EXPECT_EQ(panel->Left(), 390);
    EXPECT_EQ(panel->Top(), 20);
    // Each slide goes from the start position, so a second Move ends at 390 again rather than 770.
    panel->Move();
    settle();
    EXPECT_EQ(panel->Left(), 390) << "a second slide ends where the first did";
    // UndoMove returns to the start position of 10, not just one length back.
    panel->UndoMove();
    settle();
    EXPECT_EQ(panel->Left(), 10);

    struct Case
    {
        TMoveDirection direction;
        int left;
        int top;
    };
    // With a time of 0 the move happens at once, so positions can be checked without settling.
    panel->SetMoveTime(0);
    panel->SetMoveLength(7);
    // A length of 7 from (10, 20) gives left 3, top 13 and top 27 for left, up and down.
    for (const Case c : {Case{TMoveDirection::mdLeft, 3, 20}, Case{TMoveDirection::mdUp, 10, 13},
                         Case{TMoveDirection::mdDown, 10, 27}}) {
        panel->SetMoveDirection(c.direction);
        panel->Move();
        EXPECT_EQ(panel->Left(), c.left);
        EXPECT_EQ(panel->Top(), c.top);
        panel->UndoMove();
        EXPECT_EQ(panel->Left(), 10);
        EXPECT_EQ(panel->Top(), 20);
    }
}

// Children of the sliding panel show only inside it, windowed and graphic ones alike, also
// after a slide has carried them along.
TEST(Widgets, MovablePanelClipsItsChildren)
{
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    form.SetBounds(0, 0, 120, 60);
    form.SetColor(clBlack);
    auto *panel = new TabfMovablePanel(&form);
    panel->SetBevelOuter(TBevelCut::bvNone);
    panel->SetColor(clBlue);
    panel->SetBounds(10, 10, 40, 30);
    panel->SetParent(&form);
    // The child is owned by the form but parented to the panel, and it is the parent that must
    // clip it.
    auto *windowed = new TPanel(&form);
    windowed->SetBevelOuter(TBevelCut::bvNone);
    windowed->SetColor(clRed);
    // The panel spans x 10 to 50 on the form. This child covers x 30 to 90 and must show only up
    // to 50.
    windowed->SetBounds(20, 2, 60, 10);
    windowed->SetParent(panel);
    auto *graphic = new TMMLED(&form);
    graphic->SetColor(clLime);
    // The graphic child also overflows, covering form x 30 to 90 and y 26 to 56, while the panel
    // ends at x 50 and y 40.
    graphic->SetBounds(20, 16, 60, 30);
    graphic->SetParent(panel);
    form.Show();

    struct Case
    {
        int x, y;
        QRgb expected;
    };
    const auto check = [&](int shift, std::initializer_list<Case> cases) {
        const QImage grab = form.Widget()->grab().toImage();
        for (const Case &c : cases)
            EXPECT_EQ(grab.pixel(c.x + shift, c.y), c.expected) << c.x + shift << ", " << c.y;
    };
    // (35, 16) and (31, 27) lie inside both a child and the panel. (55, 16) and (55, 27) lie past
    // the panel's right edge, and (40, 45) below its bottom. (15, 30) is panel face left of both
    // children.
    check(0, {{35, 16, Rgb(clRed)},
              {55, 16, Rgb(clBlack)},
              {31, 27, Rgb(clLime)},
              {55, 27, Rgb(clBlack)},
              {40, 45, Rgb(clBlack)},
              {15, 30, Rgb(clBlue)}});

    panel->SetMoveLength(30);
    panel->Move();
    // After a slide of 30 to the right, every expected colour moves 30 along with the panel and
    // its children.
    check(30, {{35, 16, Rgb(clRed)},
               {55, 16, Rgb(clBlack)},
               {31, 27, Rgb(clLime)},
               {40, 45, Rgb(clBlack)},
               {15, 30, Rgb(clBlue)}});
    // The panel's old place now shows the form's black.
    EXPECT_EQ(form.Widget()->grab().toImage().pixel(15, 30), Rgb(clBlack)) << "the panel left";
}

} // namespace widgetsTest
