#pragma once

// The main window: full screen, owner of the three capture chains and of the five hidden
// oscilloscopes whose recorded points the correlations are computed from. Its show handler is
// the meter's start-up, its close handler the shut-down that stores every setting.
//
// The other windows' units add their handlers of this window (trigger and peak handlers,
// correlation bars, scale images, key map) to this class in file pairs of their own.

#include "controls/MMConect.h"
#include "controls/MMLevel.h"
#include "controls/MMOscope.h"
#include "engine/MMPeak.h"
#include "engine/MMWavIn.h"
#include "meter/CorrelationBar.h"
#include "meter/uMainAnalysis.h"
#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/spin.h"
#include "platform/classlib/stdctrls.h"
#include "platform/widgets/mmlabel.h"
#include "platform/widgets/movablepanel.h"
#include "platform/widgets/skindata.h"

#include <array>
#include <cstdint>
#include <map>
#include <utility>

class TForm1 : public TForm
{
public:
    explicit TForm1(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // Handlers bound by the definition.
    void FormCreate(TObject *Sender);
    void FormShow(TObject *Sender);
    void FormClose(TObject *Sender, TCloseAction &Action);
    void FormResize(TObject *Sender);
    void Ima_exitClick(TObject *Sender);
    void t_MoveTimer(TObject *Sender);
    void Timer_blackTimer(TObject *Sender);
    void TimerOverTimer(TObject *Sender);
    void In_34Error(TObject *Sender);
    void In_56Error(TObject *Sender);
    void MMLabel3Click(TObject *Sender);
    // The hidden panel's peak hold editors.
    void sp_delayChange(TObject *Sender);
    void sp_speedChange(TObject *Sender);
    // The key map the main, level and correlation windows share (KeyMap.cpp).
    void FormKeyDown(TObject *Sender, WORD &Key, TShiftState Shift);
    // Shows the menu (uMenu.cpp).
    void Ima_preferClick(TObject *Sender);

    // Called by other windows and by the start-up.
    void In_12Error(TObject *Sender);
    // Starts Input; when the start fails the failure is swallowed, ErrorHandler runs and the
    // input is closed, so that the caller goes on with the next input.
    void StartInput(TMMWaveIn *Input, void (TForm1::*ErrorHandler)(TObject *));
    // The three inputs' sample rate from the sound dialog's choice (uSound.cpp).
    void rg_sampleClick(TObject *Sender);
    // Appends the mapper and every wave-in device to the sound dialog's three lists and selects
    // each input's device (uSound.cpp).
    void FillDeviceLists();
    void Lab_LClick(TObject *Sender);
    void cb_DBFSClick(TObject *Sender);
    void color_1Change(TObject *Sender);
    // The level window's scale images (uMainScales.cpp) and maximum-peak readouts
    // (uMainPeaks.cpp).
    void DrawScaleK20(TImage *Image);
    void DrawScaleK14(TImage *Image);
    void DrawScaleK12(TImage *Image);
    void DrawScaleEbu(TImage *Image);
    void DrawScaleBbc(TImage *Image);
    void DrawScaleNordic(TImage *Image);
    void DrawScaleDin(TImage *Image);
    void MMPeakDetect1PeakReady(TObject *Sender, std::int32_t index, std::int32_t Value);
    void MMPeakDetect2PeakReady(TObject *Sender, std::int32_t index, std::int32_t Value);
    void MMPeakDetect3PeakReady(TObject *Sender, std::int32_t index, std::int32_t Value);
    // The analysis of every refresh step (uMainAnalysis.cpp): the connectors' trigger handlers,
    // the ten pair correlations, the ball and the RMS bars.
    void MMConnector1Trigger(TObject *Sender);
    void mmConnector2Trigger(TObject *Sender);
    void MMConnector3Trigger(TObject *Sender);
    void ComputeCorrelationLR();
    void ComputeCorrelationLsRs();
    void ComputeCorrelationLLs();
    void ComputeCorrelationRRs();
    void ComputeCorrelationCL();
    void ComputeCorrelationCR();
    void ComputeCorrelationCLs();
    void ComputeCorrelationCRs();
    void ComputeCorrelationRLs();
    void ComputeCorrelationLRs();
    void ComputeBallPosition();
    void MoveBall();
    void UpdateRmsBar(TMMLevel *Rms, TMMLevel *Peak);
    // The correlation bars (uMainAnalysis.cpp): v in thousandths on bar N.
    void ShowCorrelation1(std::int32_t v);
    void ShowCorrelation2(std::int32_t v);
    void ShowCorrelation3(std::int32_t v);
    void ShowCorrelation4(std::int32_t v);
    void ShowCorrelation5(std::int32_t v);
    void ShowCorrelation6(std::int32_t v);
    void ShowCorrelation7(std::int32_t v);
    void ShowCorrelation8(std::int32_t v);
    void ShowCorrelation9(std::int32_t v);
    void ShowCorrelation10(std::int32_t v);
    void ShowCorrelation(int Bar, std::int32_t v);
    void DrawCorrelationBar(TImage *Image, std::int32_t MaxHold, std::int32_t MinHold,
                            std::int32_t Position);
    // The settings store (Settings.cpp).
    void SaveSettings();
    void LoadSettings();

    // State the windows share.
    std::int32_t MaxPeakL = 0;
    std::int32_t MaxPeakR = 0;
    std::int32_t MaxPeakC = 0;
    std::int32_t MaxPeakLfe = 0;
    std::int32_t MaxPeakLs = 0;
    std::int32_t MaxPeakRs = 0;
    // The analysis's lengths hold their start-up values from the window's creation on, so that
    // no average divides by zero even when a chain runs before the start-up (a test's).
    std::int32_t BallAverage = 20;
    std::int32_t BallCenterX = 0;
    std::int32_t BallCenterY = 0;
    std::int32_t CorrelationAverage = 70;
    std::int32_t CorrelationFill = 1;
    // Number of level-history entries an RMS bar averages.
    std::uint16_t RmsLength = 100;
    // The stored "first" as the start-up read it.
    std::int16_t FirstFlag = 0;
    TColor ScaleColor = 0;
    TColor CorrelationPositiveColor = 0;
    TColor CorrelationZeroColor = 0;
    TColor CorrelationNegativeColor = 0;
    // dB offset of the maximum-peak texts, set with the meter standard.
    std::int32_t ReferenceOffset = 0;
    // Hold positions of the ten correlation bars: bar N at index N - 1.
    std::array<std::int32_t, 10> CorrelationMinHold{};
    std::array<std::int32_t, 10> CorrelationMaxHold{};
    // The correlations' rings, the ball's position and rings.
    MainAnalysisState Analysis;

    // Components, as the definition names them.
    TImage *Image1 = nullptr;
    TMMWaveIn *In_12 = nullptr;
    TMMWaveIn *In_34 = nullptr;
    TMMWaveIn *In_56 = nullptr;
    TMMPeakDetect *MMPeakDetect1 = nullptr;
    TMMPeakDetect *MMPeakDetect2 = nullptr;
    TMMPeakDetect *MMPeakDetect3 = nullptr;
    TMMConnector *MMConnector1 = nullptr;
    TMMConnector *mmConnector2 = nullptr;
    TMMConnector *MMConnector3 = nullptr;
    TMMOscope *os_L = nullptr;
    TMMOscope *Os_R = nullptr;
    TMMOscope *Os_C = nullptr;
    TMMOscope *os_S_L = nullptr;
    TMMOscope *Os_S_R = nullptr;
    TImage *Ima_exit = nullptr;
    TabfMovablePanel *ps_menue = nullptr;
    TImage *Image2 = nullptr;
    TImage *Ima_prefer = nullptr;
    TabfMovablePanel *pp_master = nullptr;
    TCheckBox *cb_downLevels = nullptr;
    TCheckBox *cb_RMS = nullptr;
    TRadioGroup *rg_down = nullptr;
    TSpinEdit *sp_delay = nullptr;
    TSpinEdit *sp_speed = nullptr;
    TSpinEdit *sp_peak = nullptr;
    TSpinEdit *se_gainL = nullptr;
    TSpinEdit *se_sur_l = nullptr;
    TSpinEdit *se_sur_r = nullptr;
    TLabel *Label1 = nullptr;
    TLabel *Label2 = nullptr;
    TLabel *Label3 = nullptr;
    TLabel *Label4 = nullptr;
    TLabel *Label5 = nullptr;
    TLabel *Label6 = nullptr;
    TLabel *Label7 = nullptr;
    TLabel *Label8 = nullptr;
    TLabel *Label9 = nullptr;
    TMMLabel *MMLabel3 = nullptr;
    TTimer *t_Move = nullptr;
    TTimer *Timer_black = nullptr;
    TTimer *TimerOver = nullptr;
    TSkinData *SkinData1 = nullptr;

private:
    // What the image's picture shows now; bar N's entry found at once.
    CorrelationBarDrawing &DrawnCorrelationBar(const TImage *Image);
    CorrelationBarDrawing &DrawnCorrelationBar(int Bar, const TImage *Image);

    // Set by the close handler: from then on no timer of the start-up may touch the inputs.
    bool closing_ = false;
    // What each bar's picture shows now. No entry is ever taken out, so that bar N's entry,
    // with its image, stays at index N - 1 of the second table.
    std::map<const TImage *, CorrelationBarDrawing> DrawnCorrelationBars;
    std::array<std::pair<const TImage *, CorrelationBarDrawing *>, 10> DrawnCorrelationBarOf{};
};

extern TForm1 *Form1;
