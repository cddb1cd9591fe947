#pragma once

// Scaling a 32-bit integer by a ratio, as the kernel offers it to drawing code.

#include "platform/win/windef.h"

// MulDiv
// nNumber · nNumerator / nDenominator with the product exact in 64 bits, rounded to the nearest
// integer, halves away from zero; -1 when nDenominator is 0 or the result does not fit in 32 bits.
int MulDiv(int nNumber, int nNumerator, int nDenominator);
