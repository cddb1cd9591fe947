#include "engine/MMPeak.h"

#include "engine/MMMath.h"
#include "engine/MMObj.h"
#include "engine/MMPCMSup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The largest frame of any valid PCM format: 16-bit samples in four channels.
constexpr std::int32_t LargestBlockAlign = 8;
constexpr std::int32_t FrameBufferBytes = LargestBlockAlign * 32768;

bool designing(const TComponent &component)
{
    return component.ComponentState().Contains(TComponentStateItem::csDesigning);
}

// The magnitude in the 16-bit field: -32768 has no positive twin and counts as full scale,
// 32767, so that a signal clipping at negative full scale still reads as the loudest peak.
std::int16_t magnitude16(std::int16_t sample)
{
    if (sample >= 0)
        return sample;
    if (sample == std::numeric_limits<std::int16_t>::min())
        return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(-sample);
}

// The mean of `count` history entries from `first`, summed in 32 bits and cut toward zero.
std::int16_t meanOf(const std::int32_t *first, std::int32_t count)
{
    std::int32_t sum = 0;
    for (std::int32_t i = 0; i < count; ++i)
        sum += first[i];
    return static_cast<std::int16_t>(
        std::trunc(static_cast<long double>(sum) / static_cast<long double>(count)));
}

#if defined(__x86_64__)
const bool haveAvx = __builtin_cpu_supports("avx");

// Bins First to Last - 1 (a multiple of four apart), four at a time where the processor has AVX,
// with reportBins's arithmetic lane by lane: the same single-precision products and sum, the
// same clamp and the same double root cut toward zero.
__attribute__((target("avx"))) void binRootsQuad(const float *x, float scale, std::int32_t *values,
                                                 std::int32_t First, std::int32_t Last)
{
    const __m256 scales = _mm256_set1_ps(scale);
    for (std::int32_t i = First; i < Last; i += 4) {
        const __m256 z = _mm256_mul_ps(_mm256_loadu_ps(x + 2 * i), scales);
        const __m256 squares = _mm256_mul_ps(z, z);
        // re^2 + im^2 of bins i, i + 1 in the low lane and of i + 2, i + 3 in the high one.
        const __m256 reSquares = _mm256_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 imSquares = _mm256_shuffle_ps(squares, squares, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 sums = _mm256_add_ps(reSquares, imSquares);
        __m128 p = _mm_movelh_ps(_mm256_castps256_ps128(sums), _mm256_extractf128_ps(sums, 1));
        p = _mm_and_ps(p, _mm_cmpge_ps(p, _mm_setzero_ps()));
        const __m128i roots = _mm256_cvttpd_epi32(_mm256_sqrt_pd(_mm256_cvtps_pd(p)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(values + i), roots);
    }
}
#endif

} // namespace

TMMPeakDetect::TMMPeakDetect(TComponent *AOwner)
    : TMMDSPComponent(AOwner),
      FrameBuffer(static_cast<std::uint8_t *>(GlobalAllocMem(FrameBufferBytes))),
      WindowTable(static_cast<std::int32_t *>(
          GlobalAllocMem(MaxFFTLength * static_cast<std::int32_t>(sizeof(std::int32_t))))),
      FFTData(std::make_unique<float[]>(MaxFFTLength)),
      BinValues(std::make_unique<std::int32_t[]>(MaxFFTLength / 2))
{
    SetFFTLength(128);
}

TClass TMMPeakDetect::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMPeakDetect, TMMDSPComponent>("TMMPeakDetect")
            .Property("Input", &TMMDSPComponent::GetInput, &TMMDSPComponent::SetInput)
            .Property("Output", &TMMDSPComponent::GetOutput, &TMMDSPComponent::SetOutput)
            .Property("OnPeakReady", &TMMPeakDetect::OnPeakReady)
            .Property("Enabled", &TMMPeakDetect::GetEnabled, &TMMPeakDetect::SetEnabled)
            .Property("FFTLength", &TMMPeakDetect::GetFFTLength, &TMMPeakDetect::SetFFTLength)
            .Property("Window", &TMMPeakDetect::GetWindow, &TMMPeakDetect::SetWindow)
            .Property("Channel", &TMMPeakDetect::GetChannel, &TMMPeakDetect::SetChannel)
            .Property("DetectPeaks", &TMMPeakDetect::DetectPeaks)
            .Build();
    return &info;
}

TMMPeakDetect::~TMMPeakDetect()
{
    IsReady = false;
}

void TMMPeakDetect::SetEnabled(bool Value)
{
    if (Value != Enabled)
        Enabled = Value;
}

void TMMPeakDetect::SetFFTLength(std::int32_t Value)
{
    std::int32_t v = MinMax(Value, 8, MaxFFTLength);
    std::int32_t order = 0;
    while (v > 1) {
        v /= 2;
        ++order;
    }
    v = 1 << order;
    if (v == FFTLength)
        return;
    FFT.reset(CreateFFT(order));
    FFTLength = v;
    BuildWindowTable(WindowTable.get(), Window,
                     static_cast<std::uint8_t>(std::trunc(Log2Ext(FFTLength))));
    ResetPeaks();
}

void TMMPeakDetect::SetWindow(TMMFFTWindow Value)
{
    if (Value == Window)
        return;
    Window = Value;
    BuildWindowTable(WindowTable.get(), Window,
                     static_cast<std::uint8_t>(std::trunc(Log2Ext(FFTLength))));
    ResetPeaks();
}

void TMMPeakDetect::SetChannel(TMMChannel Value)
{
    if (Value == Channel)
        return;
    Channel = Value;
    ResetPeaks();
}

void TMMPeakDetect::ResetPeaks()
{
    PeakLeft = SilenceValue;
    PeakRight = SilenceValue;
}

void TMMPeakDetect::SetWaveFormat(const WAVEFORMATEX *Format)
{
    if (Format != nullptr) {
        if (!designing(*this) && !IsValidPCMFormat(Format))
            throw EMMPeakError(LoadErrorText(62));
        SilenceValue = Format->wBitsPerSample == 8 ? 128 : 0;
        ResetPeaks();
    }
    TMMDSPComponent::SetWaveFormat(Format);
}

void TMMPeakDetect::Opened()
{
    if (!IsReady && IsValidPCMFormat(GetWaveFormat()))
        IsReady = true;
    TMMDSPComponent::Opened();
}

void TMMPeakDetect::Closed()
{
    IsReady = false;
    TMMDSPComponent::Closed();
}

void TMMPeakDetect::Started()
{
    if (IsReady && !IsStarted) {
        ResetPeaks();
        IsStarted = true;
    }
    TMMDSPComponent::Started();
}

void TMMPeakDetect::Stopped()
{
    IsStarted = false;
    TMMDSPComponent::Stopped();
}

void TMMPeakDetect::BufferReady(PWAVEHDR lpWaveHdr)
{
    if (Enabled && IsReady)
        ProcessPeaks(lpWaveHdr->lpData, static_cast<std::int32_t>(lpWaveHdr->dwBytesRecorded));
    TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMPeakDetect::BufferLoad(PWAVEHDR lpWaveHdr, bool &MoreBuffers)
{
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    if (Enabled && IsReady)
        ProcessPeaks(lpWaveHdr->lpData, static_cast<std::int32_t>(lpWaveHdr->dwBytesRecorded));
}

void TMMPeakDetect::ProcessPeaks(const void *Data, std::int32_t Bytes)
{
    if (!IsReady || !Enabled)
        return;
    // Unlinking the Input while open takes the format away; there is nothing to read then.
    if (GetWaveFormat() == nullptr)
        return;
    const WAVEFORMATEX &format = *GetWaveFormat();

    ResetPeaks();
    if (DetectPeaks) {
        FindPCMPeak(format, Data, Bytes, PeakLeft, PeakRight);
        PeakLeft = magnitude16(PeakLeft);
        PeakRight = magnitude16(PeakRight);
        if (IntegrationOn)
            integratePeaks();
    } else {
        PeakLeft = 0;
        PeakRight = 0;
    }

    const std::int32_t frameBytes = format.nBlockAlign * FFTLength;
    // A format whose frames are empty or larger than any PCM frame yields no transform.
    if (frameBytes <= 0 || frameBytes > FrameBufferBytes)
        return;
    const auto *source = static_cast<const std::uint8_t *>(Data);
    std::int32_t offset = 0;
    std::int32_t left = Bytes;
    while (left > 0) {
        const std::int32_t n = Min(left, frameBytes);
        MoveMem(source + offset, FrameBuffer.get(), n);
        offset += n;
        left -= n;
        // The frame is padded with silence; only a sample frame cut short is read of it (see
        // buildInput), so only that one is filled up.
        const std::int32_t sampleFrames = (n + format.nBlockAlign - 1) / format.nBlockAlign;
        FillBytes(FrameBuffer.get() + n, sampleFrames * format.nBlockAlign - n, SilenceValue);
        buildInput(format, sampleFrames);
        RealFFT(FFT.get(), FFTData.get(), 1);
        reportBins();
    }
}

// The newest peak goes to entry 0 and the older ones move up, so that once the history is full
// its first L entries are always the L newest peaks.
void TMMPeakDetect::integratePeaks()
{
    const std::int32_t n = IntegrationCount;
    // The histories hold 300 peaks besides the newest.
    const std::int32_t L = MinMax(IntegrationLength, 1, HistorySize - 1);
    const std::int32_t kept = std::min(n, L);
    MoveMem(HistoryLeft.data(), HistoryLeft.data() + 1, kept * 4);
    MoveMem(HistoryRight.data(), HistoryRight.data() + 1, kept * 4);
    HistoryLeft[0] = PeakLeft;
    HistoryRight[0] = PeakRight;
    if (n < L) {
        // Filling: the mean of the peaks of the earlier buffers, without this one.
        if (n > 0) {
            PeakLeft = meanOf(HistoryLeft.data() + 1, n);
            PeakRight = meanOf(HistoryRight.data() + 1, n);
        }
        IntegrationCount = n + 1;
    } else {
        PeakLeft = meanOf(HistoryLeft.data(), L);
        PeakRight = meanOf(HistoryRight.data(), L);
    }
}

// x[i] from sample frame i of the frame buffer, weighted with the Q15 window. Window values lie
// in 0..32767 and samples in -32768..32767, so s * w fits 32 bits and the quotient is formed
// inline (truncated toward zero, as MulDiv32 does) where the compiler can vectorise it. The
// frames from SampleFrames on are the silence the frame was padded with: each of them weighs to
// 0 whatever the window, so they are written as 0 without being read.
void TMMPeakDetect::buildInput(const WAVEFORMATEX &Format, std::int32_t SampleFrames)
{
    const std::int32_t weighedFrames = std::min(SampleFrames, FFTLength);
    std::fill(FFTData.get() + weighedFrames, FFTData.get() + FFTLength, 0.0f);
    const std::uint8_t *bytes = FrameBuffer.get();
    const std::int32_t *window = WindowTable.get();
    float *x = FFTData.get();
    const bool mono = Format.nChannels == 1;
    const std::int32_t channel = static_cast<std::int32_t>(Channel);
    auto weighted = [](std::int32_t s, std::int32_t w, std::int32_t scale) {
        return static_cast<float>(s * w / scale);
    };
    if (Format.wBitsPerSample == 8) {
        for (std::int32_t i = 0; i < weighedFrames; ++i) {
            std::int32_t s;
            if (mono)
                s = bytes[i] - 128;
            else if (Channel == TMMChannel::chBoth)
                s = ((bytes[2 * i] + bytes[2 * i + 1]) >> 1) - 128;
            else
                s = bytes[2 * i + channel - 1] - 128;
            x[i] = weighted(s, window[i], 128);
        }
        return;
    }
    // Samples are little-endian 16-bit words; the frame buffer holds no other byte order.
    std::int16_t words[2 * 64];
    const std::int32_t perFrame = mono ? 1 : 2;
    for (std::int32_t first = 0; first < weighedFrames; first += 64) {
        const std::int32_t count = std::min<std::int32_t>(64, weighedFrames - first);
        std::memcpy(words, bytes + 2 * perFrame * first,
                    static_cast<std::size_t>(2 * perFrame * count));
        const std::int32_t *w = window + first;
        float *out = x + first;
        if (mono) {
            for (std::int32_t i = 0; i < count; ++i)
                out[i] = weighted(words[i], w[i], 32768);
        } else if (Channel == TMMChannel::chBoth) {
            for (std::int32_t i = 0; i < count; ++i)
                out[i] = weighted((words[2 * i] + words[2 * i + 1]) / 2, w[i], 32768);
        } else {
            for (std::int32_t i = 0; i < count; ++i)
                out[i] = weighted(words[2 * i + channel - 1], w[i], 32768);
        }
    }
}

// The square root is taken in double precision: for every single-precision p it cuts to the
// same whole number as the extended-precision root (see the engine tests), at a fraction of
// the cost.
void TMMPeakDetect::reportBins()
{
    const float *x = FFTData.get();
    // FFTLength div 2 is a power of two, so multiplying by its inverse divides exactly.
    const float scale = 1.0f / static_cast<float>(FFTLength / 2);
    const std::int32_t bins = FFTLength / 2;
    std::int32_t *values = BinValues.get();
    std::int32_t i = 0;
#if defined(__x86_64__)
    if (haveAvx) {
        i = bins - bins % 4;
        binRootsQuad(x, scale, values, 0, i);
    }
#endif
#if defined(__SSE2__)
    // Two bins at a time, with the same single-precision products and sum, the same clamp
    // (a NaN compares false and becomes 0) and the same double root cut toward zero.
    const __m128 scales = _mm_set1_ps(scale);
    for (; i + 2 <= bins; i += 2) {
        const __m128 z = _mm_mul_ps(_mm_loadu_ps(x + 2 * i), scales); // re0 im0 re1 im1
        const __m128 squares = _mm_mul_ps(z, z);
        const __m128 reSquares = _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 imSquares = _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(3, 1, 3, 1));
        __m128 p = _mm_add_ps(reSquares, imSquares);
        p = _mm_and_ps(p, _mm_cmpge_ps(p, _mm_setzero_ps()));
        const __m128i roots = _mm_cvttpd_epi32(_mm_sqrt_pd(_mm_cvtps_pd(p)));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(values + i), roots);
    }
#endif
    for (; i < bins; ++i) {
        const float re = x[2 * i] * scale;
        const float im = x[2 * i + 1] * scale;
        float p = re * re + im * im;
        if (!(p >= 0))
            p = 0;
        values[i] = static_cast<std::int32_t>(std::sqrt(static_cast<double>(p)));
    }
    if (!OnPeakReady)
        return;
    for (std::int32_t bin = 0; bin < bins; ++bin)
        OnPeakReady(this, bin, values[bin]);
}
