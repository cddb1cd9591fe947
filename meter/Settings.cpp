#include "meter/Settings.h"

#include "engine/MMUtils.h"
#include "meter/uMain.h"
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
    // The correlation settings ("Average Ball" .. "Display Corre") and the level settings'
    // "Integration time", "reference level" and "Leave max peak" follow here.
}

// Each value goes into its control at once, so a changed value runs the control's handler.
void TForm1::LoadSettings()
{
    rg_down->SetItemIndex(ReadSetting("down", rg_down->ItemIndex()));
    // The level and correlation settings are read here, in their order from "Meter Mode" on.
}
