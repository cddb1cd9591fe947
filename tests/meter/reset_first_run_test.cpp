#include "tests/meter/meter_windows.h"

#include "reset/SettingsReset.h"

namespace {

class AfterReset : public MeterWindows
{
};

// Brundle's reset after a run that had chosen its devices: the meter's next start asks for the
// devices again, with every value at its default.
TEST_F(AfterReset, NextStartIsAFirstRun)
{
    WriteSetting("first", 1);
    WriteSetting("In_12", 1);
    WriteSetting("In_34", 2);
    WriteSetting("In_56", 3);
    WriteSetting("Samplerate", 0);
    WriteSetting("Level Left", 12);
    ASSERT_TRUE(resetSettings());

    CreateWindows();
    Form1->Show();
    EXPECT_EQ(Form1->FirstFlag, 0);
    EXPECT_TRUE(fSound->Visible()) << "the sound dialog asks for the devices";
    EXPECT_EQ(fSound->FormStyle(), TFormStyle::fsStayOnTop);
    EXPECT_TRUE(metertest::Closed(Form1->In_12));
    EXPECT_EQ(fSound->rg_sample->ItemIndex(), 1) << "48000 Hz, the dialog's own default";
    for (TComboBox *list : {fSound->cb_12, fSound->cb_34, fSound->cb_56})
        EXPECT_EQ(list->ItemIndex(), 0) << "the wave mapper";

    Form1->t_MoveTimer(Form1->t_Move);
    EXPECT_TRUE(fSound->Visible()) << "a first run waits for OK";
}

} // namespace
