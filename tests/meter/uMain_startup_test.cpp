#include "meter_fixture.h"

#include "meter/uLevel.h"
#include "meter/uSet_Level.h"

#include "engine/MMUtils.h"
#include "platform/classlib/registry.h"
#include "platform/win/advapi32/winreg.h"

#include <optional>
#include <utility>
#include <vector>

// Its own namespace keeps its file-local names apart in a unity build.
namespace uMainStartupTest {

namespace {

using namespace metertest;
using namespace std::chrono_literals;

using MainWindowTest = MeterFixture;

constexpr std::int32_t absent = -99;

std::int32_t StoredFirst()
{
    return ReadSetting("first", absent);
}

TEST_F(MainWindowTest, FillsA1280x1024ScreenWithTheButtonsAtTheRightEdge)
{
    CreateWindows();
    EXPECT_EQ(Form1->Left(), 0);
    EXPECT_EQ(Form1->Top(), 0);
    EXPECT_EQ(Form1->Width(), 1295) << "15 pixels beyond the screen's right edge";
    EXPECT_EQ(Form1->Height(), 1009) << "15 pixels short of the screen's bottom";
    EXPECT_EQ(Form1->ps_menue->Left(), 1152);
    EXPECT_EQ(Form1->Ima_exit->Left(), 1051);
    EXPECT_EQ(application->MainForm(), Form1);
}

// The chains as the definition builds them: each input feeds its detector, each detector its
// connector, and the connectors feed the hidden oscilloscopes of their pair.
TEST_F(MainWindowTest, DefinitionBuildsTheThreeChains)
{
    CreateWindows();
    const struct
    {
        TMMWaveIn *input;
        TMMPeakDetect *detector;
        TMMConnector *connector;
        TMMOscope *scope1;
        TMMOscope *scope2;
    } chains[] = {
        {Form1->In_12, Form1->MMPeakDetect1, Form1->MMConnector1, Form1->os_L, Form1->Os_R},
        {Form1->In_34, Form1->MMPeakDetect2, Form1->mmConnector2, Form1->Os_C, nullptr},
        {Form1->In_56, Form1->MMPeakDetect3, Form1->MMConnector3, Form1->os_S_L, Form1->Os_S_R},
    };
    for (const auto &chain : chains) {
        SCOPED_TRACE(chain.input->Name());
        EXPECT_EQ(chain.input->GetOutput(), chain.detector);
        EXPECT_EQ(chain.detector->GetOutput(), chain.connector);
        EXPECT_EQ(chain.connector->GetOscope1(), chain.scope1);
        EXPECT_EQ(chain.connector->GetOscope2(), chain.scope2);
        EXPECT_EQ(chain.input->GetBufferSize(), 8192);
        EXPECT_EQ(chain.input->GetNumBuffers(), 2);
        EXPECT_EQ(chain.input->GetSampleRate(), 44100);
        EXPECT_EQ(chain.input->GetDeviceID(), MapperId);
        EXPECT_EQ(chain.detector->GetFFTLength(), 8192);
    }
    EXPECT_FALSE(Form1->In_12->OnError) << "only the second and third input report errors";
    EXPECT_TRUE(Form1->In_34->OnError);
    EXPECT_TRUE(Form1->In_56->OnError);
    // One lowered pixel of bevel leaves traces 298 columns wide; only the top-left corner of
    // each scope lies inside the window.
    for (TMMOscope *scope : {Form1->os_L, Form1->Os_R, Form1->Os_C, Form1->os_S_L, Form1->Os_S_R})
        EXPECT_EQ(scope->BevelExtent(), 1) << scope->Name();
    EXPECT_EQ(Form1->os_L->Left() + Form1->os_L->Width(), 2);
    EXPECT_EQ(Form1->os_L->Top() + Form1->os_L->Height(), 10);
    EXPECT_EQ(Form1->Os_S_R->Top() + Form1->Os_S_R->Height(), 2);
}

// Only a stored "first" 1 makes the start-up capture at once (see the capture tests); whatever
// it said, the splash goes and the start-up timers run.
TEST_F(MainWindowTest, StartUpWithoutFirstOneLeavesTheInputsClosed)
{
    const struct
    {
        const char *name;
        std::optional<std::int32_t> first;
    } cases[] = {
        {"first run", std::nullopt},
        {"first 2", 2},
        {"first 0", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfigHome store;
        if (c.first)
            StoreTestSignalDevices(*c.first);
        CreateWindows();
        Form1->Show();
        EXPECT_EQ(Form1->FirstFlag, c.first.value_or(0));
        for (TMMWaveIn *input : {Form1->In_12, Form1->In_34, Form1->In_56})
            EXPECT_TRUE(Closed(input)) << input->Name();
        EXPECT_FALSE(FrmInfo->Visible()) << "the show handler closes the splash";
        EXPECT_TRUE(Form1->Timer_black->Enabled());
        EXPECT_TRUE(Form1->t_Move->Enabled());
        EXPECT_EQ(StoredFirst(), c.first.value_or(absent)) << "the start-up stores nothing";
        DestroyWindows();
    }
}

TEST_F(MainWindowTest, StartUpSetsTheSharedState)
{
    CreateWindows();
    Form1->Show();
    for (std::int32_t tracker : {Form1->MaxPeakL, Form1->MaxPeakR, Form1->MaxPeakC,
                                 Form1->MaxPeakLfe, Form1->MaxPeakLs, Form1->MaxPeakRs})
        EXPECT_EQ(tracker, 0) << "the meter standard, applied last, resets the readouts";
    EXPECT_EQ(Form1->ScaleColor, TColor{0xF0FBFF});
    EXPECT_EQ(Form1->CorrelationPositiveColor, TColor{0x00FF00});
    EXPECT_EQ(Form1->CorrelationZeroColor, TColor{0x00FFFF});
    EXPECT_EQ(Form1->CorrelationNegativeColor, TColor{0x0000FF});
    EXPECT_EQ(Form1->BallAverage, 20);
    EXPECT_EQ(Form1->RmsLength, 100);
    EXPECT_EQ(Form1->CorrelationFill, 1);
    EXPECT_EQ(Form1->CorrelationAverage, 98) << "70, then the definition's SLOW applied";
    for (int bar = 0; bar < 10; ++bar) {
        EXPECT_EQ(Form1->CorrelationMinHold[bar], 150);
        EXPECT_EQ(Form1->CorrelationMaxHold[bar], 150);
    }
    EXPECT_TRUE(Form1->TimerOver->Enabled()) << "the readouts' reset starts the overflow timer";
}

// The start-up applies the stored settings through the dialogs' handlers even where the load
// changed no control, sets NumPeaks 2 on all twelve bars whatever "Leave max peak" says, and
// applies the stored overload points and spot spacing after the meter standard, which sets its
// own points.
TEST_F(MainWindowTest, StartUpAppliesTheStoredSettingsInItsOrder)
{
    const struct
    {
        const char *name;
        std::vector<std::pair<const char *, std::int32_t>> stored;
        int standard, point2, point1, spotSpace;
    } cases[] = {
        // DIN's points are 85 and 53; the store's defaults win.
        {"first run", {}, 1, 86, 58, 0},
        // K-14's points are 84 and 79. A stored spacing equal to the dialog's own changes no
        // control while loading.
        {"stored K-14, points, spacing 1, no peak hold",
         {{"Meter Mode", 6}, {"Ol", 91}, {"Ol_2", 44}, {"space", 1}, {"Leave max peak", 0}},
         6,
         91,
         44,
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfigHome store;
        for (const auto &[name, value] : c.stored)
            WriteSetting(name, value);
        CreateWindows();
        Form1->Show();
        for (TMMLevel *bar : fLevel->PeakBars()) {
            EXPECT_EQ(bar->MeterStandard, c.standard) << bar->Name();
            EXPECT_EQ(bar->SpotSpace(), c.spotSpace) << bar->Name();
            EXPECT_FALSE(bar->IntegrationOn) << bar->Name();
        }
        for (const auto &bars : {fLevel->PeakBars(), fLevel->RmsBars()})
            for (TMMLevel *bar : bars) {
                EXPECT_EQ(bar->Point2(), c.point2) << bar->Name();
                EXPECT_EQ(bar->Point1(), c.point1) << bar->Name();
                EXPECT_EQ(bar->Decay(), 9) << bar->Name();
                EXPECT_EQ(bar->NumPeaks(), 2) << bar->Name();
            }
        // The dialog's RMS colours and integration, which no load changed, applied all the same.
        for (TMMLevel *bar : fLevel->RmsBars()) {
            EXPECT_EQ(bar->Bar1Color(), clSilver) << bar->Name();
            EXPECT_EQ(bar->Bar2Color(), clSilver) << bar->Name();
            EXPECT_EQ(bar->Bar3Color(), clRed) << bar->Name();
            EXPECT_TRUE(bar->IntegrationOn) << bar->Name();
        }
        EXPECT_EQ(fSet_Level->MMLEDSpin55->Value(), c.point2);
        EXPECT_EQ(fSet_Level->MMLEDSpin1->Value(), c.point1);
        EXPECT_EQ(fSet_Level->MMLEDSpin1->InactiveColor(), clBlack)
            << "the low point's handler blackens its editor";
        DestroyWindows();
    }
}

// The hidden panel's two editors set the hold time and the fall speed of the six peak bars; a
// hold time of 0 also takes their held-peak spots away. The RMS bars keep theirs.
TEST_F(MainWindowTest, PeakHoldEditorsSetTheSixPeakBars)
{
    CreateWindows();
    const struct
    {
        TSpinEdit *TForm1::*editor;
        int value;
        std::int32_t delay, speed, peaks; // on the peak bars afterwards
    } cases[] = {
        {&TForm1::sp_delay, 0, 0, 25, 0},   {&TForm1::sp_delay, 35, 35, 25, 2},
        {&TForm1::sp_delay, 80, 50, 25, 2}, {&TForm1::sp_speed, 7, 50, 7, 2},
        {&TForm1::sp_speed, 0, 50, 0, 2},   {&TForm1::sp_delay, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        TSpinEdit *editor = Form1->*c.editor;
        SCOPED_TRACE(editor->Name() + " := " + std::to_string(c.value));
        editor->SetValue(c.value);
        for (TMMLevel *bar : fLevel->PeakBars()) {
            EXPECT_EQ(bar->PeakDelay(), c.delay) << bar->Name();
            EXPECT_EQ(bar->PeakSpeed(), c.speed) << bar->Name();
            EXPECT_EQ(bar->NumPeaks(), c.peaks) << bar->Name();
        }
        for (TMMLevel *bar : fLevel->RmsBars()) {
            EXPECT_EQ(bar->PeakDelay(), 25) << bar->Name();
            EXPECT_EQ(bar->PeakSpeed(), 25) << bar->Name();
        }
    }
    EXPECT_EQ(fLevel->Level1->NumPeaks(), 3) << "the definition's";
}

// 200 ms after the start the window turns black and the splash gets its dialog frame; 2 s
// after it the device timer runs once and closes the splash again. What each timer does is
// looked at as it runs, so the check holds however late a loaded machine serves the two.
TEST_F(MainWindowTest, StartUpTimersRunOnce)
{
    CreateWindows();
    struct Seen
    {
        int black = 0;
        int move = 0;
        bool splashShownAfterBlack = false;
    } seen;
    const TNotifyEvent black = Form1->Timer_black->GetOnTimer();
    Form1->Timer_black->SetOnTimer([&seen, black](TObject *Sender) {
        black(Sender);
        ++seen.black;
        seen.splashShownAfterBlack = FrmInfo->Visible();
    });
    const TNotifyEvent move = Form1->t_Move->GetOnTimer();
    Form1->t_Move->SetOnTimer([&seen, move](TObject *Sender) {
        move(Sender);
        ++seen.move;
    });
    Form1->Show();
    for (TMMLEDSpin *editor : {fSet_Level->MMLEDSpin55, fSet_Level->MMLEDSpin5})
        EXPECT_NE(editor->InactiveColor(), clBlack) << editor->Name() << " before the timer";
    FrmInfo->Show(); // as a click on the menu's info item would
    for (int slice = 0; slice < 1000 && seen.move == 0; ++slice)
        RunFor(20ms);
    EXPECT_EQ(seen.black, 1);
    EXPECT_EQ(Form1->Color(), clBlack);
    EXPECT_EQ(FrmInfo->BorderStyle(), TFormBorderStyle::bsDialog);
    for (TMMLEDSpin *editor : {fSet_Level->MMLEDSpin1, fSet_Level->MMLEDSpin55,
                               fSet_Level->MMLEDSpin5, fSet_Level->MMLEDSpin2})
        EXPECT_EQ(editor->InactiveColor(), clBlack) << editor->Name();
    EXPECT_TRUE(seen.splashShownAfterBlack) << "the splash stays until the device timer";
    EXPECT_FALSE(Form1->Timer_black->Enabled());
    EXPECT_EQ(seen.move, 1);
    EXPECT_FALSE(Form1->t_Move->Enabled());
    EXPECT_FALSE(FrmInfo->Visible());
}

} // namespace

} // namespace uMainStartupTest
