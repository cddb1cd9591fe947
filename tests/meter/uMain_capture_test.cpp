// The start-up and shut-down with the capture running, driven by the loop as in the program:
// the test-signal devices as stored devices, three inputs started in one handler.

#include "meter_fixture.h"

#include "platform/classlib/registry.h"

#include <array>
#include <optional>
#include <utility>

// Its own namespace keeps its file-local names apart in a unity build.
namespace uMainCaptureTest {

namespace {

using namespace metertest;
using namespace std::chrono_literals;

using CaptureStartTest = MeterFixture;

constexpr std::int32_t absent = -99;

std::int32_t StoredFirst()
{
    return ReadSetting("first", absent);
}

// The stored "first" 1 starts the three inputs during the show handler, at the stored sample
// rate, which is applied before they start; the close stops them.
TEST_F(CaptureStartTest, StoredFirstOneStartsTheThreeInputs)
{
    const struct
    {
        std::optional<std::int32_t> stored; // "Samplerate"
        std::int32_t rate;
    } cases[] = {{std::nullopt, 48000}, {0, 44100}, {1, 48000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        ScopedConfigHome store;
        StoreTestSignalDevices(1);
        if (c.stored)
            WriteSetting("Samplerate", *c.stored);
        CreateWindows();
        RunMeter(300ms, [&c] {
            EXPECT_EQ(Form1->FirstFlag, 1);
            for (TMMWaveIn *input : {Form1->In_12, Form1->In_34, Form1->In_56}) {
                EXPECT_TRUE(Started(input)) << input->Name();
                EXPECT_EQ(input->GetSampleRate(), c.rate) << input->Name();
            }
            EXPECT_EQ(Form1->In_34->GetDeviceID(), DeviceNamed(CentreDevice));
            EXPECT_FALSE(FrmInfo->Visible());
        });
        for (TMMWaveIn *input : {Form1->In_12, Form1->In_34, Form1->In_56})
            EXPECT_TRUE(Closed(input)) << input->Name();
        EXPECT_EQ(StoredFirst(), 1);
        DestroyWindows();
    }
}

// An input that cannot start: the failure is swallowed per input, its error handler stores
// "first" 0 and removes the key nothing creates, the input is closed, the others still start.
TEST_F(CaptureStartTest, InputThatCannotStartIsClosedAndTheOthersStart)
{
    const struct
    {
        const char *name;
        bool noDeviceAtAll;
        std::optional<std::int32_t> frontDevice; // stored "In_12"; none: the number of devices
    } cases[] = {
        {"no device at all", true, std::nullopt},
        {"stored device at the end of the list", false, std::nullopt},
        {"stored device far beyond the list", false, 1000},
        {"stored device below the mapper", false, -3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfigHome store;
        StoreTestSignalDevices(1);
        WriteSetting("In_12",
                     c.frontDevice.value_or(static_cast<std::int32_t>(waveInGetNumDevs())));
        TRegistry registry;
        ASSERT_TRUE(registry.CreateKey(FirstKey));

        CreateWindows();
        if (c.noDeviceAtAll)
            for (TMMWaveIn *input : {Form1->In_12, Form1->In_34, Form1->In_56})
                input->NumDevs = 0;
        RunMeter(200ms, [&] {
            EXPECT_EQ(Form1->In_12->GetDeviceID(), InvalidId);
            EXPECT_TRUE(Closed(Form1->In_12));
            EXPECT_EQ(Started(Form1->In_34), !c.noDeviceAtAll);
            EXPECT_EQ(Started(Form1->In_56), !c.noDeviceAtAll);
            EXPECT_EQ(StoredFirst(), 0);
            EXPECT_FALSE(registry.KeyExists(FirstKey));
        });
        EXPECT_EQ(StoredFirst(), 1) << "the close stores 1 whatever the start said";
        DestroyWindows();
    }
}

std::array<bool, 3> started()
{
    return {Started(Form1->In_12), Started(Form1->In_34), Started(Form1->In_56)};
}

bool everyPeakBarFed()
{
    for (TMMLevel *bar : fLevel->PeakBars())
        if (bar->BarPosition == 0)
            return false;
    return true;
}

// A first run through the program's own start: the sound dialog asks for the devices, on top,
// with the mapper chosen in every list; the device timer leaves it waiting; the user's OK with
// the test-signal devices starts the three chains, whose bars then move.
TEST_F(CaptureStartTest, FirstRunAsksForTheDevicesAndOkStartsTheChains)
{
    enum class Step
    {
        shown,
        timerRan,
        chainsRun
    } step = Step::shown;
    CreateWindows();
    RunMeterUntil([&] {
        switch (step) {
        case Step::shown:
            EXPECT_EQ(Form1->FirstFlag, 0);
            EXPECT_TRUE(fSound->Visible());
            EXPECT_EQ(fSound->FormStyle(), TFormStyle::fsStayOnTop);
            step = Step::timerRan;
            return false;
        case Step::timerRan: {
            if (Form1->t_Move->Enabled())
                return false;
            EXPECT_TRUE(fSound->Visible()) << "a first run waits for OK";
            EXPECT_EQ(started(), (std::array{false, false, false}));
            EXPECT_EQ(StoredFirst(), absent);
            const std::array<std::pair<TComboBox *, const char *>, 3> lists = {
                {{fSound->cb_12, FrontDevice},
                 {fSound->cb_34, CentreDevice},
                 {fSound->cb_56, SurroundDevice}}};
            for (const auto &[list, device] : lists) {
                EXPECT_EQ(list->Items()->Count(), Form1->In_12->NumDevs + 1);
                EXPECT_EQ(list->ItemIndex(), 0) << "the wave mapper";
                list->SetItemIndex(DeviceNamed(device) + 1);
            }
            fSound->Image2->Click();
            EXPECT_EQ(started(), (std::array{true, true, true}));
            EXPECT_FALSE(fSound->Visible());
            EXPECT_EQ(StoredFirst(), 1);
            step = Step::chainsRun;
            return false;
        }
        case Step::chainsRun:
            return everyPeakBarFed();
        }
        return true;
    });
    EXPECT_EQ(step, Step::chainsRun);
    EXPECT_EQ(StoredFirst(), 1);
}

// A stored "first" 2, which the meter never writes: the start asks for the devices as a first
// run does, and the device timer runs the dialog's OK all the same, with the stored devices.
TEST_F(CaptureStartTest, StoredFirstTwoAsksForTheDevicesAndTheDeviceTimerStartsThem)
{
    StoreTestSignalDevices(2);
    bool shownChecked = false;
    CreateWindows();
    RunMeterUntil([&] {
        if (!shownChecked) {
            shownChecked = true;
            EXPECT_EQ(Form1->FirstFlag, 2);
            EXPECT_TRUE(fSound->Visible());
            EXPECT_EQ(started(), (std::array{false, false, false}));
            return false;
        }
        if (Form1->t_Move->Enabled())
            return false;
        EXPECT_EQ(started(), (std::array{true, true, true}));
        EXPECT_EQ(Form1->In_34->GetDeviceID(), DeviceNamed(CentreDevice));
        EXPECT_FALSE(fSound->Visible()) << "the OK closed the dialog";
        EXPECT_FALSE(FrmInfo->Visible());
        EXPECT_EQ(StoredFirst(), 1);
        return true;
    });
    EXPECT_TRUE(shownChecked);
}

// Closing the main window before the device timer ran: the timer must not fire any more, so no
// input is started again while the meter shuts down.
TEST_F(CaptureStartTest, NoStartUpTimerFiresAfterTheCloseHandler)
{
    StoreTestSignalDevices(1);
    CreateWindows();
    RunMeter(300ms, [] { ASSERT_TRUE(Started(Form1->In_12)); });
    EXPECT_FALSE(Form1->t_Move->Enabled());
    EXPECT_FALSE(Form1->Timer_black->Enabled());
    EXPECT_FALSE(Form1->TimerOver->Enabled());
    FrmInfo->Show();
    RunFor(2300ms);
    for (TMMWaveIn *input : {Form1->In_12, Form1->In_34, Form1->In_56})
        EXPECT_TRUE(Closed(input)) << input->Name();
    EXPECT_TRUE(FrmInfo->Visible()) << "the device timer did not run";
    EXPECT_EQ(StoredFirst(), 1);
}

} // namespace

} // namespace uMainCaptureTest
