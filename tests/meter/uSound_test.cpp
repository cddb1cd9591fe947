#include "tests/meter/meter_windows.h"

#include "engine/MMWavIn.h"

#include <QRadioButton>

#include <array>
#include <functional>

namespace {

const std::array<std::string, 3> testSignal = {"Test Signal L/R", "Test Signal C/LFE",
                                               "Test Signal LS/RS"};

class SoundDialog : public MeterWindows
{
protected:
    std::array<TComboBox *, 3> lists() const
    {
        return {fSound->cb_12, fSound->cb_34, fSound->cb_56};
    }
    std::array<TMMWaveIn *, 3> inputs() const { return {Form1->In_12, Form1->In_34, Form1->In_56}; }

    // A first run: the start-up fills the lists and shows the dialog, the inputs stay closed;
    // the loop then runs a moment, as the program's does, so that the windows are on the screen.
    void firstRun()
    {
        CreateWindows();
        Form1->Show();
        RunFor(std::chrono::milliseconds(100));
    }
    // Chooses the three test-signal devices, one per pair.
    void chooseTestSignal()
    {
        for (std::size_t i = 0; i < 3; ++i) {
            const int item = lists()[i]->Items()->IndexOf(testSignal[i]);
            ASSERT_GT(item, 0) << testSignal[i] << " is listed";
            lists()[i]->SetItemIndex(item);
        }
    }
    // Shows the main window and runs the program's loop until the start timer has run, then
    // Check, then closes the main window. The capture's refresh loop keeps the loop busy, so a
    // timer of the loop looks, as the program's own timers do.
    void runUntilTheStartTimerHasRun(const std::function<void()> &Check)
    {
        constexpr unsigned pollMs = 20;
        constexpr int patience = 3000; // polls, a minute
        bool closed = false;
        int polls = 0;
        TTimer poll(nullptr);
        poll.SetInterval(pollMs);
        poll.SetOnTimer([&](TObject *) {
            if (Form1->t_Move->Enabled() && ++polls < patience)
                return;
            poll.SetEnabled(false);
            EXPECT_FALSE(Form1->t_Move->Enabled()) << "the start timer ran";
            Check();
            Form1->Close();
            closed = true;
        });
        poll.SetEnabled(true);
        Form1->Show();
        while (!closed)
            application->HandleMessage();
    }
    std::array<bool, 3> started() const
    {
        return {metertest::Started(Form1->In_12), metertest::Started(Form1->In_34),
                metertest::Started(Form1->In_56)};
    }
};

TEST_F(SoundDialog, FirstRunListsTheMapperAndEveryDeviceAndWaitsForOk)
{
    firstRun();
    EXPECT_TRUE(fSound->Visible());
    EXPECT_EQ(fSound->FormStyle(), TFormStyle::fsStayOnTop);
    for (TComboBox *list : lists()) {
        std::string mapper;
        WaveInDeviceName(-1, mapper);
        ASSERT_EQ(list->Items()->Count(), Form1->In_12->NumDevs + 1);
        EXPECT_EQ(list->Items()->Strings(0), mapper);
        EXPECT_EQ(list->ItemIndex(), 0) << "the mapper, the definition's device";
        for (const std::string &name : testSignal)
            EXPECT_GE(list->Items()->IndexOf(name), 1);
    }
    EXPECT_EQ(started(), (std::array{false, false, false}));
    EXPECT_EQ(stored("first"), std::nullopt);
}

// OK with 48000 Hz and the test-signal devices: the three chains capture at that rate, and the
// choice is stored with "first" 1.
TEST_F(SoundDialog, OkStartsTheThreeInputsAtTheChosenRateAndStoresTheChoice)
{
    firstRun();
    chooseTestSignal();
    fSound->rg_sample->SetItemIndex(0);
    fSound->rg_sample->SetItemIndex(1);
    fSound->Image2->Click();

    EXPECT_EQ(started(), (std::array{true, true, true}));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(inputs()[i]->GetSampleRate(), 48000);
        EXPECT_EQ(inputs()[i]->GetDeviceID(), lists()[i]->ItemIndex() - 1);
    }
    EXPECT_EQ(stored("In_12"), lists()[0]->ItemIndex() - 1);
    EXPECT_EQ(stored("In_34"), lists()[1]->ItemIndex() - 1);
    EXPECT_EQ(stored("In_56"), lists()[2]->ItemIndex() - 1);
    EXPECT_EQ(stored("Samplerate"), 1);
    EXPECT_EQ(stored("first"), 1);
    EXPECT_FALSE(fSound->Visible());
    EXPECT_TRUE(boxes.empty());

    // The user clicks the other rate while the inputs run: the first input refuses, the class
    // library shows why, and the choice waits for the next OK.
    fSound->rg_sample->Button(0)->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Change to property while device was open.");
    EXPECT_EQ(fSound->rg_sample->ItemIndex(), 0);
    EXPECT_EQ(Form1->In_12->GetSampleRate(), 48000);
}

// A pair whose device cannot be opened (here a name typed that no device has): its error
// handler runs, it stays closed, the other pairs capture, "first" still ends 1, nothing shown.
TEST_F(SoundDialog, InputThatFailsRunsItsErrorHandlerAndTheOthersStillStart)
{
    firstRun();
    chooseTestSignal();
    {
        TRegistry registry;
        ASSERT_TRUE(registry.CreateKey("Velmor-Products\\Tarvolin 2016First"));
    }
    fSound->cb_34->SetText("USB Audio Device (unplugged)");
    ASSERT_EQ(fSound->cb_34->ItemIndex(), -1);
    fSound->Image2->Click();

    EXPECT_EQ(started(), (std::array{true, false, true}));
    EXPECT_TRUE(metertest::Closed(Form1->In_34));
    EXPECT_EQ(stored("In_34"), -2);
    TRegistry registry;
    EXPECT_FALSE(registry.KeyExists("Velmor-Products\\Tarvolin 2016First"))
        << "the error handler ran";
    EXPECT_EQ(stored("first"), 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SoundDialog, MapperForEveryPairStoresMinusOneThreeTimes)
{
    firstRun();
    for (TComboBox *list : lists())
        list->SetItemIndex(0);
    fSound->Image2->Click();
    EXPECT_EQ(stored("In_12"), -1);
    EXPECT_EQ(stored("In_34"), -1);
    EXPECT_EQ(stored("In_56"), -1);
    EXPECT_EQ(stored("first"), 1);
}

// No device at all: the lists stay empty showing "No Driver!", every start fails, and "first"
// is 1 all the same.
TEST_F(SoundDialog, NoDeviceAtAllLeavesTheListsEmptyAndEveryStartFails)
{
    CreateWindows();
    for (TMMWaveIn *input : inputs())
        input->NumDevs = 0;
    Form1->Show();
    RunFor(std::chrono::milliseconds(100));
    for (TComboBox *list : lists()) {
        EXPECT_EQ(list->Items()->Count(), 0);
        EXPECT_EQ(list->Text(), "No Driver!");
    }
    fSound->Image2->Click();
    EXPECT_EQ(started(), (std::array{false, false, false}));
    for (TMMWaveIn *input : inputs())
        EXPECT_EQ(input->GetDeviceID(), InvalidId);
    EXPECT_EQ(stored("In_12"), -2);
    EXPECT_EQ(stored("first"), 1);
    EXPECT_TRUE(boxes.empty());
}

// A device stored by an earlier run that is no longer there (its number lies beyond the list):
// the start-up cannot start that pair and leaves its list without a selection, and the start
// timer's OK keeps it at no device while the other pairs capture.
TEST_F(SoundDialog, StoredDeviceBeyondTheListFailsItsStartAndIsNotSelected)
{
    WriteSetting("In_12", metertest::DeviceNamed(metertest::FrontDevice));
    WriteSetting("In_34", 500);
    WriteSetting("In_56", metertest::DeviceNamed(metertest::SurroundDevice));
    WriteSetting("first", 1);
    CreateWindows();
    runUntilTheStartTimerHasRun([this] {
        EXPECT_EQ(fSound->cb_34->ItemIndex(), -1);
        EXPECT_EQ(fSound->cb_12->ItemIndex(), metertest::DeviceNamed(metertest::FrontDevice) + 1);
        EXPECT_EQ(started(), (std::array{true, false, true}));
        EXPECT_EQ(stored("In_34"), -2);
        EXPECT_EQ(stored("first"), 1);
        EXPECT_FALSE(fSound->Visible()) << "the start timer's OK closed the dialog";
    });
    EXPECT_TRUE(boxes.empty());
}

// Opened from the menu the dialog stops the capture; its close button leaves it stopped, and
// only OK starts it again.
TEST_F(SoundDialog, ClosedWithoutOkAfterTheMenuLeavesTheCaptureStopped)
{
    firstRun();
    chooseTestSignal();
    fSound->Image2->Click();
    ASSERT_EQ(started(), (std::array{true, true, true}));

    fMenu->Ima_soundClick(fMenu);
    EXPECT_EQ(started(), (std::array{false, false, false}));
    EXPECT_TRUE(fSound->Visible());
    EXPECT_EQ(fSound->FormStyle(), TFormStyle::fsStayOnTop);
    fSound->Close();
    EXPECT_EQ(started(), (std::array{false, false, false}));

    fSound->Image2->Click();
    EXPECT_EQ(started(), (std::array{true, true, true}));
}

} // namespace
