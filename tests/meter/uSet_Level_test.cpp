// The level settings dialog: what each meter standard, reference level and integration time
// sets on the level window's bars, the detectors and the readouts' offset, the other controls'
// handlers, and that the chosen settings survive a restart.

#include "meter/Settings.h"
#include "meter/uMainScales.h"
#include "platform/win/gdi32/paint.h"
#include "tests/meter/level_windows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace level_windows;

using LevelSettings = LevelWindows;
using ScalePainter = void (*)(TImage *, TColor);

struct StandardCase
{
    int index;
    ScalePainter painter; // none for the digital standard
    int point2, point1;
    int peakSensitivity, rmsSensitivity;
    int offsetAt0dBFS;
    const char *caption;
};

const StandardCase standards[] = {
    {0, scaleImages::DrawScaleNordic, 90, 57, -50, -50, 12, "NORDIC N9"},
    {1, scaleImages::DrawScaleDin, 85, 53, -72, -72, 5, "DIN 45406"},
    {2, scaleImages::DrawScaleBbc, 99, 99, -50, -50, 7, "BBC"},
    {3, scaleImages::DrawScaleEbu, 99, 99, -50, -50, 11, "EBU"},
    {4, nullptr, 99, 99, -72, -72, 0, "DIGITAL ppm"},
    {5, scaleImages::DrawScaleK20, 79, 73, -72, -72, 20, "K-SYSTEM: K-20"},
    {6, scaleImages::DrawScaleK14, 84, 79, -72, -68, 14, "K-SYSTEM: K-14"},
    {7, scaleImages::DrawScaleK12, 90, 84, -72, -72, 12, "K-SYSTEM: K-12"},
};

bool samePicture(TImage *image, ScalePainter painter)
{
    TImage reference(nullptr);
    reference.SetBounds(0, 0, image->Width(), image->Height());
    painter(&reference, scaleColor);
    HDC shown = image->Picture()->Bitmap()->Canvas()->Handle();
    HDC expected = reference.Picture()->Bitmap()->Canvas()->Handle();
    for (int y = 0; y < image->Height(); ++y)
        for (int x = 0; x < image->Width(); ++x)
            if (GetPixel(shown, x, y) != GetPixel(expected, x, y))
                return false;
    return true;
}

// Each standard chosen in the dialog, one after the other as a user would click them.
TEST_F(LevelSettings, EachMeterStandardSetsTheBarsScalesAndCaption)
{
    ASSERT_EQ(fSet_Level->rg_Meter->ItemIndex(), 1);
    ASSERT_EQ(fLevel->lab_norm->Caption(), "DIN 45401");
    for (const StandardCase &c : standards) {
        SCOPED_TRACE(c.caption);
        Form1->MaxPeakC = 1234;
        fLevel->lab_c->SetCaption("-1,00 dB");
        fSet_Level->rg_Meter->SetItemIndex(c.index);

        for (TMMLevel *bar : fLevel->PeakBars()) {
            EXPECT_EQ(bar->MeterStandard, c.index) << bar->Name();
            EXPECT_EQ(bar->Sensitivy(), c.peakSensitivity) << bar->Name();
            EXPECT_EQ(bar->Point1(), c.point1) << bar->Name();
            EXPECT_EQ(bar->Point2(), c.point2) << bar->Name();
        }
        for (TMMLevel *bar : fLevel->RmsBars()) {
            EXPECT_EQ(bar->MeterStandard, 0) << bar->Name();
            EXPECT_EQ(bar->Sensitivy(), c.rmsSensitivity) << bar->Name();
            EXPECT_EQ(bar->Point1(), c.point1) << bar->Name();
            EXPECT_EQ(bar->Point2(), c.point2) << bar->Name();
        }
        EXPECT_EQ(Form1->ReferenceOffset, c.offsetAt0dBFS);
        EXPECT_EQ(fLevel->lab_norm->Caption(), c.caption);
        EXPECT_EQ(fSet_Level->MMLEDSpin55->Value(), c.point2);
        EXPECT_EQ(fSet_Level->MMLEDSpin1->Value(), c.point1);
        for (std::size_t column = 0; column < 6; ++column) {
            TImage *image = fLevel->ScaleImages()[column];
            EXPECT_EQ(image->Visible(), c.painter != nullptr) << image->Name();
            EXPECT_EQ(fLevel->LevelScales()[column]->Visible(), c.painter == nullptr);
            if (c.painter) {
                EXPECT_TRUE(samePicture(image, c.painter)) << image->Name();
            }
        }
        // The readouts start again.
        EXPECT_EQ(Form1->MaxPeakC, 0);
        EXPECT_EQ(fLevel->lab_c->Caption(), "-00,00 dB");
    }
}

// The reference level scales the peak bars, tells the detectors, and moves the readouts' offset
// by the standard's row of the table: every standard under every reference, each reached both
// by choosing the reference and by choosing the standard.
TEST_F(LevelSettings, EachReferenceLevelScalesThePeakBarsAndTheOffset)
{
    // By standard (Nordic .. K-12), the offset at 0, -18 and -20 dBFS.
    constexpr int offsets[8][3] = {{12, 18, 20}, {5, 9, 11},   {7, 18, 11},  {11, 18, 20},
                                   {0, 0, 0},    {20, 18, 20}, {14, 18, 20}, {12, 18, 20}};
    for (int reference = 0; reference < 3; ++reference) {
        for (int standard = 0; standard < 8; ++standard) {
            SCOPED_TRACE("standard " + std::to_string(standard) + ", reference " +
                         std::to_string(reference));
            fSet_Level->rg_Meter->SetItemIndex(standard);
            // Through another item, so that the chosen one is a change.
            fSet_Level->rg_referenz->SetItemIndex((reference + 1) % 3);
            fSet_Level->rg_referenz->SetItemIndex(reference);
            EXPECT_EQ(Form1->ReferenceOffset, offsets[standard][reference]) << "by the reference";
            fSet_Level->rg_Meter->SetItemIndex((standard + 1) % 8);
            fSet_Level->rg_Meter->SetItemIndex(standard);
            EXPECT_EQ(Form1->ReferenceOffset, offsets[standard][reference]) << "by the standard";
            for (TMMLevel *bar : fLevel->PeakBars()) {
                EXPECT_EQ(bar->RefMinus18, reference == 1) << bar->Name();
                EXPECT_EQ(bar->RefMinus20, reference == 2) << bar->Name();
            }
            for (TMMLevel *bar : fLevel->RmsBars())
                EXPECT_FALSE(bar->RefMinus18 || bar->RefMinus20) << bar->Name();
            for (TMMPeakDetect *detector : detectors())
                EXPECT_EQ(detector->ReferenceNotZero, reference != 0) << detector->Name();
        }
    }
}

// Each integration time sets the peak bars' and the detectors' averaging; an index that selects
// nothing, as a stored value out of range gives, switches it off like "none".
TEST_F(LevelSettings, EachIntegrationTimeSetsTheBarsAndDetectors)
{
    struct Case
    {
        int index;
        bool on;
        int length;
    };
    const Case cases[] = {{1, true, 5},   {2, true, 10},   {3, true, 15}, {4, true, 20},
                          {5, true, 299}, {0, false, 299}, {2, true, 10}, {-1, false, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE("item " + std::to_string(c.index));
        fSet_Level->rg_integral->SetItemIndex(c.index);
        for (TMMLevel *bar : fLevel->PeakBars()) {
            EXPECT_EQ(bar->IntegrationOn, c.on) << bar->Name();
            EXPECT_EQ(bar->IntegrationLength, c.length) << bar->Name();
        }
        for (TMMPeakDetect *detector : detectors()) {
            EXPECT_EQ(detector->IntegrationOn, c.on) << detector->Name();
            EXPECT_EQ(detector->IntegrationLength, c.length) << detector->Name();
        }
        for (TMMLevel *bar : fLevel->RmsBars())
            EXPECT_TRUE(bar->IntegrationOn) << bar->Name();
    }
}

// A stored integration time that selects no item reaches the handler as index -1 on a fresh
// start, where the lengths still have their defaults: nothing may average over them.
TEST_F(LevelSettings, AStoredIntegrationTimeThatSelectsNothingIsNone)
{
    WriteSetting("Integration time", std::int32_t{-5});
    Form1->LoadSettings();
    ASSERT_EQ(fSet_Level->rg_integral->ItemIndex(), -1);
    fSet_Level->rg_integralClick(fSet_Level);
    for (TMMLevel *bar : fLevel->PeakBars())
        EXPECT_FALSE(bar->IntegrationOn) << bar->Name();
    for (TMMPeakDetect *detector : detectors())
        EXPECT_FALSE(detector->IntegrationOn) << detector->Name();
}

TEST_F(LevelSettings, SpinsAndColourButtonsReachTheirBars)
{
    fSet_Level->MMLEDSpin1->SetValue(40);
    fSet_Level->MMLEDSpin55->SetValue(95);
    fSet_Level->MMLEDSpin5->SetValue(6);
    fSet_Level->MMLEDSpin2->SetValue(2);
    fSet_Level->MMColorButton1->SetValue(clLime);
    fSet_Level->MMColorButton2->SetValue(clAqua);
    fSet_Level->MMColorButton3->SetValue(clFuchsia);
    fSet_Level->color_rmsb->SetValue(clGreen);
    fSet_Level->ColorRmsM->SetValue(clNavy);
    fSet_Level->Color_rmsH->SetValue(clMaroon);
    for (TMMLevel *bar : fLevel->PeakBars()) {
        EXPECT_EQ(bar->Point1(), 40);
        EXPECT_EQ(bar->Point2(), 95);
        EXPECT_EQ(bar->Decay(), 6);
        EXPECT_EQ(bar->SpotSpace(), 2);
        EXPECT_EQ(bar->NumSpots, 185) << "(554 + 2) div 3";
        EXPECT_EQ(bar->Bar1Color(), clLime);
        EXPECT_EQ(bar->Bar2Color(), clAqua);
        EXPECT_EQ(bar->Bar3Color(), clFuchsia);
    }
    for (TMMLevel *bar : fLevel->RmsBars()) {
        EXPECT_EQ(bar->Point1(), 40);
        EXPECT_EQ(bar->Point2(), 95);
        EXPECT_EQ(bar->Decay(), 6);
        EXPECT_EQ(bar->SpotSpace(), 0) << "the RMS bars keep their spacing";
        EXPECT_EQ(bar->Bar1Color(), clGreen);
        EXPECT_EQ(bar->Bar2Color(), clNavy);
        EXPECT_EQ(bar->Bar3Color(), clMaroon);
    }
    // Nothing keeps the low point below the high one; the spins keep their own ranges.
    fSet_Level->MMLEDSpin1->SetValue(10);
    EXPECT_EQ(fLevel->MMLevel1->Point1(), 20);
    // A standard overwrites both points on all twelve bars.
    fSet_Level->rg_Meter->SetItemIndex(5);
    EXPECT_EQ(fLevel->Level6->Point1(), 73);
    EXPECT_EQ(fLevel->Level6->Point2(), 79);
}

TEST_F(LevelSettings, LeaveMaxPeakHoldsOnAllTwelveBarsAndShowDBFsReappliesIt)
{
    auto allBars = [] {
        std::vector<TMMLevel *> bars;
        for (TMMLevel *bar : fLevel->PeakBars())
            bars.push_back(bar);
        for (TMMLevel *bar : fLevel->RmsBars())
            bars.push_back(bar);
        return bars;
    };
    ASSERT_TRUE(fSet_Level->CheckBox2->Checked());
    fSet_Level->CheckBox2->SetChecked(false);
    for (TMMLevel *bar : allBars()) {
        EXPECT_FALSE(bar->LeaveMaxPeak) << bar->Name();
        EXPECT_EQ(bar->NumPeaks(), 0) << bar->Name();
        EXPECT_GT(bar->PeakHoldClient->DisableCount, 0) << bar->Name() << ": its timer client";
    }
    fSet_Level->CheckBox2->SetChecked(true);
    for (TMMLevel *bar : allBars()) {
        EXPECT_TRUE(bar->LeaveMaxPeak) << bar->Name();
        EXPECT_EQ(bar->NumPeaks(), 3) << bar->Name();
    }
    // The readouts' option runs the same handler, which reads only "Leave max Peak".
    for (TMMLevel *bar : allBars())
        bar->SetNumPeaks(1);
    fSet_Level->cb_dBFs->SetChecked(true);
    for (TMMLevel *bar : allBars())
        EXPECT_EQ(bar->NumPeaks(), 3) << bar->Name();
}

TEST_F(LevelSettings, ClosingTheDialogHidesIt)
{
    fSet_Level->Show();
    fSet_Level->Image2Click(fSet_Level->Image2);
    EXPECT_FALSE(fSet_Level->Visible());
    fSet_Level->MMLEDSpin2->SetInactiveColor(clRed);
    fSet_Level->Show();
    EXPECT_EQ(fSet_Level->MMLEDSpin2->InactiveColor(), clBlack);
}

// The dialog's settings are stored when the meter closes and come back into the controls on
// the next start.
TEST_F(LevelSettings, TheChosenSettingsSurviveARestart)
{
    fSet_Level->rg_Meter->SetItemIndex(6);
    fSet_Level->rg_integral->SetItemIndex(5);
    fSet_Level->rg_referenz->SetItemIndex(2);
    fSet_Level->MMColorButton1->SetValue(clLime);
    fSet_Level->MMColorButton2->SetValue(clAqua);
    fSet_Level->MMColorButton3->SetValue(clFuchsia);
    fSet_Level->color_rmsb->SetValue(clGreen);
    fSet_Level->ColorRmsM->SetValue(clNavy);
    fSet_Level->Color_rmsH->SetValue(clMaroon);
    fSet_Level->MMLEDSpin55->SetValue(91);
    fSet_Level->MMLEDSpin1->SetValue(44);
    fSet_Level->MMLEDSpin5->SetValue(13);
    fSet_Level->MMLEDSpin2->SetValue(2);
    fSet_Level->CheckBox2->SetChecked(false);
    fSet_Level->cb_dBFs->SetChecked(true);
    Form1->SaveSettings();

    Restart();
    Form1->LoadSettings();
    EXPECT_EQ(fSet_Level->rg_Meter->ItemIndex(), 6);
    EXPECT_EQ(fSet_Level->rg_integral->ItemIndex(), 5);
    EXPECT_EQ(fSet_Level->rg_referenz->ItemIndex(), 2);
    EXPECT_EQ(fSet_Level->MMColorButton1->Value(), clLime);
    EXPECT_EQ(fSet_Level->MMColorButton2->Value(), clAqua);
    EXPECT_EQ(fSet_Level->MMColorButton3->Value(), clFuchsia);
    EXPECT_EQ(fSet_Level->color_rmsb->Value(), clGreen);
    EXPECT_EQ(fSet_Level->ColorRmsM->Value(), clNavy);
    EXPECT_EQ(fSet_Level->Color_rmsH->Value(), clMaroon);
    EXPECT_EQ(fSet_Level->MMLEDSpin55->Value(), 91);
    EXPECT_EQ(fSet_Level->MMLEDSpin1->Value(), 44);
    EXPECT_EQ(fSet_Level->MMLEDSpin5->Value(), 13);
    EXPECT_EQ(fSet_Level->MMLEDSpin2->Value(), 2);
    EXPECT_FALSE(fSet_Level->CheckBox2->Checked());
    EXPECT_TRUE(fSet_Level->cb_dBFs->Checked());
    // Loading a value applies it at once through the control's handler.
    EXPECT_EQ(fLevel->MMLevel1->IntegrationLength, 299);
    EXPECT_TRUE(fLevel->MMLevel1->RefMinus20);
    EXPECT_EQ(fLevel->MMLevel4->Bar1Color(), clLime);
}

} // namespace
