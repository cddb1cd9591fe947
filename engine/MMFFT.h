#pragma once

// The analysis windows of the peak detector as Q15 tables, and a forward real FFT of one frame of
// single-precision samples through a half-length complex transform.

#include "engine/MMUtils.h"

#include <cstdint>
#include <memory>

struct TComplexSingle
{
    float re;
    float im;
};

// One transform length with its tables; every block lives in global memory and is freed by
// FreeFFT.
struct TFFTRecord
{
    std::int32_t Order;
    std::int32_t Length;
    // n/2 entries: the bit reversal of the half-length complex spectrum.
    std::int32_t *BitReverse;
    // n/8 pairs W^k, W^3k (k = 1 .. n/8, W = e^(-2 pi i / (n/2))), room for n/4 values.
    TComplexSingle *Twiddles;
    // n/4 values (0.5 cos(2 pi k/n), 0.5 (1 - sin(2 pi k/n))) for k = 1 .. n/4.
    TComplexSingle *SplitFactors;
};
using PFFTRecord = TFFTRecord *;

float WindowValue(std::uint8_t Kind, std::int32_t I, std::int32_t N);
void BuildWindowTable(std::int32_t *Values, TMMFFTWindow Kind, std::uint8_t Order);
void BuildBitReverseTable(std::int32_t *Values, std::uint8_t Bits);

// nil for an order outside 1..31; EOutOfMemory when the tables cannot be allocated, including
// tables whose size in bytes leaves the 32-bit range of global memory.
PFFTRecord CreateFFT(std::int32_t Order);
void FreeFFT(PFFTRecord &FFT);

// Direction 0 and above: the unscaled forward transform in place, Data[0] = X[0], Data[1] = 0
// (the Nyquist bin is dropped), Data[2k], Data[2k+1] = X[k]. Only the forward transform exists:
// a negative Direction leaves Data as it is.
void RealFFT(const TFFTRecord *FFT, float *Data, std::int32_t Direction);

// Owner of a record for callers that keep one across its rebuilds.
struct FFTRecordDeleter
{
    void operator()(PFFTRecord FFT) const { FreeFFT(FFT); }
};
using FFTRecordPtr = std::unique_ptr<TFFTRecord, FFTRecordDeleter>;
