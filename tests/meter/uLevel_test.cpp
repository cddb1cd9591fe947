// The level window: its columns as the definition places them, the overflow LEDs and counters
// (fed through a real capture chain for a sustained overload), the maximum-peak readouts of the
// main window's peak handlers, and its position across a restart.

#include "meter/Settings.h"
#include "platform/classlib/format.h"
#include "platform/classlib/resources.h"
#include "tests/meter/analysis_steps.h"
#include "tests/meter/level_windows.h"
#include "tests/support/screenshots.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// Its own namespace keeps its file-local names apart in a unity build.
namespace uLevelTest {

namespace {

using namespace level_windows;

using LevelWindow = LevelWindows;

std::string decibels(const std::string &whole, const std::string &fraction)
{
    return whole + FormatSettings.DecimalSeparator + fraction + " dB";
}

TEST_F(LevelWindow, ColumnsStandWhereTheWindowPlacesThem)
{
    struct Column
    {
        int peakBar, rmsBar, image, scale;
        const char *led;
    };
    const Column columns[] = {{52, 39, 74, 78, "LED_L"},      {148, 135, 170, 172, "LED_R"},
                              {246, 233, 268, 272, "LED_sl"}, {341, 328, 364, 366, "LED_sr"},
                              {435, 422, 459, 460, "LED_c"},  {560, 547, 585, 586, "led_sub"}};
    EXPECT_EQ(fLevel->Caption(), "SURROUND LEVELS");
    EXPECT_EQ(fLevel->ClientWidth(), 649);
    EXPECT_EQ(fLevel->ClientHeight(), 748);
    for (std::size_t c = 0; c < 6; ++c) {
        SCOPED_TRACE("column " + std::to_string(c + 1));
        TMMLevel *peak = fLevel->PeakBars()[c];
        TMMLevel *rms = fLevel->RmsBars()[c];
        EXPECT_EQ(peak->Left(), columns[c].peakBar);
        EXPECT_EQ(peak->BarHeight, 554);
        EXPECT_EQ(peak->NumSpots, 554);
        EXPECT_EQ(rms->Left(), columns[c].rmsBar);
        EXPECT_EQ(rms->Width(), 7);
        EXPECT_EQ(fLevel->Leds()[c]->Name(), columns[c].led);
        EXPECT_EQ(fLevel->Leds()[c]->Left(), columns[c].peakBar);
        EXPECT_EQ(fLevel->ScaleImages()[c]->Left(), columns[c].image);
        EXPECT_EQ(fLevel->LevelScales()[c]->Left(), columns[c].scale);
        EXPECT_FALSE(fLevel->LevelScales()[c]->Visible());
        EXPECT_FALSE(fLevel->OverflowCounters()[c]->Visible());
        EXPECT_EQ(fLevel->MaxPeakReadouts()[c]->Caption(), "-00,00 dB");
        EXPECT_EQ(peak->BlockBytes, 396);
        EXPECT_EQ(peak->Channel(), c == 1 || c >= 4 ? TMMChannel::chRight : TMMChannel::chLeft);
        EXPECT_FALSE(fLevel->Leds()[c]->Enabled());
    }
    EXPECT_TRUE(fLevel->ima_nordic1->Transparent());
    EXPECT_FALSE(fLevel->ima_nordic2->Transparent());
    // The connectors feed the peak bars, two to a connector.
    EXPECT_EQ(Form1->MMConnector1->GetLevel1(), fLevel->MMLevel1);
    EXPECT_EQ(Form1->MMConnector1->GetLevel2(), fLevel->MMLevel2);
    EXPECT_EQ(Form1->mmConnector2->GetLevel1(), fLevel->MMLevel3);
    EXPECT_EQ(Form1->mmConnector2->GetLevel2(), fLevel->MMLevel6);
    EXPECT_EQ(Form1->MMConnector3->GetLevel1(), fLevel->MMLevel4);
    EXPECT_EQ(Form1->MMConnector3->GetLevel2(), fLevel->MMLevel5);
}

// The background's dark well lies under every control of a column, so that none of them stands
// partly on the column's lighter face.
TEST_F(LevelWindow, TheBackgroundsWellLiesUnderEveryControlOfAColumn)
{
    const auto stored = FindEmbeddedFile("forms/pictures/level-background.jpg");
    ASSERT_TRUE(stored);
    const QImage background = QImage::fromData(reinterpret_cast<const uchar *>(stored->data()),
                                               static_cast<int>(stored->size()), "JPG");
    ASSERT_FALSE(background.isNull());
    // Between the well's grey (about 9, with the picture's compression noise up to about 13)
    // and the column's face (about 31).
    constexpr int darkest = 20;
    for (std::size_t c = 0; c < 6; ++c) {
        const TControl *controls[] = {fLevel->PeakBars()[c], fLevel->RmsBars()[c],
                                      fLevel->ScaleImages()[c], fLevel->LevelScales()[c]};
        for (const TControl *control : controls) {
            SCOPED_TRACE(control->Name());
            int light = 0;
            for (int y = control->Top(); y < control->Top() + control->Height(); ++y)
                for (int x = control->Left(); x < control->Left() + control->Width(); ++x)
                    if (qGray(background.pixel(x, y)) > darkest)
                        ++light;
            EXPECT_EQ(light, 0) << "pixels of the column's face under the control";
        }
    }
}

// Either overflow event of a column's peak bar counts in that column and lights its LED.
TEST_F(LevelWindow, AnOverflowLightsItsColumnsLedAndCounts)
{
    for (std::size_t c = 0; c < 6; ++c) {
        SCOPED_TRACE("column " + std::to_string(c + 1));
        TMMLevel *bar = fLevel->PeakBars()[c];
        bar->OnPcmOverflow(bar);
        bar->OnGainOverflow(bar);
        TLabel *counter = fLevel->OverflowCounters()[c];
        EXPECT_TRUE(counter->Visible());
        EXPECT_EQ(counter->Caption(), "2");
        EXPECT_EQ(fLevel->OverflowCount[c], 2);
        EXPECT_TRUE(fLevel->Leds()[c]->Enabled());
        for (std::size_t other = c + 1; other < 6; ++other)
            EXPECT_FALSE(fLevel->Leds()[other]->Enabled()) << fLevel->Leds()[other]->Name();
    }
    EXPECT_TRUE(fLevel->Timer_reset->Enabled());
    EXPECT_EQ(fLevel->Timer_reset->Interval(), 1000u);

    // A click on any counter hides all six and starts the counts again.
    fLevel->lab_peak4->OnClick(fLevel->lab_peak4);
    for (std::size_t c = 0; c < 6; ++c) {
        EXPECT_FALSE(fLevel->OverflowCounters()[c]->Visible());
        EXPECT_EQ(fLevel->OverflowCount[c], 0);
    }
    fLevel->MMLevel6->OnPcmOverflow(fLevel->MMLevel6);
    EXPECT_EQ(fLevel->lab_peak6->Caption(), "1");
}

// The peak handlers show the highest peak in dB below full scale, or against the standard's
// reference when "Show always dBFs by max peak" is off.
TEST_F(LevelWindow, EveryReadoutShowsItsHighestPeakInDecibels)
{
    struct Readout
    {
        void (TForm1::*handler)(TObject *, std::int32_t, std::int32_t);
        TMMPeakDetect *TForm1::*detector;
        bool left;
        std::int32_t TForm1::*tracker;
        TLabel *TfLevel::*label;
    };
    const Readout readouts[] = {
        {&TForm1::MMPeakDetect1PeakReady, &TForm1::MMPeakDetect1, true, &TForm1::MaxPeakL,
         &TfLevel::Lab_L},
        {&TForm1::MMPeakDetect1PeakReady, &TForm1::MMPeakDetect1, false, &TForm1::MaxPeakR,
         &TfLevel::lab_R},
        {&TForm1::MMPeakDetect2PeakReady, &TForm1::MMPeakDetect2, true, &TForm1::MaxPeakC,
         &TfLevel::lab_c},
        {&TForm1::MMPeakDetect2PeakReady, &TForm1::MMPeakDetect2, false, &TForm1::MaxPeakLfe,
         &TfLevel::lab_sub},
        {&TForm1::MMPeakDetect3PeakReady, &TForm1::MMPeakDetect3, true, &TForm1::MaxPeakLs,
         &TfLevel::lab_sl},
        {&TForm1::MMPeakDetect3PeakReady, &TForm1::MMPeakDetect3, false, &TForm1::MaxPeakRs,
         &TfLevel::lab_sr},
    };
    auto fire = [](const Readout &r, std::int16_t peak) {
        TMMPeakDetect *detector = Form1->*r.detector;
        detector->PeakLeft = r.left ? peak : std::int16_t{0};
        detector->PeakRight = r.left ? std::int16_t{0} : peak;
        (Form1->*r.handler)(detector, 17, 4);
    };
    for (const Readout &r : readouts) {
        TLabel *label = fLevel->*r.label;
        SCOPED_TRACE(label->Name());
        fLevel->Lab_LClick(label);
        Form1->ReferenceOffset = 20;

        // Silence keeps the reset caption.
        fire(r, 0);
        EXPECT_EQ(label->Caption(), "-00,00 dB");

        fSet_Level->cb_dBFs->SetChecked(true);
        fire(r, 16384);
        EXPECT_EQ(label->Caption(), decibels("-6", "02"));
        EXPECT_EQ(Form1->*r.tracker, 16384);

        // A lower peak, or the magnitude of a full-scale negative sample, changes nothing.
        fire(r, 8000);
        fire(r, INT16_MIN);
        EXPECT_EQ(label->Caption(), decibels("-6", "02"));

        fSet_Level->cb_dBFs->SetChecked(false);
        fLevel->Lab_LClick(label);
        fire(r, 16384);
        EXPECT_EQ(label->Caption(), decibels("13", "98"));
    }
}

// A 6-channel WAV of the given per-channel constant values, one second at 48000 Hz.
void writeConstantWav(const std::string &path, const std::array<std::int16_t, 6> &values)
{
    constexpr std::uint32_t rate = 48000;
    constexpr std::uint32_t frames = rate;
    const std::uint32_t dataBytes = frames * 12;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(6);
    u32(rate);
    u32(rate * 12);
    u16(12);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::int16_t v : values)
            u16(static_cast<std::uint16_t>(v));
}

// What the window shows the moment its reset timer has run.
struct AfterReset
{
    bool ran = false;
    std::vector<bool> ledsLit;
    std::vector<std::string> readouts;
    std::int32_t countOfColumn5 = 0;
};

// The surround pair plays a full-scale right channel (column 5) and a half-scale left one
// (column 4) through its wave-in component, peak detector and connector.
TEST_F(LevelWindow, ASustainedOverloadLightsItsLedCountsAndIsResetWithinASecond)
{
    TempFolder folder;
    const std::string wav = (folder.path() / "overload.wav").string();
    writeConstantWav(wav, {0, 0, 0, 0, 16384, 32767});
    ::setenv("TARVOLIN_TEST_SIGNAL_WAV", wav.c_str(), 1);
    struct UnsetWav
    {
        ~UnsetWav() { ::unsetenv("TARVOLIN_TEST_SIGNAL_WAV"); }
    } unsetWav;

    const int device = metertest::DeviceNamed(metertest::SurroundDevice);
    ASSERT_GE(device, 0);
    fSet_Level->cb_dBFs->SetChecked(true);
    Form1->MaxPeakLs = Form1->MaxPeakRs = 0;

    // The connector's refresh loop serves the events while the input runs, so what the test
    // looks at is taken in the window's own handlers, and the input is closed from a timer.
    // Timers of this test, stopped when it ends.
    QObject steps;
    AfterReset after;
    bool sawLitLed = false;
    bool sawReadout = false;
    fLevel->Timer_reset->SetOnTimer([&after, &steps](TObject *Sender) {
        fLevel->Timer_resetTimer(Sender);
        if (after.ran)
            return;
        after.ran = true;
        for (TMMLED *led : fLevel->Leds())
            after.ledsLit.push_back(led->Enabled());
        for (TLabel *readout : fLevel->MaxPeakReadouts())
            after.readouts.push_back(readout->Caption());
        after.countOfColumn5 = fLevel->OverflowCount[4];
        // Long enough for more overflows to count after the reset.
        QTimer::singleShot(300, &steps, [] { Form1->In_56->Close(); });
    });
    auto overflow = [&](TObject *Sender) {
        fLevel->MMLevel5PcmOverflow(Sender);
        if (!after.ran) {
            sawLitLed = sawLitLed || fLevel->LED_c->Enabled();
            sawReadout = sawReadout || fLevel->lab_sl->Caption() == decibels("-6", "02");
        }
    };
    fLevel->MMLevel5->OnPcmOverflow = overflow;
    fLevel->MMLevel5->OnGainOverflow = overflow;
    QTimer::singleShot(10000, &steps, [] { Form1->In_56->Close(); });

    Form1->In_56->SetDeviceID(device);
    Form1->In_56->Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!metertest::Closed(Form1->In_56) && std::chrono::steady_clock::now() < deadline)
        application->ProcessMessages();
    Form1->In_56->Close();

    EXPECT_TRUE(sawLitLed) << "LED_c, above the right-surround bar";
    EXPECT_TRUE(sawReadout) << "lab_sl showed the left surround's peak";
    ASSERT_TRUE(after.ran) << "the reset timer ran while the overload went on";
    EXPECT_EQ(after.ledsLit, std::vector<bool>(6, false));
    EXPECT_EQ(after.readouts, std::vector<std::string>(6, "-00,00 dB"));
    EXPECT_GT(after.countOfColumn5, 1);
    EXPECT_EQ(fLevel->OverflowCount[3], 0) << "half scale does not overflow";
    // The counter goes on counting after the reset.
    EXPECT_GT(fLevel->OverflowCount[4], after.countOfColumn5);
    EXPECT_EQ(fLevel->lab_peak5->Caption(), std::to_string(fLevel->OverflowCount[4]));
    EXPECT_TRUE(fLevel->lab_peak5->Visible());
}

// The number of lit spots a vertical bar shows in a picture of its window: rows counted from
// the bar's bottom up, in its middle column, up to the first dark one.
int litSpots(const QImage &window, const TMMLevel *bar)
{
    const int x = bar->Left() + bar->Width() / 2;
    const int bottom = bar->Top() + bar->Height() - 1;
    int lit = 0;
    while (lit < bar->Height() && QColor(window.pixel(x, bottom - lit)) != QColor(Qt::black))
        ++lit;
    return lit;
}

QImage pictureOf(TForm *window)
{
    return window->Widget()->grab().toImage();
}

// A block fed as the connector feeds it is painted at once into the window: a steady half-scale
// left channel under the digital standard (no transfer curve) lights 508 of the 554 spots.
TEST_F(LevelWindow, APeakBarShowsTheBlockItIsFed)
{
    TMMLevel *bar = fLevel->MMLevel1;
    ASSERT_EQ(bar->Channel(), TMMChannel::chLeft);
    bar->MeterStandard = 4;
    std::vector<std::int16_t> block(2 * 99);
    for (std::size_t frame = 0; frame < 99; ++frame)
        block[2 * frame] = 16384;
    bar->ProcessSamples(block.data());
    ASSERT_EQ(bar->BarPosition, 508);

    const QImage window = pictureOf(fLevel);
    EXPECT_EQ(litSpots(window, bar), 508);
    const int x = bar->Left() + bar->Width() / 2;
    EXPECT_EQ(QColor(window.pixel(x, bar->Top() + bar->Height() - 508)), QColor(Qt::yellow))
        << "the top lit spot in the base colour: the definition's points put every spot there";
    for (TMMLevel *other : {fLevel->MMLevel2, fLevel->Level1})
        EXPECT_EQ(litSpots(window, other), 0) << other->Name() << " was fed nothing";
}

TEST_F(LevelWindow, ItsPositionSurvivesARestart)
{
    EXPECT_EQ(fLevel->Left(), 533) << "no stored position yet";
    EXPECT_EQ(fLevel->Top(), 55);
    fLevel->SetLeft(120);
    fLevel->SetTop(240);
    fLevel->Close();
    EXPECT_FALSE(fLevel->Visible());
    EXPECT_EQ(ReadSetting("Level Left", std::int32_t{0}), 120);
    EXPECT_EQ(ReadSetting("Level Top", std::int32_t{0}), 240);

    Restart();
    EXPECT_TRUE(fLevel->Visible());
    EXPECT_EQ(fLevel->Left(), 120);
    EXPECT_EQ(fLevel->Top(), 240);
}

} // namespace

namespace {

using LevelBars = metertest::MeterFixture;

// The test signal through the program's loop lights every peak bar as high as its level, in
// every run of a process: a run's shut-down must leave the next run its refresh loop.
TEST_F(LevelBars, ShowTheTestSignalInEveryRunOfAProcess)
{
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ScopedConfigHome store;
        StoreTestSignalDevices(1);
        CreateWindows();
        // Once a buffer has reached every bar (the signal is paced by the clock).
        RunMeterUntil([] {
            const auto bars = fLevel->PeakBars();
            if (std::any_of(bars.begin(), bars.end(),
                            [](const TMMLevel *bar) { return bar->BarPosition == 0; }))
                return false;
            const QImage window = pictureOf(fLevel);
            for (TMMLevel *bar : bars) {
                SCOPED_TRACE(bar->Name());
                const int lit = litSpots(window, bar);
                EXPECT_GE(lit, bar->BarPosition);
                // A held peak just above the level joins the lit spots.
                EXPECT_LE(lit, std::max<int>(bar->BarPosition, bar->PeakPosition));
            }
            return true;
        });
        DestroyWindows();
    }
}

// Pictures of the level window under each meter standard, and of the level settings, with the
// test signal playing: written for scripts/screenshots, which names the folder.
using ScreenshotTest = metertest::MeterFixture;

TEST_F(ScreenshotTest, LevelWindowUnderEachStandardAndTheLevelSettings)
{
    if (!Screenshots::Chosen())
        GTEST_SKIP() << "TARVOLIN_SCREENSHOTS names no folder for the pictures";
    const Screenshots pictures;
    auto save = [&pictures](TForm *window, const std::string &name) {
        pictures.Save(window->Widget(), name);
    };

    // Once the meter runs on the signal, every step chooses a standard and takes the picture of
    // the one before; the last steps show the settings and take their picture. A step waits for
    // the analysis's steps on the signal (the RMS bars) and for the bars' own time to rise and
    // fall under the standard chosen.
    const char *const names[] = {"nordic", "din", "bbc", "ebu", "digital", "k20", "k14", "k12"};
    constexpr auto perStep = std::chrono::milliseconds(800);
    int step = 0;
    std::optional<metertest::AnalysisSteps> steps;
    auto chosen = std::chrono::steady_clock::now();
    StoreTestSignalDevices(1);
    CreateWindows();
    RunMeterUntil([&] {
        if (!steps) {
            steps.emplace();
            chosen = std::chrono::steady_clock::now();
        }
        if (!steps->Settled() || std::chrono::steady_clock::now() - chosen < perStep)
            return false;
        if (step > 0 && step <= 8)
            save(fLevel, "fLevel-" + std::string(names[step - 1]) + ".png");
        if (step < 8)
            fSet_Level->rg_Meter->SetItemIndex(step);
        else if (step == 8)
            fSet_Level->Show();
        else
            save(fSet_Level, "fSet_Level.png");
        ++step;
        steps.emplace();
        chosen = std::chrono::steady_clock::now();
        return step == 10;
    });
    EXPECT_EQ(step, 10);
}

} // namespace

} // namespace uLevelTest
