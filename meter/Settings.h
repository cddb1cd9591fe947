#pragma once

// Where the meter keeps its settings: values under one key of the current user's registry,
// each written and read on its own through the engine's registry routines.

#include "platform/classlib/variants.h"

#include <string>

inline constexpr const char *SettingsKey = "Velmor-Products\\Tarvolin 2016";
// Deleted by the inputs' error handlers; nothing creates it.
inline constexpr const char *FirstKey = "Velmor-Products\\Tarvolin 2016First";

void WriteSetting(const std::string &Name, const Variant &Value);
// The stored value, or Default when it is missing or of another type.
std::int32_t ReadSetting(const std::string &Name, std::int32_t Default);
bool ReadSetting(const std::string &Name, bool Default);
