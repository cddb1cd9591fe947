/*
 * Builds the level window and routes each column's overflow to that column's LED and counter. The
 * accessors gather components of one kind into six-entry arrays, index 0 to 5, which the main
 * window also uses for the peak bars and LEDs. An overflow lights the column's LED, raises its
 * counter and starts Timer_reset. That timer's tick puts out every LED, clears the maximum peaks
 * through Lab_LClick and stops the timer. Only a click on lab_peak1 clears the counters.
 * Lab_LClick writes into Form1, so the main window must exist before it runs.
 */
#include "meter/uLevel.h"

#include "meter/KeyMap.h"
#include "meter/Settings.h"
#include "meter/uMain.h"

#include <string>

TfLevel *fLevel = nullptr;

TClass TfLevel::StaticClass()
{
    using F = TfLevel;
    static const TClassInfo info = TClassBuilder<F, TForm>("TfLevel")
                                       .Field("Image1", &F::Image1)
                                       .Field("MMLevel1", &F::MMLevel1)
                                       .Field("MMLevel2", &F::MMLevel2)
                                       .Field("MMLevel3", &F::MMLevel3)
                                       .Field("MMLevel4", &F::MMLevel4)
                                       .Field("MMLevel5", &F::MMLevel5)
                                       .Field("MMLevel6", &F::MMLevel6)
                                       .Field("Level1", &F::Level1)
                                       .Field("Level2", &F::Level2)
                                       .Field("Level3", &F::Level3)
                                       .Field("Level4", &F::Level4)
                                       .Field("Level5", &F::Level5)
                                       .Field("Level6", &F::Level6)
                                       .Field("LED_L", &F::LED_L)
                                       .Field("LED_R", &F::LED_R)
                                       .Field("LED_sl", &F::LED_sl)
                                       .Field("LED_sr", &F::LED_sr)
                                       .Field("LED_c", &F::LED_c)
                                       .Field("led_sub", &F::led_sub)
                                       .Field("ima_nordic1", &F::ima_nordic1)
                                       .Field("ima_nordic2", &F::ima_nordic2)
                                       .Field("ima_nordic3", &F::ima_nordic3)
                                       .Field("ima_nordic4", &F::ima_nordic4)
                                       .Field("ima_nordic5", &F::ima_nordic5)
                                       .Field("ima_nordic6", &F::ima_nordic6)
                                       .Field("MMLevelScale1", &F::MMLevelScale1)
                                       .Field("MMLevelScale2", &F::MMLevelScale2)
                                       .Field("MMLevelScale3", &F::MMLevelScale3)
                                       .Field("MMLevelScale4", &F::MMLevelScale4)
                                       .Field("MMLevelScale5", &F::MMLevelScale5)
                                       .Field("MMLevelScale6", &F::MMLevelScale6)
                                       .Field("Lab_L", &F::Lab_L)
                                       .Field("lab_R", &F::lab_R)
                                       .Field("lab_c", &F::lab_c)
                                       .Field("lab_sl", &F::lab_sl)
                                       .Field("lab_sr", &F::lab_sr)
                                       .Field("lab_sub", &F::lab_sub)
                                       .Field("lab_peak1", &F::lab_peak1)
                                       .Field("lab_peak2", &F::lab_peak2)
                                       .Field("lab_peak3", &F::lab_peak3)
                                       .Field("lab_peak4", &F::lab_peak4)
                                       .Field("lab_peak5", &F::lab_peak5)
                                       .Field("lab_peak6", &F::lab_peak6)
                                       .Field("lab_norm", &F::lab_norm)
                                       .Field("Timer_reset", &F::Timer_reset)
                                       .Method("FormShow", &F::FormShow)
                                       .Method("FormClose", &F::FormClose)
                                       .Method("FormKeyDown", &F::FormKeyDown)
                                       .Method("MMLevel1GainOverflow", &F::MMLevel1GainOverflow)
                                       .Method("MMLevel2PcmOverflow", &F::MMLevel2PcmOverflow)
                                       .Method("MMLevel3PcmOverflow", &F::MMLevel3PcmOverflow)
                                       .Method("MMLevel4PcmOverflow", &F::MMLevel4PcmOverflow)
                                       .Method("MMLevel5PcmOverflow", &F::MMLevel5PcmOverflow)
                                       .Method("MMLevel6PcmOverflow", &F::MMLevel6PcmOverflow)
                                       .Method("Timer_resetTimer", &F::Timer_resetTimer)
                                       .Method("Lab_LClick", &F::Lab_LClick)
                                       .Method("lab_peak1Click", &F::lab_peak1Click)
                                       .Build();
    return &info;
}

// Each accessor builds its array anew from the fields' current values, so it sees what
// ReadDefinition set; nothing is cached.
std::array<TMMLevel *, 6> TfLevel::PeakBars() const
{
    return {MMLevel1, MMLevel2, MMLevel3, MMLevel4, MMLevel5, MMLevel6};
}

std::array<TMMLevel *, 6> TfLevel::RmsBars() const
{
    return {Level1, Level2, Level3, Level4, Level5, Level6};
}

std::array<TImage *, 6> TfLevel::ScaleImages() const
{
    return {ima_nordic1, ima_nordic2, ima_nordic3, ima_nordic4, ima_nordic5, ima_nordic6};
}

std::array<TMMLevelScale *, 6> TfLevel::LevelScales() const
{
    return {MMLevelScale1, MMLevelScale2, MMLevelScale3,
            MMLevelScale4, MMLevelScale5, MMLevelScale6};
}

std::array<TMMLED *, 6> TfLevel::Leds() const
{
    // Columns 3 to 5 carry LED_sl, LED_sr and LED_c, whatever their names say.
    return {LED_L, LED_R, LED_sl, LED_sr, LED_c, led_sub};
}

std::array<TLabel *, 6> TfLevel::MaxPeakReadouts() const
{
    return {Lab_L, lab_R, lab_c, lab_sl, lab_sr, lab_sub};
}

// The index here is the column index of OverflowCount and of Leds, which ColumnOverflow relies on:
// column 1 is lab_peak2, OverflowCount[1] and LED_R.
std::array<TLabel *, 6> TfLevel::OverflowCounters() const
{
    return {lab_peak1, lab_peak2, lab_peak3, lab_peak4, lab_peak5, lab_peak6};
}

void TfLevel::FormShow(TObject *)
{
    // The stored place is read with the current one as the default, under the keys that FormClose
    // writes back.
    SetLeft(ReadSetting("Level Left", Left()));
    SetTop(ReadSetting("Level Top", Top()));
}

void TfLevel::FormClose(TObject *, TCloseAction &)
{
    WriteSetting("Level Left", Left());
    WriteSetting("Level Top", Top());
}

void TfLevel::FormKeyDown(TObject *, WORD &Key, TShiftState)
{
    CommonKeyDown(Key);
}

// Column indexes the arrays without a bounds check; only the six handlers below call it, with
// constants 0 to 5. Example: a third overflow on column 1 takes OverflowCount[1] from 2 to 3,
// shows "3" on lab_peak2 and lights LED_R.
void TfLevel::ColumnOverflow(std::size_t Column)
{
    TLabel *counter = OverflowCounters()[Column];
    counter->SetVisible(true);
    // The count wraps rather than overflows.
    OverflowCount[Column] =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(OverflowCount[Column]) + 1U);
    // At 2147483647 the unsigned sum is 2147483648, which converts back to -2147483648, so the
    // caption then turns negative.
    counter->SetCaption(std::to_string(OverflowCount[Column]));
    // The LED stays lit until Timer_reset's tick or the main window's TimerOverTimer puts every
    // LED out.
    Leds()[Column]->SetEnabled(true);
    // A running timer keeps its interval: the LEDs go out one second after the first overflow.
    Timer_reset->SetEnabled(true);
}

// Each of the six handlers passes its fixed column, 0 for MMLevel1 up to 5 for MMLevel6.
void TfLevel::MMLevel1GainOverflow(TObject *)
{
    ColumnOverflow(0);
}

void TfLevel::MMLevel2PcmOverflow(TObject *)
{
    ColumnOverflow(1);
}

void TfLevel::MMLevel3PcmOverflow(TObject *)
{
    ColumnOverflow(2);
}

void TfLevel::MMLevel4PcmOverflow(TObject *)
{
    ColumnOverflow(3);
}

void TfLevel::MMLevel5PcmOverflow(TObject *)
{
    ColumnOverflow(4);
}

void TfLevel::MMLevel6PcmOverflow(TObject *)
{
    ColumnOverflow(5);
}

// The order is: LEDs out, then maximum peaks and readouts reset, then the timer stopped, so each
// start by ColumnOverflow gives one tick. The overflow counters are left as they are.
void TfLevel::Timer_resetTimer(TObject *Sender)
{
    for (TMMLED *led : Leds())
        led->SetEnabled(false);
    Lab_LClick(Sender);
    Timer_reset->SetEnabled(false);
}

void TfLevel::Lab_LClick(TObject *)
{
    // Zeroes the six maxima in the main window, then sets each readout to ResetReadoutCaption.
    Form1->MaxPeakL = 0;
    Form1->MaxPeakR = 0;
    Form1->MaxPeakC = 0;
    Form1->MaxPeakLfe = 0;
    Form1->MaxPeakLs = 0;
    Form1->MaxPeakRs = 0;
    for (TLabel *readout : MaxPeakReadouts())
        readout->SetCaption(ResetReadoutCaption);
}

void TfLevel::lab_peak1Click(TObject *)
{
    // All six counts go to zero and all counters hide; the next overflow on a column shows its
    // counter again with "1".
    OverflowCount.fill(0);
    for (TLabel *counter : OverflowCounters())
        counter->SetVisible(false);
}
