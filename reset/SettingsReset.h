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

enum class ResetResult
{
    done,
    failed,
    storeBusy,
    meterRunning,
    // No lock could be taken, so a running meter could not be seen.
    meterUnknown,
};

// The reset of Brundle's button. While a meter of this user runs, nothing is touched: it would
// write its settings back when it closes. Otherwise resetSettings, with the meter's mutex held
// meanwhile so that no meter starts in the middle of the reset. When the mutex cannot be made,
// nothing is touched either, and why is in kernel32::namedMutexFailure.
ResetResult resetSettingsUnlessMeterRuns();
