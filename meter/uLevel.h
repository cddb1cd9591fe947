#pragma once

// The level window: per channel a peak bar, a thin RMS bar, a scale, an overflow LED, an
// overflow counter and a maximum-peak readout.

#include "controls/MMLevel.h"
#include "controls/MMLevelScale.h"
#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/stdctrls.h"
#include "platform/widgets/mmled.h"

#include <array>
#include <cstdint>

class TfLevel : public TForm
{
public:
    explicit TfLevel(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    void FormShow(TObject *Sender);
    void FormClose(TObject *Sender, TCloseAction &Action);
    void FormKeyDown(TObject *Sender, WORD &Key, TShiftState Shift);
    // One per column, each bound to both overflow events of the column's peak bar.
    void MMLevel1GainOverflow(TObject *Sender);
    void MMLevel2PcmOverflow(TObject *Sender);
    void MMLevel3PcmOverflow(TObject *Sender);
    void MMLevel4PcmOverflow(TObject *Sender);
    void MMLevel5PcmOverflow(TObject *Sender);
    void MMLevel6PcmOverflow(TObject *Sender);
    void Timer_resetTimer(TObject *Sender);
    void Lab_LClick(TObject *Sender);
    void lab_peak1Click(TObject *Sender);

    // Overflows counted per column since the last reset of the counters.
    std::array<std::int32_t, 6> OverflowCount{};

    TImage *Image1 = nullptr;
    TMMLevel *MMLevel1 = nullptr;
    TMMLevel *MMLevel2 = nullptr;
    TMMLevel *MMLevel3 = nullptr;
    TMMLevel *MMLevel4 = nullptr;
    TMMLevel *MMLevel5 = nullptr;
    TMMLevel *MMLevel6 = nullptr;
    TMMLevel *Level1 = nullptr;
    TMMLevel *Level2 = nullptr;
    TMMLevel *Level3 = nullptr;
    TMMLevel *Level4 = nullptr;
    TMMLevel *Level5 = nullptr;
    TMMLevel *Level6 = nullptr;
    TMMLED *LED_L = nullptr;
    TMMLED *LED_R = nullptr;
    TMMLED *LED_sl = nullptr;
    TMMLED *LED_sr = nullptr;
    TMMLED *LED_c = nullptr;
    TMMLED *led_sub = nullptr;
    TImage *ima_nordic1 = nullptr;
    TImage *ima_nordic2 = nullptr;
    TImage *ima_nordic3 = nullptr;
    TImage *ima_nordic4 = nullptr;
    TImage *ima_nordic5 = nullptr;
    TImage *ima_nordic6 = nullptr;
    TMMLevelScale *MMLevelScale1 = nullptr;
    TMMLevelScale *MMLevelScale2 = nullptr;
    TMMLevelScale *MMLevelScale3 = nullptr;
    TMMLevelScale *MMLevelScale4 = nullptr;
    TMMLevelScale *MMLevelScale5 = nullptr;
    TMMLevelScale *MMLevelScale6 = nullptr;
    TLabel *Lab_L = nullptr;
    TLabel *lab_R = nullptr;
    TLabel *lab_c = nullptr;
    TLabel *lab_sl = nullptr;
    TLabel *lab_sr = nullptr;
    TLabel *lab_sub = nullptr;
    TLabel *lab_peak1 = nullptr;
    TLabel *lab_peak2 = nullptr;
    TLabel *lab_peak3 = nullptr;
    TLabel *lab_peak4 = nullptr;
    TLabel *lab_peak5 = nullptr;
    TLabel *lab_peak6 = nullptr;
    TLabel *lab_norm = nullptr;
    TTimer *Timer_reset = nullptr;

    // Column by column, left to right.
    std::array<TMMLevel *, 6> PeakBars() const;
    std::array<TMMLevel *, 6> RmsBars() const;
    std::array<TImage *, 6> ScaleImages() const;
    std::array<TMMLevelScale *, 6> LevelScales() const;
    std::array<TMMLED *, 6> Leds() const;
    std::array<TLabel *, 6> MaxPeakReadouts() const;
    std::array<TLabel *, 6> OverflowCounters() const;

private:
    // Column is 0-based.
    void ColumnOverflow(std::size_t Column);
};

extern TfLevel *fLevel;

// The caption of a maximum-peak readout after a reset.
inline constexpr const char *ResetReadoutCaption = "-00,00 dB";
