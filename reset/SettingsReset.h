#pragma once

// The reset of Brundle's button, apart from its window so that the meter's tests can run it.

#include <string_view>

// The maker's key below HKEY_CURRENT_USER; the meter's settings key lies below it.
inline constexpr std::string_view MakerKey = "Velmor-Products";

// Creates the maker's key, so that it exists, then deletes it with all its sub-keys. True when
// the key is gone and the store took every change; false leaves the stored settings as they
// were (the store is written whole or not at all). storeBusy, when given, tells whether the
// store was held by another process for longer than a call waits.
bool resetSettings(bool *storeBusy = nullptr);

// The named mutex that a running meter holds from its start to its end.
inline constexpr const char *MeterMutexName = "XYZ";

enum class ResetResult
{
    done,
    failed,
    storeBusy,
    meterRunning,
};

// The reset of Brundle's button. While a meter of this user runs, nothing is touched: it would
// write its settings back when it closes. Otherwise resetSettings, with the meter's mutex held
// meanwhile so that no meter starts in the middle of the reset.
ResetResult resetSettingsUnlessMeterRuns();
