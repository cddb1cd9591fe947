#pragma once

// The name of the meter's mutex, held by a running meter for its whole life. Brundle looks at
// it to see whether a meter runs on the settings it would reset.

inline constexpr const char *MeterMutexName = "XYZ";
