#pragma once

// One running copy of the meter per user: the first copy holds the named mutex "XYZ" until it
// ends; a later copy says so and ends before it makes any window.

// The meter's mutex, which Brundle also looks at to see whether a meter runs.
inline constexpr const char *MeterMutexName = "XYZ";

// The guard's start: creates the mutex, or shows "Application is already running!" and halts
// with exit code 0 when another copy holds it. A mutex that cannot be made lets the meter start,
// with one line on stderr that says why no other copy can be seen. Registers the guard's end with
// the process's finalisations. The program calls it before anything else of its own.
void InitializeInstanceGuard();
// Closes the mutex handle when there is one.
void FinalizeInstanceGuard();
