// The main window's peak handlers: each detector's buffer peaks raise the maximum-peak
// readouts of its two channels in the level window.

#include "engine/MMUtils.h"
#include "meter/uLevel.h"
#include "meter/uMain.h"
#include "meter/uSet_Level.h"

namespace {

constexpr std::int32_t fullScale = 32768;

// Shows Peak on Readout when it is above the highest peak shown since the last reset.
void showMaxPeak(std::int16_t Peak, std::int32_t &Tracker, TLabel *Readout)
{
    const std::int32_t peak = Peak;
    if (peak <= Tracker)
        return;
    Tracker = peak;
    const auto offset =
        fSet_Level->cb_dBFs->Checked() ? 0.0f : static_cast<float>(Form1->ReferenceOffset);
    Readout->SetCaption(SampleToDBText(peak, fullScale, offset) + " dB");
}

} // namespace

// The detectors fire once per bin of every buffer; the handlers read the buffer's final peaks
// and ignore the bin.
void TForm1::MMPeakDetect1PeakReady(TObject *, std::int32_t, std::int32_t)
{
    showMaxPeak(MMPeakDetect1->PeakLeft, MaxPeakL, fLevel->Lab_L);
    showMaxPeak(MMPeakDetect1->PeakRight, MaxPeakR, fLevel->lab_R);
}

void TForm1::MMPeakDetect2PeakReady(TObject *, std::int32_t, std::int32_t)
{
    showMaxPeak(MMPeakDetect2->PeakLeft, MaxPeakC, fLevel->lab_c);
    showMaxPeak(MMPeakDetect2->PeakRight, MaxPeakLfe, fLevel->lab_sub);
}

void TForm1::MMPeakDetect3PeakReady(TObject *, std::int32_t, std::int32_t)
{
    showMaxPeak(MMPeakDetect3->PeakLeft, MaxPeakLs, fLevel->lab_sl);
    showMaxPeak(MMPeakDetect3->PeakRight, MaxPeakRs, fLevel->lab_sr);
}
