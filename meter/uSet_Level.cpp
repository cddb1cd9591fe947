/*
 * Applies the level dialog's choices to the level window's bars and to the main window's three
 * peak detectors. Each colour, spin and check handler writes its control's value straight into the
 * peak bars, the RMS bars or both. A meter-standard choice takes one row of meterStandards and
 * sets the scales, overload points, sensitivities, reference offset and caption from it. A
 * reference choice sets the bars' and detectors' reference flags, then reruns the standard choice
 * so that the offset follows the new reference. The integration choice maps its item to a length
 * in integrationLengths.
 */
#include "meter/uSet_Level.h"

#include "meter/uLevel.h"
#include "meter/uMain.h"

#include <array>
#include <string>

TfSet_Level *fSet_Level = nullptr;

namespace {

using ScalePainter = void (TForm1::*)(TImage *);

// What choosing a meter standard sets: the scale painter (none for the digital standard, which
// shows the level scales), the overload points, the bars' dB ranges, the readouts' offset at
// 0, -18 and -20 dBFS, and the standard's name in the level window.
struct MeterStandardSettings
{
    // Called on Form1 for each scale image; null marks the digital row, whose level scales are
    // shown instead of the images.
    ScalePainter Painter;
    // Point2 and Point1 go to all twelve bars; the spins then read them back from Level1.
    std::int32_t Point2;
    std::int32_t Point1;
    // Peak sensitivity goes to the peak bars and RMS sensitivity to the RMS bars; the two differ
    // only in the K-14 row (-72 and -68).
    std::int32_t PeakSensitivity;
    std::int32_t RmsSensitivity;
    // Indexed by rg_referenz's item (0, 1, 2); rg_MeterClick copies the chosen entry into
    // Form1->ReferenceOffset.
    std::array<std::int32_t, 3> ReferenceOffset;
    const char *Caption;
};

// rg_Meter's item index selects the row directly, so the rows must stay in the order of that
// group's items.
const std::array<MeterStandardSettings, 8> meterStandards{{
    {&TForm1::DrawScaleNordic, 90, 57, -50, -50, {12, 18, 20}, "NORDIC N9"},
    {&TForm1::DrawScaleDin, 85, 53, -72, -72, {5, 9, 11}, "DIN 45406"},
    {&TForm1::DrawScaleBbc, 99, 99, -50, -50, {7, 18, 11}, "BBC"},
    {&TForm1::DrawScaleEbu, 99, 99, -50, -50, {11, 18, 20}, "EBU"},
    {nullptr, 99, 99, -72, -72, {0, 0, 0}, "DIGITAL ppm"},
    {&TForm1::DrawScaleK20, 79, 73, -72, -72, {20, 18, 20}, "K-SYSTEM: K-20"},
    {&TForm1::DrawScaleK14, 84, 79, -72, -68, {14, 18, 20}, "K-SYSTEM: K-14"},
    {&TForm1::DrawScaleK12, 90, 84, -72, -72, {12, 18, 20}, "K-SYSTEM: K-12"},
}};

// The index of the row with a null painter; with this standard the reference offset is 0 whatever
// the reference item.
constexpr std::size_t digitalStandard = 4;

// Integration lengths of the items "5 ms" .. "300 ms", in blocks of the bars and buffers of
// the detectors, whatever the captions say.
constexpr std::array<std::uint16_t, 5> integrationLengths{5, 10, 15, 20, 299};

// Builds a new array from Form1's current pointers on every call, always in the order 1, 2, 3.
std::array<TMMPeakDetect *, 3> peakDetectors()
{
    return {Form1->MMPeakDetect1, Form1->MMPeakDetect2, Form1->MMPeakDetect3};
}

// Finds a bar by component name in the level window; rg_MeterClick pairs peak bar mmlevelN with
// RMS bar levelN this way.
TMMLevel *levelBarNamed(const std::string &Name)
{
    return dynamic_cast<TMMLevel *>(fLevel->FindComponent(Name));
}

} // namespace

// Builds one shared description on the first call and registers every control and handler by the
// name that the form's definition uses.
TClass TfSet_Level::StaticClass()
{
    using F = TfSet_Level;
    static const TClassInfo info = TClassBuilder<F, TForm>("TfSet_Level")
                                       .Field("pp_level", &F::pp_level)
                                       .Field("Image1", &F::Image1)
                                       .Field("Label13", &F::Label13)
                                       .Field("MMLEDSpin1", &F::MMLEDSpin1)
                                       .Field("Label12", &F::Label12)
                                       .Field("MMLEDSpin55", &F::MMLEDSpin55)
                                       .Field("Label21", &F::Label21)
                                       .Field("MMLEDSpin5", &F::MMLEDSpin5)
                                       .Field("Label16", &F::Label16)
                                       .Field("MMLEDSpin2", &F::MMLEDSpin2)
                                       .Field("Label17", &F::Label17)
                                       .Field("MMColorButton1", &F::MMColorButton1)
                                       .Field("Label18", &F::Label18)
                                       .Field("MMColorButton2", &F::MMColorButton2)
                                       .Field("Label19", &F::Label19)
                                       .Field("MMColorButton3", &F::MMColorButton3)
                                       .Field("Label6", &F::Label6)
                                       .Field("color_rmsb", &F::color_rmsb)
                                       .Field("Label7", &F::Label7)
                                       .Field("ColorRmsM", &F::ColorRmsM)
                                       .Field("Label10", &F::Label10)
                                       .Field("Color_rmsH", &F::Color_rmsH)
                                       .Field("rg_Meter", &F::rg_Meter)
                                       .Field("rg_integral", &F::rg_integral)
                                       .Field("rg_referenz", &F::rg_referenz)
                                       .Field("CheckBox2", &F::CheckBox2)
                                       .Field("cb_dBFs", &F::cb_dBFs)
                                       .Field("Image2", &F::Image2)
                                       .Method("MMColorButton1Change", &F::MMColorButton1Change)
                                       .Method("MMColorButton2Change", &F::MMColorButton2Change)
                                       .Method("MMColorButton3Change", &F::MMColorButton3Change)
                                       .Method("color_rmsbChange", &F::color_rmsbChange)
                                       .Method("ColorRmsMChange", &F::ColorRmsMChange)
                                       .Method("Color_rmsHChange", &F::Color_rmsHChange)
                                       .Method("MMLEDSpin1Change", &F::MMLEDSpin1Change)
                                       .Method("MMLEDSpin55Change", &F::MMLEDSpin55Change)
                                       .Method("MMLEDSpin5Change", &F::MMLEDSpin5Change)
                                       .Method("MMLEDSpin2Change", &F::MMLEDSpin2Change)
                                       .Method("CheckBox2Click", &F::CheckBox2Click)
                                       .Method("rg_MeterClick", &F::rg_MeterClick)
                                       .Method("rg_integralClick", &F::rg_integralClick)
                                       .Method("rg_referenzClick", &F::rg_referenzClick)
                                       .Method("FormShow", &F::FormShow)
                                       .Method("Image2Click", &F::Image2Click)
                                       .Build();
    return &info;
}

// The three upper buttons set the Bar1, Bar2 and Bar3 colours of the peak bars. color_rmsb,
// ColorRmsM and Color_rmsH set the same three colours on the RMS bars.
void TfSet_Level::MMColorButton1Change(TObject *)
{
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->SetBar1Color(MMColorButton1->Value());
}

void TfSet_Level::MMColorButton2Change(TObject *)
{
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->SetBar2Color(MMColorButton2->Value());
}

void TfSet_Level::MMColorButton3Change(TObject *)
{
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->SetBar3Color(MMColorButton3->Value());
}

void TfSet_Level::color_rmsbChange(TObject *)
{
    for (TMMLevel *bar : fLevel->RmsBars())
        bar->SetBar1Color(color_rmsb->Value());
}

void TfSet_Level::ColorRmsMChange(TObject *)
{
    for (TMMLevel *bar : fLevel->RmsBars())
        bar->SetBar2Color(ColorRmsM->Value());
}

void TfSet_Level::Color_rmsHChange(TObject *)
{
    for (TMMLevel *bar : fLevel->RmsBars())
        bar->SetBar3Color(Color_rmsH->Value());
}

void TfSet_Level::MMLEDSpin1Change(TObject *)
{
    // Point1 goes to both groups, twelve bars in all.
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->SetPoint1(MMLEDSpin1->Value());
    for (TMMLevel *bar : fLevel->RmsBars())
        bar->SetPoint1(MMLEDSpin1->Value());
    // Restores the black inactive colour that FormShow also sets when the dialog shows.
    MMLEDSpin1->SetInactiveColor(clBlack);
}

void TfSet_Level::MMLEDSpin55Change(TObject *)
{
    // Point2 goes to both groups, in the same way as Point1 above.
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->SetPoint2(MMLEDSpin55->Value());
    for (TMMLevel *bar : fLevel->RmsBars())
        bar->SetPoint2(MMLEDSpin55->Value());
}

void TfSet_Level::MMLEDSpin5Change(TObject *)
{
    // The fall-down speed is shared by the peak bars and the RMS bars.
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->SetDecay(MMLEDSpin5->Value());
    for (TMMLevel *bar : fLevel->RmsBars())
        bar->SetDecay(MMLEDSpin5->Value());
}

void TfSet_Level::MMLEDSpin2Change(TObject *)
{
    // The RMS bars keep their own spacing.
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->SetSpotSpace(MMLEDSpin2->Value());
}

void TfSet_Level::CheckBox2Click(TObject *)
{
    // Also the handler of cb_dBFs, which the maximum-peak readouts read themselves.
    const bool leave = CheckBox2->Checked();
    // Every bar takes the hold flag first and then its peak marks: three while the box is checked,
    // none otherwise.
    for (TMMLevel *bar : fLevel->RmsBars())
        bar->LeaveMaxPeak = leave;
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->LeaveMaxPeak = leave;
    for (TMMLevel *bar : fLevel->RmsBars())
        bar->SetNumPeaks(leave ? 3 : 0);
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->SetNumPeaks(leave ? 3 : 0);
}

// Starts from image scales and sensitivity -50 on every bar. For an index that names a row, it
// then overwrites these values from that row. An index outside the table leaves that default
// state, but the method still reloads the spins and calls Lab_LClick.
void TfSet_Level::rg_MeterClick(TObject *)
{
    // 1.
    for (TMMLevelScale *scale : fLevel->LevelScales())
        scale->SetVisible(false);
    // Image scales are the starting state; only the digital row switches back to the level scales
    // below.
    for (TImage *image : fLevel->ScaleImages())
        image->SetVisible(true);

    // 2.
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->SetSensitivy(-50);
    for (TMMLevel *bar : fLevel->RmsBars())
        bar->SetSensitivy(-50);

    // 3.
    const int index = rg_Meter->ItemIndex();
    // ItemIndex is -1 when no item is chosen. That index, or one past the eight rows, skips the
    // whole row.
    if (index >= 0 && static_cast<std::size_t>(index) < meterStandards.size()) {
        const auto standard = static_cast<std::size_t>(index);
        const MeterStandardSettings &settings = meterStandards[standard];
        // For example, index 1 calls DrawScaleDin on Form1 once per scale image.
        if (settings.Painter) {
            for (TImage *image : fLevel->ScaleImages())
                (Form1->*settings.Painter)(image);
        } else {
            for (TImage *image : fLevel->ScaleImages())
                image->SetVisible(false);
            for (TMMLevelScale *scale : fLevel->LevelScales())
                scale->SetVisible(true);
        }

        // Six channels, each with one peak bar and one RMS bar. Choosing K-14 (index 6) gives both
        // bars Point2 84 and Point1 79, with sensitivity -68 on the RMS bar and -72 on the peak
        // bar.
        for (int n = 1; n <= 6; ++n) {
            TMMLevel *peakBar = levelBarNamed("mmlevel" + std::to_string(n));
            TMMLevel *rmsBar = levelBarNamed("level" + std::to_string(n));
            peakBar->SetPoint2(settings.Point2);
            rmsBar->SetPoint2(settings.Point2);
            peakBar->SetPoint1(settings.Point1);
            rmsBar->SetPoint1(settings.Point1);
            // Only the peak bars record which standard is chosen.
            peakBar->MeterStandard = static_cast<std::uint16_t>(standard);
            rmsBar->SetSensitivy(settings.RmsSensitivity);
            peakBar->SetSensitivy(settings.PeakSensitivity);
        }

        // The offset is the row's entry for the current reference item; for example, EBU (index 3)
        // with item 1 gives 18. When no reference item is chosen, the previous offset stays.
        const int reference = rg_referenz->ItemIndex();
        if (standard == digitalStandard)
            Form1->ReferenceOffset = 0;
        else if (reference >= 0 && reference < 3)
            Form1->ReferenceOffset = settings.ReferenceOffset[static_cast<std::size_t>(reference)];

        fLevel->lab_norm->SetCaption(settings.Caption);
    }

    // 4. A spin whose value changes writes the points to all twelve bars once more.
    MMLEDSpin55->SetValue(fLevel->Level1->Point2());
    // Reading back from Level1 shows the row's points, or the points the bars already had when no
    // row was applied.
    MMLEDSpin1->SetValue(fLevel->Level1->Point1());

    // 5.
    fLevel->Lab_LClick(this);
}

// Integration is switched on everywhere first; only the peak side is switched off again. The RMS
// bars keep the flag on for every item.
void TfSet_Level::rg_integralClick(TObject *)
{
    // 1. The RMS bars take their values ready-made; the flag does not change them.
    for (TMMLevel *bar : fLevel->RmsBars())
        bar->IntegrationOn = true;

    // 2.
    for (TMMPeakDetect *detector : peakDetectors())
        detector->IntegrationOn = true;
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->IntegrationOn = true;

    // 3. An index that selects no length (a stored value that selects no item) switches the
    // integration off as "none" does, so that nothing averages over the lengths' defaults.
    const int index = rg_integral->ItemIndex();
    // Item 0 is "none", and items 1 to 5 map to integrationLengths[index - 1]. For example, item 3
    // gives length 15 to the peak bars and to all three detectors.
    if (index < 1 || static_cast<std::size_t>(index) > integrationLengths.size()) {
        for (TMMLevel *bar : fLevel->PeakBars())
            bar->IntegrationOn = false;
        for (TMMPeakDetect *detector : peakDetectors())
            detector->IntegrationOn = false;
        // The lengths stay as they were; only the flags change.
        return;
    }
    const std::uint16_t length = integrationLengths[static_cast<std::size_t>(index - 1)];
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->IntegrationLength = length;
    for (TMMPeakDetect *detector : peakDetectors())
        detector->IntegrationLength = length;
}

void TfSet_Level::rg_referenzClick(TObject *Sender)
{
    // 1.
    for (TMMLevel *bar : fLevel->PeakBars()) {
        // Both flags are cleared first, so at most one is set after the switch; item 0 leaves both
        // off.
        bar->RefMinus18 = false;
        bar->RefMinus20 = false;
    }

    // 2.
    switch (rg_referenz->ItemIndex()) {
    // Item 0 measures the detectors against zero. Items 1 and 2 set ReferenceNotZero together with
    // the matching -18 or -20 flag on the peak bars.
    case 0:
        for (TMMPeakDetect *detector : peakDetectors())
            detector->ReferenceNotZero = false;
        break;
    case 1:
        for (TMMLevel *bar : fLevel->PeakBars())
            bar->RefMinus18 = true;
        for (TMMPeakDetect *detector : peakDetectors())
            detector->ReferenceNotZero = true;
        break;
    case 2:
        for (TMMLevel *bar : fLevel->PeakBars())
            bar->RefMinus20 = true;
        for (TMMPeakDetect *detector : peakDetectors())
            detector->ReferenceNotZero = true;
        break;
    // With no item chosen, both bar flags stay off and the detectors keep their ReferenceNotZero
    // as it was.
    default:
        break;
    }

    // 3. The offset, the points and the scale follow the new reference.
    rg_MeterClick(Sender);
}

// Sets all four spins to show black when inactive each time the dialog opens.
void TfSet_Level::FormShow(TObject *)
{
    for (TMMLEDSpin *spin : {MMLEDSpin1, MMLEDSpin55, MMLEDSpin5, MMLEDSpin2})
        spin->SetInactiveColor(clBlack);
}

// No settings are written here; each handler has already applied its choice.
void TfSet_Level::Image2Click(TObject *)
{
    Close();
}
