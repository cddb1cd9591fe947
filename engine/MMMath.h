#pragma once

// Integer scaling by a ratio without overflow, and the extended-precision logarithms and powers
// that take levels to and from decibels. Their rounding is part of the numbers the meter shows.

#include <cstdint>

// A·B / C with the product exact in 64 bits, truncated toward zero.
std::int32_t MulDiv32(std::int32_t A, std::int32_t B, std::int32_t C);

// A·B / C with the product exact in 64 bits, rounded to nearest, halves away from zero.
std::int32_t MulDivRound32(std::int32_t A, std::int32_t B, std::int32_t C);

// (A·B + C div 2) div C, all unsigned: rounded to nearest, halves up.
std::uint32_t MulDivRoundU32(std::uint32_t A, std::uint32_t B, std::uint32_t C);

// B when B >= A, else A (so A when either is not a number).
long double MaxExt(long double A, long double B);

// The largest integer not above X, from the low 32 bits of its 64-bit truncation.
std::int32_t FloorToInt(long double X);

// std::trunc of X to the bit (a zero keeps its sign), and the whole part of X as a 64-bit
// integer for |X| < 2^63. A plain conversion of an extended value switches the x87 rounding
// mode twice, a step that stalls the processor; these round with the integer store, which
// needs no switch, and step back toward zero where that went past X.
long double TruncExt(long double X);
std::int64_t TruncToInt64(long double X);

long double Log2Ext(long double X);
long double Log10Ext(long double X);

// Base raised to Exponent, computed as 2 to the power Exponent·log2(Base).
long double PowerExt(long double Base, long double Exponent);
