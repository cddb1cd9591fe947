/*
 * Runs the main window: it fills the screen, performs the meter's start-up when shown and its
 * shut-down when closed, and stores the settings. The start-up relies on the other windows
 * (fSet_Level, fSet_corre, fSound, fMenu, fLevel, fCorre, fScope, FrmInfo) already existing,
 * because it calls their handlers and sets their controls. Two one-shot timers finish the
 * start-up, and closing_ keeps the device timer away from the inputs once the shut-down has begun.
 * A failing input clears the stored "first", so the next start opens the sound dialog instead of
 * capturing. The peak hold editors and Lab_LClick push their values into the level window's bars.
 */
#include "meter/uMain.h"

#include "meter/Settings.h"
#include "meter/uCorre.h"
#include "meter/uInfo.h"
#include "meter/uLevel.h"
#include "meter/uMenu.h"
#include "meter/uScope.h"
#include "meter/uSet_Level.h"
#include "meter/uSet_corre.h"
#include "meter/uSound.h"
#include "platform/classlib/registry.h"
#include "platform/classlib/screen.h"

TForm1 *Form1 = nullptr;

namespace {

// The window reaches beyond the screen's right edge and leaves its bottom strip free.
constexpr int widthBeyondScreen = 15;
constexpr int heightShortOfScreen = 15;
// Space FormResize keeps between the menu button and the window's right edge.
constexpr int rightMargin = 15;

constexpr TColor scaleColor = 0xF0FBFF;
constexpr TColor correlationPositiveColor = 0x00FF00;
constexpr TColor correlationZeroColor = 0x00FFFF;
constexpr TColor correlationNegativeColor = 0x0000FF;
constexpr std::int32_t correlationBarCentre = 150;

} // namespace

TClass TForm1::StaticClass()
{
    using F = TForm1;
    static const TClassInfo info = TClassBuilder<F, TForm>("TForm1")
                                       .Field("Image1", &F::Image1)
                                       .Field("In_12", &F::In_12)
                                       .Field("In_34", &F::In_34)
                                       .Field("In_56", &F::In_56)
                                       .Field("MMPeakDetect1", &F::MMPeakDetect1)
                                       .Field("MMPeakDetect2", &F::MMPeakDetect2)
                                       .Field("MMPeakDetect3", &F::MMPeakDetect3)
                                       .Field("MMConnector1", &F::MMConnector1)
                                       .Field("mmConnector2", &F::mmConnector2)
                                       .Field("MMConnector3", &F::MMConnector3)
                                       .Field("os_L", &F::os_L)
                                       .Field("Os_R", &F::Os_R)
                                       .Field("Os_C", &F::Os_C)
                                       .Field("os_S_L", &F::os_S_L)
                                       .Field("Os_S_R", &F::Os_S_R)
                                       .Field("Ima_exit", &F::Ima_exit)
                                       .Field("ps_menue", &F::ps_menue)
                                       .Field("Image2", &F::Image2)
                                       .Field("Ima_prefer", &F::Ima_prefer)
                                       .Field("pp_master", &F::pp_master)
                                       .Field("cb_downLevels", &F::cb_downLevels)
                                       .Field("cb_RMS", &F::cb_RMS)
                                       .Field("rg_down", &F::rg_down)
                                       .Field("sp_delay", &F::sp_delay)
                                       .Field("sp_speed", &F::sp_speed)
                                       .Field("sp_peak", &F::sp_peak)
                                       .Field("se_gainL", &F::se_gainL)
                                       .Field("se_sur_l", &F::se_sur_l)
                                       .Field("se_sur_r", &F::se_sur_r)
                                       .Field("Label1", &F::Label1)
                                       .Field("Label2", &F::Label2)
                                       .Field("Label3", &F::Label3)
                                       .Field("Label4", &F::Label4)
                                       .Field("Label5", &F::Label5)
                                       .Field("Label6", &F::Label6)
                                       .Field("Label7", &F::Label7)
                                       .Field("Label8", &F::Label8)
                                       .Field("Label9", &F::Label9)
                                       .Field("MMLabel3", &F::MMLabel3)
                                       .Field("t_Move", &F::t_Move)
                                       .Field("Timer_black", &F::Timer_black)
                                       .Field("TimerOver", &F::TimerOver)
                                       .Field("SkinData1", &F::SkinData1)
                                       .Method("FormCreate", &F::FormCreate)
                                       .Method("FormShow", &F::FormShow)
                                       .Method("FormClose", &F::FormClose)
                                       .Method("FormResize", &F::FormResize)
                                       .Method("Ima_exitClick", &F::Ima_exitClick)
                                       .Method("t_MoveTimer", &F::t_MoveTimer)
                                       .Method("Timer_blackTimer", &F::Timer_blackTimer)
                                       .Method("TimerOverTimer", &F::TimerOverTimer)
                                       .Method("In_34Error", &F::In_34Error)
                                       .Method("In_56Error", &F::In_56Error)
                                       .Method("MMLabel3Click", &F::MMLabel3Click)
                                       .Method("sp_delayChange", &F::sp_delayChange)
                                       .Method("sp_speedChange", &F::sp_speedChange)
                                       .Method("MMPeakDetect1PeakReady", &F::MMPeakDetect1PeakReady)
                                       .Method("MMPeakDetect2PeakReady", &F::MMPeakDetect2PeakReady)
                                       .Method("MMPeakDetect3PeakReady", &F::MMPeakDetect3PeakReady)
                                       .Method("FormKeyDown", &F::FormKeyDown)
                                       .Method("Ima_preferClick", &F::Ima_preferClick)
                                       .Method("MMConnector1Trigger", &F::MMConnector1Trigger)
                                       .Method("mmConnector2Trigger", &F::mmConnector2Trigger)
                                       .Method("MMConnector3Trigger", &F::MMConnector3Trigger)
                                       .Build();
    return &info;
}

void TForm1::FormCreate(TObject *)
{
    SetDoubleBuffered(true);
    SetLeft(0);
    SetTop(0);
    // The window starts at 0,0; on a 1920 by 1080 screen it becomes 1935 wide and 1065 high.
    SetWidth(Screen->Width() + widthBeyondScreen);
    SetHeight(Screen->Height() - heightShortOfScreen);
}

// The start-up: settings into the controls, applied, devices set, capture started or the
// sound dialog shown, the splash closed.
void TForm1::FormShow(TObject *)
{
    // The six maxima start at -1, the same value Lab_LClick resets them to.
    MaxPeakL = MaxPeakR = MaxPeakC = MaxPeakLfe = MaxPeakLs = MaxPeakRs = -1;

    ScaleColor = scaleColor;
    CorrelationPositiveColor = correlationPositiveColor;
    CorrelationZeroColor = correlationZeroColor;
    CorrelationNegativeColor = correlationNegativeColor;

    // These defaults are set before LoadSettings, so any value it loads takes their place.
    BallAverage = 20;
    RmsLength = 100;
    CorrelationFill = 1;
    CorrelationAverage = 70;

    LoadSettings();

    // These handlers run after LoadSettings, with this as Sender, so that they act on the loaded
    // control values.
    fSet_Level->MMLEDSpin5Change(this);
    fSet_Level->MMLEDSpin1Change(this);
    fSet_Level->CheckBox2Click(this);
    cb_DBFSClick(this);
    fSet_Level->MMColorButton1Change(this);
    fSet_Level->MMColorButton2Change(this);
    fSet_Level->MMColorButton3Change(this);
    fSet_Level->color_rmsbChange(this);
    fSet_Level->ColorRmsMChange(this);
    fSet_Level->Color_rmsHChange(this);
    color_1Change(this);
    fSet_Level->rg_MeterClick(this);
    fSet_Level->rg_integralClick(this);
    fSet_corre->rg_correlationClick(this);

    // Each of the ten bars is drawn at 1000 thousandths, that is 1.0.
    for (int bar = 1; bar <= 10; ++bar)
        ShowCorrelation(bar, 1000);

    CorrelationMinHold.fill(correlationBarCentre);
    CorrelationMaxHold.fill(correlationBarCentre);

    // The device's current ID is the default, so with nothing stored the definition's device
    // stays.
    In_12->SetDeviceID(ReadSetting("In_12", In_12->GetDeviceID()));
    In_34->SetDeviceID(ReadSetting("In_34", In_34->GetDeviceID()));
    In_56->SetDeviceID(ReadSetting("In_56", In_56->GetDeviceID()));

    // The stored choice is restored first, then applied through the sound dialog's handler.
    fSound->rg_sample->SetItemIndex(ReadSetting("Samplerate", fSound->rg_sample->ItemIndex()));
    fSound->rg_sampleClick(this);

    // The value is read as int32_t and kept as int16_t. Only 1, the value the shut-down leaves,
    // starts the three inputs at once. Each StartInput swallows its own failure, so all three are
    // tried before the lists are filled. Any other value fills the lists and opens the sound
    // dialog through the menu's handler.
    FirstFlag = static_cast<std::int16_t>(ReadSetting("first", std::int32_t{0}));
    if (FirstFlag == 1) {
        StartInput(In_12, &TForm1::In_12Error);
        StartInput(In_34, &TForm1::In_34Error);
        StartInput(In_56, &TForm1::In_56Error);
        FillDeviceLists();
    } else {
        FillDeviceLists();
        fMenu->Ima_soundClick(this);
    }

    // Once more, which also clears the readouts; then the stored overload points win over the
    // standard's.
    fSet_Level->rg_MeterClick(this);
    fSet_Level->MMLEDSpin55->SetValue(ReadSetting("Ol", std::int32_t{86}));
    fSet_Level->MMLEDSpin1->SetValue(ReadSetting("Ol_2", std::int32_t{58}));
    fSet_Level->MMLEDSpin1Change(this);
    fSet_Level->MMLEDSpin55Change(this);
    fSet_Level->MMLEDSpin2Change(this);

    // The splash closes only after the capture start; then the correlation and scope windows
    // appear and the two one-shot timers start.
    FrmInfo->Close();
    fCorre->Show();
    fScope->Show();

    Timer_black->SetEnabled(true);
    t_Move->SetEnabled(true);
}

// The shut-down: capture closed, windows closed (each stores its place), every setting
// stored, and "first" left at 1 so that the next start captures at once.
void TForm1::FormClose(TObject *, TCloseAction &)
{
    // The device timer, still pending when the window closes within 2 s of the start, would
    // restart the inputs during the shut-down (closing an input pumps messages): it is stopped
    // first, and its handler does nothing from here on.
    closing_ = true;
    t_Move->SetEnabled(false);

    // The inputs are closed after t_Move is stopped, and in the reverse order of their start.
    In_56->Close();
    In_34->Close();
    In_12->Close();

    fScope->Close();
    fCorre->Close();
    fLevel->Close();

    TimerOver->SetEnabled(false);
    Timer_black->SetEnabled(false);

    SaveSettings();
    // This is written after SaveSettings, so it is the last value stored under "first".
    WriteSetting("first", true);
}

void TForm1::FormResize(TObject *)
{
    // The menu panel ends rightMargin short of the right edge, and the exit image ends where the
    // panel begins. Example: a width of 1935, a panel 100 wide and an image 40 wide put the panel
    // at 1820 and the image at 1780.
    Ima_exit->SetLeft(Width() - Ima_exit->Width() - ps_menue->Width() - rightMargin);
    ps_menue->SetLeft(Width() - ps_menue->Width() - rightMargin);
}

void TForm1::Ima_exitClick(TObject *)
{
    Close();
}

// One-shot: after a close has begun it returns at once and stays off. Otherwise it runs the sound
// dialog's Image2Click when FirstFlag is not 0, stops itself and closes the splash.
void TForm1::t_MoveTimer(TObject *)
{
    if (closing_)
        return;
    if (FirstFlag != 0)
        fSound->Image2Click(this);
    t_Move->SetEnabled(false);
    FrmInfo->Close();
}

// One-shot: paints the window black and sets the inactive colour of the four level spin editors to
// black. It then gives the splash a dialog border and stops itself.
void TForm1::Timer_blackTimer(TObject *)
{
    SetColor(clBlack);
    for (TMMLEDSpin *spin : {fSet_Level->MMLEDSpin1, fSet_Level->MMLEDSpin55,
                             fSet_Level->MMLEDSpin5, fSet_Level->MMLEDSpin2})
        spin->SetInactiveColor(clBlack);
    FrmInfo->SetBorderStyle(TFormBorderStyle::bsDialog);
    Timer_black->SetEnabled(false);
}

// Started by Lab_LClick; at its tick every level LED goes out and the timer stops, so it fires
// once per start.
void TForm1::TimerOverTimer(TObject *)
{
    for (TMMLED *led : fLevel->Leds())
        led->SetEnabled(false);
    TimerOver->SetEnabled(false);
}

// Removes FirstKey under HKEY_CURRENT_USER when it is there and stores "first" as 0, so the next
// start takes the sound-dialog branch. The other two inputs' error handlers do the same by calling
// this one.
void TForm1::In_12Error(TObject *)
{
    TRegistry Reg;
    Reg.SetRootKey(HKEY_CURRENT_USER);
    if (Reg.KeyExists(FirstKey))
        Reg.DeleteKey(FirstKey);
    WriteSetting("first", std::int32_t{0});
}

void TForm1::In_34Error(TObject *Sender)
{
    In_12Error(Sender);
}

void TForm1::In_56Error(TObject *Sender)
{
    In_12Error(Sender);
}

// Only Exception is caught; any other thrown type passes on to the caller. The handler runs before
// Close, with the input as Sender.
void TForm1::StartInput(TMMWaveIn *Input, void (TForm1::*ErrorHandler)(TObject *))
{
    try {
        Input->Start();
    } catch (const Exception &) {
        (this->*ErrorHandler)(Input);
        Input->Close();
    }
}

void TForm1::MMLabel3Click(TObject *)
{
    pp_master->UndoMove();
}

void TForm1::sp_delayChange(TObject *)
{
    // Each peak bar gets the delay; a delay of 0 sets 0 held peaks, and any other value sets 2.
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->SetPeakDelay(sp_delay->Value());
    // No hold time, no held peak.
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->SetNumPeaks(sp_delay->Value() != 0 ? 2 : 0);
}

void TForm1::sp_speedChange(TObject *)
{
    for (TMMLevel *bar : fLevel->PeakBars())
        bar->SetPeakSpeed(sp_speed->Value());
}

void TForm1::Lab_LClick(TObject *)
{
    MaxPeakL = MaxPeakR = MaxPeakC = MaxPeakLfe = MaxPeakLs = MaxPeakRs = -1;
    // The lambda reaches the bars through fLevel, so the level window must exist. Setting 0 and
    // then 2 held peaks on all twelve bars, six peak and six RMS, drops the peaks held so far.
    // TimerOver is started between the two calls and puts the LEDs out at its tick.
    auto setNumPeaks = [](std::int32_t Value) {
        for (TMMLevel *bar : fLevel->PeakBars())
            bar->SetNumPeaks(Value);
        for (TMMLevel *bar : fLevel->RmsBars())
            bar->SetNumPeaks(Value);
    };
    setNumPeaks(0);
    TimerOver->SetEnabled(true);
    setNumPeaks(2);
}

void TForm1::cb_DBFSClick(TObject *Sender)
{
    // Only resets the maxima and held peaks, as Lab_LClick does.
    Lab_LClick(Sender);
}

void TForm1::color_1Change(TObject *Sender)
{
    // Redraws every bar at 1000 thousandths and places the menu and exit images again.
    for (int bar = 1; bar <= 10; ++bar)
        ShowCorrelation(bar, 1000);
    FormResize(Sender);
}
