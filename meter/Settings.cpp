#include "meter/Settings.h"

#include "engine/MMUtils.h"
#include "meter/uMain.h"
#include "meter/uSet_corre.h"
#include "platform/win/advapi32/winreg.h"

void WriteSetting(const std::string &Name, const Variant &Value)
{
    WriteRegValue(HKEY_CURRENT_USER, SettingsKey, Name, Value);
}

std::int32_t ReadSetting(const std::string &Name, std::int32_t Default)
{
    return ReadRegValue(HKEY_CURRENT_USER, SettingsKey, Name, Default).AsInteger();
}

bool ReadSetting(const std::string &Name, bool Default)
{
    return ReadRegValue(HKEY_CURRENT_USER, SettingsKey, Name, Default).AsBoolean();
}

// Each value is the current state of its control; "first" is stored false here and set true
// by the close handler once everything else is stored.
void TForm1::SaveSettings()
{
    WriteSetting("ShowLevel", cb_downLevels->Checked());
    WriteSetting("ShowRMS", cb_RMS->Checked());
    WriteSetting("PeakDelay", std::int32_t{sp_delay->Value()});
    WriteSetting("Peakspeed", std::int32_t{sp_speed->Value()});
    // The level settings' colours, overload points, decay, spot space and meter standard
    // ("Color_1" .. "Meter Mode") are stored here, before "down".
    WriteSetting("down", std::int32_t{rg_down->ItemIndex()});
    // "show" is stored here, before "first".
    WriteSetting("first", false);
    WriteSetting("Average Ball", std::int32_t{fSet_corre->rg_ball->ItemIndex()});
    WriteSetting("Average corelation", std::int32_t{fSet_corre->rg_correlation->ItemIndex()});
    WriteSetting("Peak Hold", fSet_corre->peak_hold->Checked());
    WriteSetting("Display Corre", std::int32_t{fSet_corre->rg_corre->ItemIndex()});
    // The level settings' "Integration time", "reference level" and "Leave max peak" follow
    // here.
}

// Each value goes into its control at once, so a changed value runs the control's handler.
void TForm1::LoadSettings()
{
    rg_down->SetItemIndex(ReadSetting("down", rg_down->ItemIndex()));
    // The level settings are read here, "Meter Mode" to "RMS Color_3".
    fSet_corre->rg_corre->SetItemIndex(ReadSetting("Display Corre", std::int32_t{0}));
    fSet_corre->peak_hold->SetChecked(ReadSetting("Peak Hold", false));
    fSet_corre->rg_ball->SetItemIndex(
        ReadSetting("Average Ball", fSet_corre->rg_ball->ItemIndex()));
    fSet_corre->rg_correlation->SetItemIndex(
        ReadSetting("Average corelation", fSet_corre->rg_correlation->ItemIndex()));
    // The level settings are read here, "Ol" to "show".
}
