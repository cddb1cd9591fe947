#pragma once

// The result codes that every family of the multimedia API shares; each family adds its own
// codes in its own header, from its own base.

#include "platform/win/windef.h"

constexpr MMRESULT MMSYSERR_BASE = 0;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_INVALPARAM = MMSYSERR_BASE + 11;
