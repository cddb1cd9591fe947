/*
 * Tests for TMMBevel and TMMGraphicControl: the bevel's defaults, how BevelExtent adds up the
 * width of every band, when the bevel fires OnChange, and how a graphic control uses its bevel to
 * shrink its inner rectangle, redo its layout and paint. Counter hooks a bevel's OnChange to count
 * notifications, and Framed overrides LayoutChanged to count relayouts before deferring to the
 * base class. The paint test draws into a borderless form and reads pixels of the grabbed image at
 * offsets from the control's origin.
 */
#include "engine/MMObj.h"

#include "platform/classlib/forms.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The handler captures this, so a Counter must stay alive for as long as its bevel can still
// change.
struct Counter
{
    int changes = 0;
    void Attach(TMMBevel &bevel)
    {
        // Assigning OnChange replaces any handler already set on the bevel.
        bevel.OnChange = [this](TObject *) { ++changes; };
    }
};

TEST(MMBevel, ValuesAfterConstruction)
{
    TMMBevel bevel;
    EXPECT_EQ(bevel.BevelInner(), TBevelCut::bvNone);
    EXPECT_EQ(bevel.BevelOuter(), TBevelCut::bvLowered);
    EXPECT_EQ(bevel.BevelInnerWidth(), 1);
    EXPECT_EQ(bevel.BevelOuterWidth(), 1);
    EXPECT_EQ(bevel.BorderStyle(), TBorderStyle::bsNone);
    EXPECT_EQ(bevel.BorderWidth(), 0);
    EXPECT_EQ(bevel.BorderSpace(), 0);
    EXPECT_EQ(bevel.BorderColor(), clBtnFace);
    EXPECT_EQ(bevel.BorderSpaceColor(), clBlack);
    EXPECT_EQ(bevel.InnerLightColor(), clBtnHighlight);
    EXPECT_EQ(bevel.InnerShadowColor(), clBtnShadow);
    EXPECT_EQ(bevel.OuterLightColor(), clBtnHighlight);
    EXPECT_EQ(bevel.OuterShadowColor(), clBtnShadow);
    // With only the lowered outer bevel of width 1 and no border, spacing or inner bevel, the
    // extent is 1.
    EXPECT_EQ(bevel.BevelExtent(), 1);
}

TEST(MMBevel, ExtentCountsEveryBand)
{
    TMMBevel bevel;
    bevel.SetBorderStyle(TBorderStyle::bsSingle);
    bevel.SetBevelOuter(TBevelCut::bvRaised);
    bevel.SetBevelOuterWidth(2);
    bevel.SetBorderWidth(3);
    bevel.SetBevelInner(TBevelCut::bvLowered);
    bevel.SetBevelInnerWidth(1);
    bevel.SetBorderSpace(2);
    EXPECT_EQ(bevel.BevelExtent(), 9);
    bevel.SetBevelInner(TBevelCut::bvSpace);
    // A bvSpace inner bevel still takes up its width of 1, so the extent stays at 9.
    EXPECT_EQ(bevel.BevelExtent(), 9) << "a space bevel counts";

    TMMBevel none;
    none.SetBevelOuter(TBevelCut::bvNone);
    // With no border style and both bevels off, no band adds width.
    EXPECT_EQ(none.BevelExtent(), 0);
}

// Setters tell the owner only of a real change; Assign tells it exactly once.
TEST(MMBevel, ChangeNotifications)
{
    TMMBevel bevel;
    Counter counter;
    counter.Attach(bevel);
    // Both calls store values the bevel already holds: bvLowered is the default outer cut, and
    // slot 5 of Colors already holds clBtnShadow.
    bevel.SetBevelOuter(TBevelCut::bvLowered);
    bevel.SetColors(5, clBtnShadow);
    EXPECT_EQ(counter.changes, 0);
    bevel.SetOuterShadowColor(clRed);
    EXPECT_EQ(counter.changes, 1);
    // Index 5 of Colors is the slot that SetOuterShadowColor writes.
    EXPECT_EQ(bevel.Colors(5), clRed);

    TMMBevel same;
    same.SetOuterShadowColor(clRed);
    bevel.Assign(&same);
    EXPECT_EQ(counter.changes, 2) << "equal values still end with one change";
    TMMBevel other;
    other.SetBevelInner(TBevelCut::bvRaised);
    other.SetBorderWidth(4);
    other.SetInnerLightColor(clYellow);
    bevel.Assign(&other);
    EXPECT_EQ(counter.changes, 3);
    EXPECT_EQ(bevel.BorderWidth(), 4);
    EXPECT_EQ(bevel.InnerLightColor(), clYellow);
    // Assign copies every value, so other's default outer shadow colour replaces the clRed set
    // before.
    EXPECT_EQ(bevel.OuterShadowColor(), clBtnShadow);
    bevel.Assign(&bevel);
    // Assigning a bevel to itself fires no notification.
    EXPECT_EQ(counter.changes, 3);
}

// A control that counts its layouts.
class Framed : public TMMGraphicControl
{
public:
    using TMMGraphicControl::TMMGraphicControl;
    int layouts = 0;
    // Counts the call, then runs the base implementation so the control's own layout still
    // happens.
    void LayoutChanged() override
    {
        ++layouts;
        TMMGraphicControl::LayoutChanged();
    }
};

TEST(MMGraphicControl, InnerRectAndLayout)
{
    Framed control(nullptr);
    control.SetBounds(0, 0, 100, 20);
    EXPECT_EQ(control.BevelExtent(), 1);
    // The bounds shrink by the extent of 1 on every side: 0..100 becomes 1..99 and 0..20 becomes
    // 1..19.
    const TRect inner = control.GetInnerRect();
    EXPECT_EQ(inner.left, 1);
    EXPECT_EQ(inner.top, 1);
    EXPECT_EQ(inner.right, 99);
    EXPECT_EQ(inner.bottom, 19);
    EXPECT_TRUE(control.ControlStyle().Contains(TControlStyleItem::csOpaque));

    control.Bevel()->SetBevelOuter(TBevelCut::bvLowered);
    // The outer cut is already bvLowered, so the bevel reports no change and no relayout follows.
    EXPECT_EQ(control.layouts, 0);
    control.Bevel()->SetBorderWidth(2);
    EXPECT_EQ(control.layouts, 1);
    TMMBevel wide;
    wide.SetBorderWidth(3);
    wide.SetBevelOuterWidth(2);
    // SetBevel takes over the values of wide and triggers a single layout; the extent becomes
    // border width 3 plus outer bevel 2, which is 5.
    control.SetBevel(&wide);
    EXPECT_EQ(control.layouts, 2);
    EXPECT_EQ(control.BevelExtent(), 5);
}

// Converts a TColor, system colours included, through ColorToRGB into the opaque QRgb that
// QImage::pixel returns, so expected colours compare directly with grabbed pixels.
QRgb Rgb(TColor color)
{
    const COLORREF c = ColorToRGB(color);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Paint: the frame from the outside in, then the inside in the control's colour; a space bevel
// is left as background.
TEST(MMGraphicControl, PaintsFrameAndBackground)
{
    TForm form(nullptr);
    // With no border the form's widget pixels start at the client origin, so the control's bounds
    // are also image coordinates.
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    form.SetBounds(0, 0, 20, 12);
    auto *control = new Framed(&form);
    control->SetParent(&form);
    control->SetBounds(2, 1, 10, 8);
    control->SetColor(clNavy);
    control->Bevel()->SetBorderStyle(TBorderStyle::bsSingle);
    control->Bevel()->SetBevelOuter(TBevelCut::bvRaised);
    control->Bevel()->SetOuterLightColor(clWhite);
    control->Bevel()->SetOuterShadowColor(clGray);
    control->Bevel()->SetBevelInner(TBevelCut::bvSpace);
    control->Bevel()->SetBorderSpace(1);
    control->Bevel()->SetBorderSpaceColor(clRed);
    form.Show();
    const QImage image = form.Widget()->grab().toImage();
    // Shifts control-relative coordinates by the control's left 2 and top 1.
    auto at = [&](int x, int y) { return image.pixel(2 + x, 1 + y); };
    // Both corners lie on the single border line, drawn in clWindowFrame.
    EXPECT_EQ(at(0, 0), Rgb(clWindowFrame));
    EXPECT_EQ(at(9, 7), Rgb(clWindowFrame));
    // The raised outer bevel is light on its top-left edge and shadowed on its bottom-right edge.
    EXPECT_EQ(at(1, 1), Rgb(clWhite));
    EXPECT_EQ(at(8, 6), Rgb(clGray));
    EXPECT_EQ(at(2, 2), Rgb(clRed)) << "the spacing band inside the outer bevel";
    // The inner bvSpace band and the interior both get the control's own colour.
    EXPECT_EQ(at(3, 3), Rgb(clNavy));
    EXPECT_EQ(at(6, 4), Rgb(clNavy));
    // Form pixel (1,1) lies left of the control, which starts at x 2, so it shows the form's
    // background.
    EXPECT_EQ(image.pixel(1, 1), Rgb(clBtnFace));
}

} // namespace
