/*
 * Tests that a window read from a stored definition builds, binds and paints the program's
 * widgets, and that an active TSkinData recolours windows, panels and controls, leaving those
 * tagged 99 alone. TWidgetDemoForm registers its fields and handlers by name, so the definition
 * reader can fill the fields with the components it makes and bind events to the handlers. The
 * first test copies the definition and a generated JPEG into a temporary folder, registers the
 * definition, builds the form and checks pixels of an offscreen grab. The second test builds forms
 * in code and checks the skin's colours while it is active, inactive and freed.
 */
#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/stdctrls.h"
#include "platform/widgets/mmcolorbutton.h"
#include "platform/widgets/mmlabel.h"
#include "platform/widgets/mmled.h"
#include "platform/widgets/mmledspin.h"
#include "platform/widgets/movablepanel.h"
#include "platform/widgets/registration.h"
#include "platform/widgets/skindata.h"
#include "platform/win/gdi32/wingdi.h"
#include "tests/support/temp_folder.h"

#include <QImage>
#include <QPalette>
#include <QRadioButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// Last: libjpeg defines TRUE and FALSE as macros.
#include "tests/platform/classlib/pictures.h"

namespace {

namespace fs = std::filesystem;

// Found through __FILE__, so the fixtures are read from the source tree next to this file,
// whatever the working folder.
const fs::path fixtures = fs::path(__FILE__).parent_path() / "fixtures";

class TWidgetDemoForm : public TForm
{
public:
    // The definition is read in the constructor, so every field below is filled, or left null,
    // before the test touches the form.
    explicit TWidgetDemoForm(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }
    static TClass StaticClass()
    {
        using F = TWidgetDemoForm;
        // Each Field and Method entry ties a name the definition uses to a member. The static
        // record is built on the first call and then shared by every instance.
        static const TClassInfo info = TClassBuilder<F, TForm>("TWidgetDemoForm")
                                           .Field("Background", &F::Background)
                                           .Field("Title", &F::Title)
                                           .Field("Overload", &F::Overload)
                                           .Field("Spare", &F::Spare)
                                           .Field("HighPoint", &F::HighPoint)
                                           .Field("BaseColor", &F::BaseColor)
                                           .Field("Skinned", &F::Skinned)
                                           .Field("Kept", &F::Kept)
                                           .Field("Box", &F::Box)
                                           .Field("KeptBox", &F::KeptBox)
                                           .Field("SkinData1", &F::SkinData1)
                                           .Method("TitleClick", &F::TitleClick)
                                           .Method("ValueChange", &F::ValueChange)
                                           .Build();
        return &info;
    }
    // Returning the registered record is what lets the reader find the fields and handlers above
    // by name.
    TClass ClassType() const override { return StaticClass(); }
    // The counters let the tests see both that the definition bound the events and that loading
    // fired none of them.
    void TitleClick(TObject *) { ++clicks; }
    void ValueChange(TObject *) { ++changes; }

    TImage *Background = nullptr;
    TMMLabel *Title = nullptr;
    TMMLED *Overload = nullptr;
    TMMLED *Spare = nullptr;
    TMMLEDSpin *HighPoint = nullptr;
    TMMColorButton *BaseColor = nullptr;
    TPanel *Skinned = nullptr;
    TabfMovablePanel *Kept = nullptr;
    TCheckBox *Box = nullptr;
    TCheckBox *KeptBox = nullptr;
    TSkinData *SkinData1 = nullptr;
    int clicks = 0;
    int changes = 0;
};

// Goes through ColorToRGB and then qRgb to reach the opaque QRgb that QImage::pixel returns, so
// exact comparisons with grabbed pixels hold.
QRgb Rgb(TColor color)
{
    const COLORREF c = ColorToRGB(color);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Each channel may be off by up to 24, which allows for JPEG compression and scaling. For example,
// a grabbed red of 0xB0 still passes for 0xC0, a difference of 16.
bool Near(QRgb got, int r, int g, int b)
{
    return std::abs(qRed(got) - r) <= 24 && std::abs(qGreen(got) - g) <= 24 &&
           std::abs(qBlue(got) - b) <= 24;
}

QImage Grab(TForm &form)
{
    return form.Widget()->grab().toImage();
}

// A borderless window of a size and colour, shown.
void Place(TForm &form, int width, int height, TColor color)
{
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    form.SetBounds(0, 0, width, height);
    form.SetColor(color);
    form.Show();
}

} // namespace

// A window from its definition under the skin, grabbed offscreen: its JPEG background, the
// label's text, the lit and the dark LED, the LED digits, and the skin's colours where the
// definition puts skinned controls, while the controls tagged 99 keep their own.
TEST(Skin, DemoWindowShowsWidgetsAndTheSkinAtTheirPlaces)
{
    // The definition names widget classes, and the reader can only create them once they are
    // registered.
    RegisterWidgetClasses();
    TempFolder folder;
    fs::copy_file(fixtures / "demo.form", folder.path() / "demo.form");
    // The 60 x 30 picture is checked below at points the test describes as stretched to 120 x 60,
    // with red near the top left and blue further right and down.
    testpictures::WriteJpeg(folder.path() / "background.jpg", 60, 30, 0xC00000, 0x0000C0);
    RegisterFormDefinition("TWidgetDemoForm", folder.path() / "demo.form");
    TWidgetDemoForm form(nullptr);
    form.Show();
    const QImage grab = Grab(form);
    // These two checks guard every fixed pixel position below, since the 240 x 120 size comes from
    // the definition.
    ASSERT_EQ(grab.width(), 240);
    ASSERT_EQ(grab.height(), 120);

    EXPECT_TRUE(Near(grab.pixel(10, 10), 0xC0, 0, 0)) << std::hex << grab.pixel(10, 10);
    EXPECT_TRUE(Near(grab.pixel(110, 50), 0, 0, 0xC0)) << "stretched to its 120 x 60";

    // These points show the skin's colours rather than the definition's, so the form's TSkinData
    // is active once the definition has been read.
    EXPECT_EQ(grab.pixel(236, 2), Rgb(TSkinData::WindowColor)) << "the window's own colour";
    EXPECT_EQ(grab.pixel(177, 45), Rgb(TSkinData::PanelColor)) << "a panel's own colour";
    // Tag 99 exempts this panel from the skin, so it keeps the colour it was given.
    EXPECT_EQ(grab.pixel(217, 45), Rgb(0x1A1A1A)) << "a panel tagged 99";
    EXPECT_EQ(grab.pixel(226, 76), Rgb(TSkinData::ControlColor)) << "a check box's face";
    EXPECT_EQ(grab.pixel(226, 102), Rgb(clYellow)) << "a check box tagged 99";

    // Only the enabled state picks red (lit) or maroon (dark) for the two LEDs at these points.
    EXPECT_EQ(grab.pixel(141, 15), Rgb(clRed)) << "an enabled LED is lit";
    EXPECT_EQ(grab.pixel(141, 41), Rgb(clMaroon)) << "a disabled one is dark";

    // 86 in three cells: the first blank, then all segments of 8, then all of 6 but the upper
    // right one.
    for (int segment = 0; segment < 7; ++segment) {
        SCOPED_TRACE(segment);
        // The centre of each segment's rectangle is sampled, placed at the spin's position of 160
        // across and 4 down plus the cell's offset.
        const TRect r = TMMLEDSpin::SegmentRect(segment);
        const auto at = [&](int cell) {
            return grab.pixel(160 + cell * TMMLEDSpin::DigitWidth + (r.left + r.right) / 2,
                              4 + (r.top + r.bottom) / 2);
        };
        EXPECT_EQ(at(0), Rgb(clBlack));
        EXPECT_EQ(at(1), Rgb(clYellow));
        // Segment 1, the upper right one, is the only segment 8 lights and 6 does not.
        EXPECT_EQ(at(2), Rgb(segment == 1 ? clBlack : clYellow));
    }

    // The spin is looked up below as "highpoint" and must not be null, so names match whatever
    // their case.
    auto *title = static_cast<TMMLabel *>(form.FindComponent("Title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->DisplayText(), "PEAK & RMS");
    // White only where the label lies, in the band of the window that holds it (the colour
    // button's light grey face lies below).
    int white = 0;
    // Only the area left of x 125 and above y 90 is scanned, which keeps out the colour button's
    // light grey face below it. Near-white pixels there can only come from the label.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 125; ++x)
            if (Near(grab.pixel(x, y), 255, 255, 255)) {
                ++white;
                EXPECT_GE(x, title->Left());
                EXPECT_GE(y, title->Top());
                EXPECT_LT(x, title->Left() + title->Width());
                EXPECT_LT(y, title->Top() + title->Height());
            }
    // More than 20 white pixels means text was drawn, not just a stray light pixel.
    EXPECT_GT(white, 20) << "the label's text is drawn";
    title->Click();
    EXPECT_EQ(form.clicks, 1) << "the label's OnClick is bound to the window's handler";

    // The colour button shows its value; the value widgets' handlers are bound, and reading the
    // definition fired none of them.
    EXPECT_EQ(grab.pixel(28, 103), Rgb(clYellow));
    // The definition set both values during loading, and none of them fired OnChange.
    EXPECT_EQ(form.changes, 0);
    auto *spin = static_cast<TMMLEDSpin *>(form.FindComponent("highpoint"));
    auto *button = static_cast<TMMColorButton *>(form.FindComponent("BaseColor"));
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(button, nullptr);
    // 86 and yellow are the values the definition already gave, so setting them again fires
    // nothing. Only 90 and red are real changes, which makes two events.
    spin->SetValue(86);
    button->SetValue(clYellow);
    EXPECT_EQ(form.changes, 0);
    spin->SetValue(90);
    button->SetValue(clRed);
    EXPECT_EQ(form.changes, 2);
}

// One active skin dresses every window of the process, also one made after it; inactive or
// gone, it leaves every control its own colours again.
TEST(Skin, OneSkinForEveryWindowWhileItIsActive)
{
    TForm first(nullptr);
    Place(first, 60, 40, clRed);
    // The skin is owned by the first form, yet once active it also dresses the second form, made
    // after it.
    auto *skin = new TSkinData(&first);
    skin->SetActive(true);

    TForm second(nullptr);
    Place(second, 200, 100, clLime);
    auto *panel = new TPanel(&second);
    // With no bevel, pixel (10, 10) shows the panel's face and no border shading.
    panel->SetBevelOuter(TBevelCut::bvNone);
    panel->SetBounds(0, 0, 20, 20);
    panel->SetColor(clBlue);
    panel->SetParent(&second);
    auto *group = new TRadioGroup(&second);
    group->SetBounds(0, 30, 90, 60);
    group->SetColor(clYellow);
    group->Items()->Add("Lt / Rt");
    group->SetParent(&second);
    auto *kept = new TRadioGroup(&second);
    kept->SetBounds(100, 30, 90, 60);
    kept->SetColor(clYellow);
    // Tag 99 keeps this group yellow through every phase below.
    kept->SetTag(99);
    kept->Items()->Add("Lo / Ro");
    kept->SetParent(&second);

    // The radio button is a child widget with its own palette. Reading its Window colour shows the
    // skin, or its removal, reached the buttons inside the group as well as the group's face.
    const auto buttonFace = [](TRadioGroup *g) {
        return g->Button(0)->palette().color(QPalette::Window).rgb();
    };
    const auto check = [&](QRgb firstFace, QRgb secondFace, QRgb panelFace, QRgb groupFace) {
        EXPECT_EQ(Grab(first).pixel(30, 20), firstFace);
        const QImage grab = Grab(second);
        // (150, 10) lies clear of the panel and both groups, so it shows the window's own face.
        EXPECT_EQ(grab.pixel(150, 10), secondFace);
        EXPECT_EQ(grab.pixel(10, 10), panelFace);
        EXPECT_EQ(grab.pixel(4, 80), groupFace);
        EXPECT_EQ(buttonFace(group), groupFace);
        EXPECT_EQ(grab.pixel(104, 80), Rgb(clYellow)) << "tagged 99";
        EXPECT_EQ(buttonFace(kept), Rgb(clYellow)) << "tagged 99";
    };
    {
        SCOPED_TRACE("active");
        check(Rgb(TSkinData::WindowColor), Rgb(TSkinData::WindowColor), Rgb(TSkinData::PanelColor),
              Rgb(TSkinData::ControlColor));
    }
    {
        SCOPED_TRACE("inactive");
        skin->SetActive(false);
        check(Rgb(clRed), Rgb(clLime), Rgb(clBlue), Rgb(clYellow));
    }
    {
        SCOPED_TRACE("freed while active");
        skin->SetActive(true);
        // Freeing the skin while it is active must give back the original colours, just as
        // deactivating it does.
        skin->Free();
        check(Rgb(clRed), Rgb(clLime), Rgb(clBlue), Rgb(clYellow));
    }
}
