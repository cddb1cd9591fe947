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
#include <functional>
#include <memory>
#include <numbers>

#include <QColor>
#include <QImage>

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

// A tone of 37 columns' period at a phase: whole periods over the correlated columns, so that a
// pair's coefficient is the cosine of the phases' difference.
void Wave(TMMOscope *Scope, double Degrees, double Gain = 0.5)
{
    for (int x = 1; x <= 297; ++x)
        Scope->PointValues[x] =
            Gain * std::sin(2 * std::numbers::pi * x / 37 + Degrees * std::numbers::pi / 180);
}

// Pearson's coefficient of columns 1 to 296 of two scopes, in double precision.
double Pearson(const TMMOscope *X, const TMMOscope *Y)
{
    double mx = 0, my = 0;
    for (int i = 1; i <= 296; ++i) {
        mx += static_cast<double>(X->PointValues[i]) / 296;
        my += static_cast<double>(Y->PointValues[i]) / 296;
    }
    double sxx = 0, syy = 0, sxy = 0;
    for (int i = 1; i <= 296; ++i) {
        const double dx = static_cast<double>(X->PointValues[i]) - mx;
        const double dy = static_cast<double>(Y->PointValues[i]) - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    return sxy / std::sqrt(sxx * syy);
}

// The five main channels at phases whose ten differences all give another coefficient, none
// near 0 or +-1: a bar that reads another pair's scopes, or one scope twice, shows another
// position.
TEST_F(AnalysisTest, EachBarShowsItsOwnPair)
{
    Wave(Form1->os_L, 0);
    Wave(Form1->Os_R, 40, 0.3);
    Wave(Form1->Os_C, 60, 0.7);
    Wave(Form1->os_S_L, 140, 0.2);
    Wave(Form1->Os_S_R, 290, 0.9);
    TriggerAll(120);
    const struct
    {
        int bar;
        TMMOscope *x, *y;
        int thousandths; // the cosine of the phases' difference
    } pairs[] = {
        {1, Form1->os_L, Form1->Os_R, 766},    {2, Form1->os_S_L, Form1->Os_S_R, -866},
        {3, Form1->os_L, Form1->os_S_L, -766}, {4, Form1->Os_R, Form1->Os_S_R, -342},
        {5, Form1->Os_C, Form1->os_L, 500},    {6, Form1->Os_C, Form1->Os_R, 940},
        {7, Form1->Os_C, Form1->os_S_L, 174},  {8, Form1->Os_C, Form1->Os_S_R, -643},
        {9, Form1->Os_R, Form1->os_S_L, -174}, {10, Form1->os_L, Form1->Os_S_R, 342},
    };
    for (const auto &p : pairs) {
        const auto v = static_cast<std::int32_t>(std::trunc(Pearson(p.x, p.y) * 1000));
        EXPECT_NEAR(v, p.thousandths, 1) << "bar " << p.bar;
        EXPECT_EQ(MarkPosition(fCorre->Bar(p.bar)), v / 7 + 150) << "bar " << p.bar;
    }
}

// The fill phase of the averaging, shared by the ten pairs, ends in the step that takes the
// counter past N: that step shows the fill average over slots 1..N and then the steady average
// over the newest N + 1 coefficients.
TEST_F(AnalysisTest, TheFillPhaseEndsInTheSharedCountersNthStep)
{
    // FAST, N = 17. The ten pairs step in the handlers' order, bars 1 3 4, 9 10 5 6, 2 7 8, so
    // that step 17 of the fill phase is C-R's (bar 6) second one.
    fSet_corre->rg_correlation->SetItemIndex(0);
    ASSERT_EQ(Form1->CorrelationAverage, 17);
    for (TMMOscope *scope : {Form1->os_L, Form1->Os_R, Form1->Os_C, Form1->os_S_L, Form1->Os_S_R})
        Wave(scope, 0);
    TriggerAll(30); // every slot of every ring holds +1
    Wave(Form1->Os_C, 180);
    Form1->mmConnector2Trigger(Form1->mmConnector2); // C-R's newest: -1 in slot 0
    Wave(Form1->Os_C, 0);
    fSet_corre->rg_correlationClick(fSet_corre->rg_correlation);
    ASSERT_EQ(Form1->CorrelationFill, 1);

    TriggerAll(1);
    EXPECT_EQ(MarkPosition(fCorre->Bar(6)), 295) << "step 7: slots 1..7 all +1, drawn at 295";
    Form1->MMConnector1Trigger(Form1->MMConnector1);
    Form1->CorrelationMaxHold[5] = 150;
    Form1->CorrelationMinHold[5] = 150;
    Form1->mmConnector2Trigger(Form1->mmConnector2);
    // Fill: slots 1..17 hold +1: 1000, x 292, the maximum hold. Steady: the -1 shifted into
    // slot 1, +1 into slot 0: 16 / 18 = 888, x 276.
    EXPECT_EQ(Form1->CorrelationMaxHold[5], 292) << "the fill average shown first";
    EXPECT_EQ(MarkPosition(fCorre->Bar(6)), 276) << "then the steady average over 18";
    EXPECT_EQ(Form1->CorrelationFill, 18);
    // Bar 2's next step is steady only: its ring, shifted, still holds +1 all over.
    Form1->MMConnector3Trigger(Form1->MMConnector3);
    EXPECT_EQ(MarkPosition(fCorre->Bar(2)), 295) << "1000, x 292, drawn at 295";
    EXPECT_EQ(Form1->CorrelationFill, 18);
}

// Each RMS bar follows its own peak bar, set by the handler of the Part's table (Level4 by the
// centre's connector, Level6 by the surround's); only the front pair's handler moves the ball.
TEST_F(AnalysisTest, EachHandlerSetsItsRmsBarsAndOnlyTheFrontOneMovesTheBall)
{
    const auto peaks = fLevel->PeakBars();
    const auto rms = fLevel->RmsBars();
    for (std::size_t bar = 0; bar < 6; ++bar) {
        for (int i = 0; i <= 72; ++i)
            peaks[bar]->PeakHistory[static_cast<std::size_t>(i)] =
                1000 * static_cast<std::int32_t>(bar + 1);
        peaks[bar]->LastValue = 30000;
    }
    peaks[0]->LastValue = 32000; // L the loudest: the ball leaves its place
    // The root of the mean square of 100 entries, 73 of them the column's, cut toward zero.
    const auto expected = [](std::size_t bar) {
        const long double p = 1000.0L * static_cast<long double>(bar + 1);
        return static_cast<std::int32_t>(std::sqrt(73 * p * p / 100));
    };
    const auto shown = [&] {
        std::array<std::int32_t, 6> values{};
        for (std::size_t bar = 0; bar < 6; ++bar)
            values[bar] = rms[bar]->LastValue;
        return values;
    };
    ASSERT_EQ(shown(), (std::array<std::int32_t, 6>{}));
    const struct
    {
        const char *handler;
        std::function<void()> run;
        std::array<bool, 6> sets;
        bool movesBall;
    } steps[] = {
        {"mmConnector2",
         [] { Form1->mmConnector2Trigger(Form1->mmConnector2); },
         {false, false, true, true, false, false},
         false},
        {"MMConnector3",
         [] { Form1->MMConnector3Trigger(Form1->MMConnector3); },
         {false, false, true, true, true, true},
         false},
        {"MMConnector1",
         [] { Form1->MMConnector1Trigger(Form1->MMConnector1); },
         {true, true, true, true, true, true},
         true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.handler);
        step.run();
        const auto values = shown();
        for (std::size_t bar = 0; bar < 6; ++bar)
            EXPECT_EQ(values[bar], step.sets[bar] ? expected(bar) : 0) << rms[bar]->Name();
        EXPECT_EQ(fScope->i_ball->Left() != 190 || fScope->i_ball->Top() != 155, step.movesBall);
    }
}

// The ball shows the mean of the last N positions with the ring's sum divided by N - 1; each
// position follows the push formula, here computed on its own.
TEST_F(AnalysisTest, TheBallShowsTheRingsSumOverNMinusOne)
{
    const struct
    {
        int item;
        std::int32_t n, cx, cy;
    } choices[] = {{0, 10, 175, 142}, {1, 20, 183, 148}, {2, 50, 189, 152}};
    for (const auto &c : choices) {
        SCOPED_TRACE(c.item);
        fSet_corre->rg_ball->SetItemIndex(c.item);
        // L alone above the mean of the five: m = (24000 + 4 x 4000) / 5, the push away from
        // the centre towards L's point (138, 72).
        const std::int32_t levels[] = {24000, 4000, 4000, 4000, 4000};
        for (std::size_t bar = 0; bar < 5; ++bar)
            fLevel->PeakBars()[bar]->LastValue = levels[bar];
        const long double m = 8000, k = 7000 / m;
        const long double dx = 138 - c.cx, dy = c.cy - 72;
        const long double theta = std::numbers::pi_v<long double> - std::atan(std::fabs(dy / dx));
        const long double a = std::sqrt(dx * dx + dy * dy) * (24000 - m) / (32768 - m) * k;
        const auto x = static_cast<std::int32_t>(std::cos(theta) * a + c.cx);
        const auto y = static_cast<std::int32_t>(c.cy - std::sin(theta) * a);
        for (int step = 0; step < c.n; ++step)
            Form1->MMConnector1Trigger(Form1->MMConnector1);
        EXPECT_EQ(fScope->i_ball->Left(), c.n * x / (c.n - 1) + fScope->ima3->Left());
        EXPECT_EQ(fScope->i_ball->Top(), c.n * y / (c.n - 1) + fScope->ima3->Top());
    }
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

// A trace is compared with its scope once per handler; a failure's report runs a loop of its own,
// so what a scope recorded meanwhile counts for the rest of the handler's steps.
TEST_F(AnalysisTest, ATraceRecordedWhileAFailureIsReportedCountsForTheNextSteps)
{
    // FAST, N = 17; every ring full of +1 first.
    fSet_corre->rg_correlation->SetItemIndex(0);
    ASSERT_EQ(Form1->CorrelationAverage, 17);
    for (TMMOscope *scope : {Form1->os_L, Form1->Os_R, Form1->Os_C, Form1->os_S_L, Form1->Os_S_R})
        Wave(scope, 0);
    TriggerAll(30);
    fCorre->Image1->Picture()->Assign(fScope->ima3->Picture()); // bar 1 (L-R) raises
    Application->OnException = [this](TObject *, const Exception &E) {
        reports.push_back(E.Message);
        Wave(Form1->os_L, 180);
    };
    Form1->MMConnector1Trigger(Form1->MMConnector1);
    ASSERT_EQ(reports.size(), 1u);
    // L-LS's newest is -1: 16 / 18 = 888, x 276; R-RS stays at +1, drawn at 295.
    EXPECT_EQ(MarkPosition(fCorre->Bar(3)), 276) << "L-LS from the L recorded during the report";
    EXPECT_EQ(MarkPosition(fCorre->Bar(4)), 295) << "R-RS";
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

    // Each RMS bar stays under its peak bar as its handler sets it. (Level4 and Level6 are set
    // by another connector's handler than the one feeding their peak bars, whose value moves on
    // in between: compared later, the RMS bar may stand above it.)
    const auto rms = fLevel->RmsBars();
    const auto peaks = fLevel->PeakBars();
    auto aboveItsPeakBar = std::make_shared<std::vector<std::string>>();
    const struct
    {
        TMMConnector *connector;
        std::array<std::size_t, 2> sets;
    } handlers[] = {{Form1->MMConnector1, {0, 1}},
                    {Form1->mmConnector2, {2, 3}},
                    {Form1->MMConnector3, {4, 5}}};
    for (const auto &h : handlers)
        h.connector->OnTrigger = [rms, peaks, aboveItsPeakBar, sets = h.sets,
                                  bound = h.connector->OnTrigger](TObject *Sender) {
            bound(Sender);
            for (std::size_t bar : sets)
                if (rms[bar]->LastValue > peaks[bar]->LastValue)
                    aboveItsPeakBar->push_back(rms[bar]->Name() + " " +
                                               std::to_string(rms[bar]->LastValue) + " over " +
                                               std::to_string(peaks[bar]->LastValue));
        };

    // L and R are the loudest channels wherever the pan stands: the ball leans to the front of
    // its rest at 192, 155 (MIDDEL) all the time (left or right as the pan goes). The quieter
    // surround channels read lower than the front.
    for (int sample = 0; sample < 20; ++sample) {
        Run(50ms);
        EXPECT_LT(fScope->i_ball->Top(), 155 - 5) << sample;
        for (std::size_t bar = 0; bar < rms.size(); ++bar)
            EXPECT_GT(rms[bar]->LastValue, 0) << "RMS bar " << bar + 1;
        EXPECT_LT(fLevel->Level4->LastValue, fLevel->Level1->LastValue) << "LS under L";
    }
    EXPECT_TRUE(aboveItsPeakBar->empty()) << aboveItsPeakBar->front();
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

// The correlation window's picture shows every bar's value mark where the bar has drawn it.
void ExpectMarksShown(const QImage &Window)
{
    for (int bar = 1; bar <= 10; ++bar) {
        TImage *image = fCorre->Bar(bar);
        const int mark = MarkPosition(image);
        ASSERT_GE(mark, 0) << "bar " << bar << " shows no value";
        const COLORREF drawn = GetPixel(image->Canvas()->Handle(), mark + 1, 4);
        const QColor shown(Window.pixel(image->Left() + mark + 1, image->Top() + 4));
        EXPECT_EQ(shown, QColor(drawn & 0xFF, (drawn >> 8) & 0xFF, (drawn >> 16) & 0xFF))
            << "bar " << bar;
    }
}

// PNGs of the correlation window in both styles with hold markers and of the scope, for
// scripts/screenshots. The holds are reset (Esc) once the analysis runs on the programme, so
// that they show the programme's spread, not the start.
TEST_F(TestSignalTest, Screenshots)
{
    if (!Screenshots::Chosen())
        GTEST_SKIP() << "TARVOLIN_SCREENSHOTS names no folder for the pictures; "
                        "BarsAndBallShowTheProgramme checks what they show";
    const Screenshots pictures;
    fSet_corre->peak_hold->SetChecked(true);
    const auto resetHolds = [] {
        WORD escape = VK_ESCAPE;
        CommonKeyDown(escape);
    };
    RunUntilSettled();
    resetHolds();
    RunUntilSettled();
    ExpectMarksShown(pictures.Save(fCorre->Widget(), "fCorre-bars.png"));
    fSet_corre->rg_corre->SetItemIndex(1);
    RunUntilSettled();
    resetHolds();
    RunUntilSettled();
    ExpectMarksShown(pictures.Save(fCorre->Widget(), "fCorre-lines.png"));
    pictures.Save(fScope->Widget(), "fScope-ball.png");
    fSet_corre->Show();
    Run(100ms);
    pictures.Save(fSet_corre->Widget(), "fSet_corre-lines.png");
}

} // namespace

} // namespace uMainAnalysisTest
