// The analysis of every refresh step on the meter's own windows: the correlation bars, the RMS
// bars and the ball, their settings dialog, the windows' places across a restart, and the meter
// on the test signal.

#include "analysis_steps.h"
#include "meter_fixture.h"

#include "engine/MMUtils.h"
#include "meter/KeyMap.h"
#include "meter/uCorre.h"
#include "meter/uLevel.h"
#include "meter/uScope.h"
#include "meter/uSet_corre.h"
#include "platform/win/gdi32/paint.h"
#include "tests/support/screenshots.h"

#include <array>
#include <cmath>
#include <memory>
#include <numbers>

// Its own namespace keeps its file-local names apart in a unity build.
namespace uMainAnalysisTest {

namespace {

using namespace metertest;
using namespace std::chrono_literals;

constexpr COLORREF lime = 0x00FF00, yellow = 0x00FFFF, red = 0x0000FF;

// The drawn position of a bar's value mark (the first column of row 4 in a value colour), or -1
// when the bar shows no value.
int MarkPosition(TImage *Bar)
{
    const HDC dc = Bar->Canvas()->Handle();
    for (int x = 0; x < 300; ++x) {
        const COLORREF c = GetPixel(dc, x, 4);
        if (c == lime || c == red || (c == yellow && GetPixel(dc, x, 9) != yellow))
            return x;
    }
    return -1;
}

// A 997 Hz tone as a scope records it: columns 1 to 297 of a 48 kHz trace, at a phase.
void Tone(TMMOscope *Scope, double Degrees, double Gain = 0.5)
{
    for (int x = 1; x <= 297; ++x)
        Scope->PointValues[x] = Gain * std::sin(2 * std::numbers::pi * 997 * x / 48000 +
                                                Degrees * std::numbers::pi / 180);
}

// The exceptions the application reports while it lives, in place of the message box.
struct ExceptionReports : std::vector<std::string>
{
    ExceptionReports()
    {
        Application->OnException = [this](TObject *, const Exception &E) { push_back(E.Message); };
    }
    ~ExceptionReports() { Application->OnException = nullptr; }
};

// The meter after its start-up without capture (the first run's sound dialog is open).
struct AnalysisTest : MeterFixture
{
    AnalysisTest()
    {
        CreateWindows();
        Form1->Show();
    }

    void TriggerAll(int Times)
    {
        for (int i = 0; i < Times; ++i) {
            Form1->MMConnector1Trigger(Form1->MMConnector1);
            Form1->mmConnector2Trigger(Form1->mmConnector2);
            Form1->MMConnector3Trigger(Form1->MMConnector3);
        }
    }

    ExceptionReports reports;
};

TEST_F(AnalysisTest, TheStartUpShowsEveryBarAtPlusOne)
{
    for (int bar = 1; bar <= 10; ++bar) {
        EXPECT_EQ(MarkPosition(fCorre->Bar(bar)), 295) << bar;
        EXPECT_EQ(Form1->CorrelationMaxHold[bar - 1], 150);
        EXPECT_EQ(Form1->CorrelationMinHold[bar - 1], 150);
    }
    EXPECT_EQ(Form1->CorrelationAverage, 98) << "the definition's SLOW";
    EXPECT_EQ(Form1->CorrelationFill, 1);
}

TEST_F(AnalysisTest, BarsShowTheTracesCorrelations)
{
    // L and C alike, R inverted, the surround pair silent.
    Tone(Form1->os_L, 0);
    Tone(Form1->Os_C, 0, 0.3);
    Tone(Form1->Os_R, 180);
    TriggerAll(120);
    struct Case
    {
        int bar;
        int position;
    } cases[] = {{1, 5}, {5, 295}, {6, 5}, {2, 150}, {3, 150}, {8, 150}};
    for (const Case &c : cases)
        EXPECT_EQ(MarkPosition(fCorre->Bar(c.bar)), c.position) << "bar " << c.bar;
    EXPECT_EQ(Form1->CorrelationFill, 99);
    EXPECT_EQ(Form1->CorrelationMinHold[0], 8) << "-1000 held as 8, drawn at 5";
    EXPECT_EQ(Form1->CorrelationMaxHold[4], 292);
}

TEST_F(AnalysisTest, SettingsHandlersApplyAtOnce)
{
    struct Case
    {
        int item;
        std::int32_t average;
    } averages[] = {{0, 17}, {1, 60}, {2, 98}, {-1, 98}};
    for (const Case &c : averages) {
        Form1->CorrelationFill = 40;
        fSet_corre->rg_correlation->SetItemIndex(c.item);
        fSet_corre->rg_correlationClick(fSet_corre->rg_correlation);
        EXPECT_EQ(Form1->CorrelationAverage, c.average) << c.item;
        EXPECT_EQ(Form1->CorrelationFill, 1) << c.item;
    }
    fSet_corre->rg_ball->SetItemIndex(0);
    EXPECT_EQ(Form1->BallAverage, 10);
    EXPECT_EQ(Form1->BallCenterX, 175);
    EXPECT_EQ(Form1->BallCenterY, 142);

    // Bars style to lines: every bar redrawn at the centre, holds pulled to it.
    Form1->CorrelationMaxHold.fill(100);
    Form1->CorrelationMinHold.fill(299);
    fSet_corre->rg_corre->SetItemIndex(1);
    for (int bar = 1; bar <= 10; ++bar) {
        EXPECT_EQ(MarkPosition(fCorre->Bar(bar)), 150) << bar;
        EXPECT_EQ(GetPixel(fCorre->Bar(bar)->Canvas()->Handle(), 151, 4), yellow) << bar;
    }
    EXPECT_EQ(Form1->CorrelationMaxHold[3], 150);
    EXPECT_EQ(Form1->CorrelationMinHold[3], 150);

    fSet_corre->Show();
    fSet_corre->Image2Click(fSet_corre->Image2);
    EXPECT_FALSE(fSet_corre->Visible());
}

// The ball stands on the middle of the speaker circle from the start: before the first step at
// its place in the definition, after it at the rest of the definition's MIDDEL, not near the
// picture's top-left corner while the rings fill.
TEST_F(AnalysisTest, TheBallStartsOnTheMiddleOfTheCircle)
{
    EXPECT_EQ(fScope->i_ball->Left(), 190);
    EXPECT_EQ(fScope->i_ball->Top(), 155);
    for (TMMLevel *level :
         {fLevel->MMLevel1, fLevel->MMLevel2, fLevel->MMLevel3, fLevel->MMLevel4, fLevel->MMLevel5})
        level->LastValue = 9000;
    Form1->MMConnector1Trigger(Form1->MMConnector1);
    EXPECT_EQ(fScope->i_ball->Left(), 192);
    EXPECT_EQ(fScope->i_ball->Top(), 155);
}

TEST_F(AnalysisTest, AFailingStepIsReportedAndTheOthersStillRun)
{
    // A bar whose picture cannot be drawn on: its canvas raises.
    fCorre->Image1->Picture()->Assign(fScope->ima3->Picture());
    Tone(Form1->os_L, 0);
    Tone(Form1->os_S_L, 0);
    EXPECT_NO_THROW(Form1->MMConnector1Trigger(Form1->MMConnector1));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(MarkPosition(fCorre->Bar(3)), 295) << "bar 3 drawn after bar 1 failed";
}

// The meter running on the test signal.
struct TestSignalTest : MeterFixture
{
    TestSignalTest()
    {
        // The start-up captures at once from the stored devices.
        StoreTestSignalDevices(1);
        CreateWindows();
        Form1->Show();
    }
    // The windows go while a failure is still reported here.
    ~TestSignalTest() override { DestroyWindows(); }

    // Handles messages for Time; the refresh loop's messages run inside, so the fixture's pump,
    // which drains the queue, would never come back while the loop runs.
    static void Run(std::chrono::milliseconds Time)
    {
        DelayMs(static_cast<std::uint32_t>(Time.count()), true);
    }

    // Runs until Done says so, at the latest a minute (a failure, told by What).
    static void RunUntil(const std::function<bool()> &Done, const char *What)
    {
        const auto end = std::chrono::steady_clock::now() + 1min;
        while (!Done()) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << What << " not within a minute";
                return;
            }
            Run(20ms);
        }
    }

    // Runs until the analysis has had its steps on the programme.
    static void RunUntilSettled()
    {
        const AnalysisSteps steps;
        RunUntil([&steps] { return steps.Settled(); }, "the analysis's steps on the programme");
    }

    // The mean shown value of every bar, in thousandths, over Time.
    std::array<double, 10> MeanBars(std::chrono::milliseconds Time)
    {
        std::array<double, 10> sum{};
        int samples = 0;
        const auto end = std::chrono::steady_clock::now() + Time;
        while (std::chrono::steady_clock::now() < end) {
            Run(50ms);
            for (int bar = 1; bar <= 10; ++bar)
                if (dynamic_cast<TBitmap *>(fCorre->Bar(bar)->Picture()->Graphic()))
                    sum[bar - 1] += (MarkPosition(fCorre->Bar(bar)) - 150) * 7.0;
            ++samples;
        }
        for (double &s : sum)
            s /= samples;
        return sum;
    }

    ExceptionReports reports;
};

TEST_F(TestSignalTest, BarsAndBallShowTheProgramme)
{
    RunUntilSettled();
    ASSERT_TRUE(Started(Form1->In_12) && Started(Form1->In_34) && Started(Form1->In_56));
    // The phases against each device's first channel (docs/test-signal.md).
    const double expected[] = {500, 259, 1000, 966, 1000, 500, 1000, 259, 500, 259};
    const std::array<double, 10> shown = MeanBars(2s);
    for (int bar = 1; bar <= 10; ++bar) {
        // Near +1 the drawing stops at 295, that is 1015.
        const double value = std::min(shown[bar - 1], 1000.0);
        EXPECT_NEAR(value, expected[bar - 1], 60) << "bar " << bar;
    }

    // L and R are the loudest channels wherever the pan stands: the ball leans to the front of
    // its rest at 192, 155 (MIDDEL) all the time (left or right as the pan goes). Each RMS bar
    // stays under its peak bar, and the quieter surround channels read lower than the front.
    for (int sample = 0; sample < 20; ++sample) {
        Run(50ms);
        EXPECT_LT(fScope->i_ball->Top(), 155 - 5) << sample;
        const auto rms = fLevel->RmsBars();
        const auto peaks = fLevel->PeakBars();
        for (std::size_t bar = 0; bar < rms.size(); ++bar) {
            EXPECT_GT(rms[bar]->LastValue, 0) << "RMS bar " << bar + 1;
            EXPECT_LE(rms[bar]->LastValue, peaks[bar]->LastValue) << "RMS bar " << bar + 1;
        }
        EXPECT_LT(fLevel->Level4->LastValue, fLevel->Level1->LastValue) << "LS under L";
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(TestSignalTest, TheMeterKeepsRunningWhenAStepFails)
{
    RunUntilSettled();
    auto triggers = std::make_shared<int>(0);
    Form1->MMConnector3->OnTrigger = [triggers,
                                      bound = Form1->MMConnector3->OnTrigger](TObject *Sender) {
        ++*triggers;
        bound(Sender);
    };
    // Bar 1 can no longer be drawn: the front pair's handler raises on every step.
    fCorre->Image1->Picture()->Assign(fScope->ima3->Picture());
    RunUntil([this] { return !reports.empty(); }, "the failure's report");
    const int before = *triggers;
    RunUntil([&] { return *triggers - before > 100; }, "the refresh loop's steps after it");
    RunUntilSettled();
    const std::array<double, 10> shown = MeanBars(1s);
    EXPECT_NEAR(std::min(shown[2], 1000.0), 1000, 60) << "bar 3, on the failing handler";
}

// A meter closed earlier in the same process (its quit pumped by the engine) leaves the next
// meter's refresh loop running: the bars follow the programme, not the start-up's +1.
TEST_F(TestSignalTest, TheLoopRunsAgainInALaterMeterOfTheSameProcess)
{
    Run(500ms);
    Form1->Close();
    DestroyWindows();

    CreateWindows();
    Form1->Show();
    // Every connector's steps on the programme: the refresh loop runs.
    RunUntilSettled();
    EXPECT_NEAR(MeanBars(1s)[0], 500, 60) << "bar 1, L-R";
}

// The close of a meter posts the program's quit. A test that closes the main window and pumps
// no more leaves it in the queue; once the meter's windows and application object are gone, the
// global application must not take it (as the engine's next pump would), or it ends for good and
// with it the refresh loop of every later meter of the process.
TEST_F(TestSignalTest, AClosedMetersQuitStopsNoLaterMeter)
{
    Run(200ms);
    Form1->Close();
    DestroyWindows();
    Application->ProcessMessages();
    ASSERT_FALSE(Application->Terminated());

    CreateWindows();
    Form1->Show();
    RunUntilSettled();
}

TEST_F(TestSignalTest, WindowsKeepTheirPlacesAndSettingsAcrossARestart)
{
    EXPECT_EQ(fCorre->Left(), 20);
    EXPECT_EQ(fCorre->Top(), 457);
    EXPECT_EQ(fScope->Left(), 37);
    EXPECT_EQ(fScope->Top(), 93);
    fCorre->SetLeft(640);
    fCorre->SetTop(300);
    fScope->SetLeft(700);
    fScope->SetTop(20);
    fSet_corre->rg_ball->SetItemIndex(2);
    fSet_corre->rg_correlation->SetItemIndex(0);
    fSet_corre->rg_corre->SetItemIndex(1);
    fSet_corre->peak_hold->SetChecked(true);
    Form1->Close();
    DestroyWindows();

    CreateWindows();
    Form1->Show();
    EXPECT_EQ(fCorre->Left(), 640);
    EXPECT_EQ(fCorre->Top(), 300);
    EXPECT_EQ(fScope->Left(), 700);
    EXPECT_EQ(fScope->Top(), 20);
    EXPECT_EQ(fSet_corre->rg_ball->ItemIndex(), 2);
    EXPECT_EQ(fSet_corre->rg_correlation->ItemIndex(), 0);
    EXPECT_EQ(fSet_corre->rg_corre->ItemIndex(), 1);
    EXPECT_TRUE(fSet_corre->peak_hold->Checked());
    EXPECT_EQ(Form1->BallAverage, 50);
    EXPECT_EQ(Form1->CorrelationAverage, 17);
}

// PNGs of the correlation window in both styles with hold markers and of the scope, into
// $TARVOLIN_SCREENSHOTS when set, else a temporary folder. The holds are reset (Esc) once the
// analysis runs on the programme, so that they show the programme's spread, not the start.
TEST_F(TestSignalTest, Screenshots)
{
    const Screenshots pictures;
    fSet_corre->peak_hold->SetChecked(true);
    const auto resetHolds = [] {
        WORD escape = VK_ESCAPE;
        CommonKeyDown(escape);
    };
    RunUntilSettled();
    resetHolds();
    RunUntilSettled();
    pictures.Save(fCorre->Widget(), "fCorre-bars.png");
    fSet_corre->rg_corre->SetItemIndex(1);
    RunUntilSettled();
    resetHolds();
    RunUntilSettled();
    pictures.Save(fCorre->Widget(), "fCorre-lines.png");
    pictures.Save(fScope->Widget(), "fScope-ball.png");
    fSet_corre->Show();
    Run(100ms);
    pictures.Save(fSet_corre->Widget(), "fSet_corre-lines.png");
}

} // namespace

} // namespace uMainAnalysisTest
