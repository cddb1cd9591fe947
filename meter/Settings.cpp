/*
 * Keeps the meter's settings as separate named values under SettingsKey in the current user's
 * registry. WriteSetting and the two ReadSetting overloads wrap the engine's registry calls.
 * SaveSettings writes each control's state, and LoadSettings reads the values back into the main
 * and settings windows' controls. Both must use exactly the same names, including "RMS  Color_2"
 * with two spaces and "Average corelation".
 */
#include "meter/Settings.h"

#include "engine/MMUtils.h"
#include "meter/uMain.h"
#include "meter/uSet_Level.h"
#include "meter/uSet_corre.h"
#include "platform/win/advapi32/winreg.h"

void WriteSetting(const std::string &Name, const Variant &Value)
{
    // The stored type follows the Variant, so an int32 and a bool of the same name are stored
    // differently.
    WriteRegValue(HKEY_CURRENT_USER, SettingsKey, Name, Value);
}

std::int32_t ReadSetting(const std::string &Name, std::int32_t Default)
{
    // The overload is chosen by Default's type. Callers wrap literals in std::int32_t{...} so that
    // this integer reader is picked, not the bool one.
    return ReadRegValue(HKEY_CURRENT_USER, SettingsKey, Name, Default).AsInteger();
}

bool ReadSetting(const std::string &Name, bool Default)
{
    // A value stored as an integer is read through AsBoolean here only when a bool default is
    // passed.
    return ReadRegValue(HKEY_CURRENT_USER, SettingsKey, Name, Default).AsBoolean();
}

// Each value is the current state of its control; "first" is stored false here and set true
// by the close handler once everything else is stored.
void TForm1::SaveSettings()
{
    WriteSetting("ShowLevel", cb_downLevels->Checked());
    WriteSetting("ShowRMS", cb_RMS->Checked());
    // The brace form makes the Variant hold a 32-bit integer, so the value is stored and read back
    // as an integer.
    WriteSetting("PeakDelay", std::int32_t{sp_delay->Value()});
    WriteSetting("Peakspeed", std::int32_t{sp_speed->Value()});
    WriteSetting("Color_1", std::int32_t{fSet_Level->MMColorButton1->Value()});
    WriteSetting("Color_21", std::int32_t{fSet_Level->MMColorButton2->Value()});
    WriteSetting("Color_22", std::int32_t{fSet_Level->MMColorButton3->Value()});
    WriteSetting("RMS Color_1", std::int32_t{fSet_Level->color_rmsb->Value()});
    WriteSetting("RMS  Color_2", std::int32_t{fSet_Level->ColorRmsM->Value()});
    WriteSetting("RMS Color_3", std::int32_t{fSet_Level->Color_rmsH->Value()});
    WriteSetting("Ol", std::int32_t{fSet_Level->MMLEDSpin55->Value()});
    WriteSetting("Ol_2", std::int32_t{fSet_Level->MMLEDSpin1->Value()});
    WriteSetting("decay", std::int32_t{fSet_Level->MMLEDSpin5->Value()});
    WriteSetting("space", std::int32_t{fSet_Level->MMLEDSpin2->Value()});
    WriteSetting("Meter Mode", std::int32_t{fSet_Level->rg_Meter->ItemIndex()});
    WriteSetting("down", std::int32_t{rg_down->ItemIndex()});
    WriteSetting("show", fSet_Level->cb_dBFs->Checked());
    WriteSetting("first", false);
    WriteSetting("Average Ball", std::int32_t{fSet_corre->rg_ball->ItemIndex()});
    WriteSetting("Average corelation", std::int32_t{fSet_corre->rg_correlation->ItemIndex()});
    WriteSetting("Peak Hold", fSet_corre->peak_hold->Checked());
    WriteSetting("Display Corre", std::int32_t{fSet_corre->rg_corre->ItemIndex()});
    WriteSetting("Integration time", std::int32_t{fSet_Level->rg_integral->ItemIndex()});
    WriteSetting("reference level", std::int32_t{fSet_Level->rg_referenz->ItemIndex()});
    WriteSetting("Leave max peak", fSet_Level->CheckBox2->Checked());
}

// Each value goes into its control at once, so a changed value runs the control's handler.
void TForm1::LoadSettings()
{
    // Most reads pass the control's current state as their default. A missing value then writes
    // the same state back, and the control's handler has no change to react to.
    rg_down->SetItemIndex(ReadSetting("down", rg_down->ItemIndex()));
    TfSet_Level &level = *fSet_Level;
    level.rg_Meter->SetItemIndex(ReadSetting("Meter Mode", level.rg_Meter->ItemIndex()));
    level.rg_integral->SetItemIndex(
        ReadSetting("Integration time", level.rg_integral->ItemIndex()));
    // The meter standard, integration time and reference level are set in this order, so their
    // handlers also run in this order.
    level.rg_referenz->SetItemIndex(ReadSetting("reference level", level.rg_referenz->ItemIndex()));
    level.MMColorButton1->SetValue(ReadSetting("Color_1", level.MMColorButton1->Value()));
    level.MMColorButton2->SetValue(ReadSetting("Color_21", level.MMColorButton2->Value()));
    level.MMColorButton3->SetValue(ReadSetting("Color_22", level.MMColorButton3->Value()));
    level.color_rmsb->SetValue(ReadSetting("RMS Color_1", level.color_rmsb->Value()));
    level.ColorRmsM->SetValue(ReadSetting("RMS  Color_2", level.ColorRmsM->Value()));
    level.Color_rmsH->SetValue(ReadSetting("RMS Color_3", level.Color_rmsH->Value()));
    // These two use fixed defaults, not the controls' state. With no stored value the correlation
    // style becomes item 0 and peak hold is turned off.
    fSet_corre->rg_corre->SetItemIndex(ReadSetting("Display Corre", std::int32_t{0}));
    fSet_corre->peak_hold->SetChecked(ReadSetting("Peak Hold", false));
    fSet_corre->rg_ball->SetItemIndex(
        ReadSetting("Average Ball", fSet_corre->rg_ball->ItemIndex()));
    fSet_corre->rg_correlation->SetItemIndex(
        ReadSetting("Average corelation", fSet_corre->rg_correlation->ItemIndex()));
    // These four spins also get fixed defaults (86, 58, 9, 0), so a missing value resets them
    // instead of keeping what the dialog held.
    level.MMLEDSpin55->SetValue(ReadSetting("Ol", std::int32_t{86}));
    level.MMLEDSpin1->SetValue(ReadSetting("Ol_2", std::int32_t{58}));
    level.MMLEDSpin5->SetValue(ReadSetting("decay", std::int32_t{9}));
    level.MMLEDSpin2->SetValue(ReadSetting("space", std::int32_t{0}));
    level.CheckBox2->SetChecked(ReadSetting("Leave max peak", level.CheckBox2->Checked()));
    level.cb_dBFs->SetChecked(ReadSetting("show", level.cb_dBFs->Checked()));
}
