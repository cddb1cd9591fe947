#pragma once

// One running copy of the meter per settings store: the first copy holds the named mutex "XYZ"
// until it ends; a later copy says so and ends before it makes any window.

#include "instance/MeterMutex.h"
#include "platform/win/kernel32/time.h"

// How long a meter that holds no lock waits between its tries to take one.
inline constexpr DWORD InstanceGuardRetryInterval = 3000;

// The guard's start: creates the mutex, or shows "Application is already running!" and halts
// with exit code 0 when another copy holds it. A mutex that cannot be made lets the meter start,
// with one line on stderr that says why no other copy can be seen. Registers the guard's end with
// the process's finalisations. The program calls it before anything else of its own.
void InitializeInstanceGuard();
// Closes the mutex handle when there is one.
void FinalizeInstanceGuard();

// For a meter that started without the mutex: once InstanceGuardRetryInterval has passed since
// the last try, tries again, and holds the mutex once a place for it works, saying so in one
// line on stderr. Costs nothing otherwise, so that the main window can call it on every refresh
// step it already runs; now is the tick count of the call.
void RetryInstanceGuard(DWORD now = GetTickCount());
