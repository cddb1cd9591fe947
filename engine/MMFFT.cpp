#include "engine/MMFFT.h"

#include "engine/MMMath.h"
#include "platform/classlib/sysutils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr long double pi = std::numbers::pi_v<long double>;

// 2^Order with the shift count taken modulo 32, as the processor's shift does.
std::int32_t powerOfTwo(std::uint8_t Order)
{
    return static_cast<std::int32_t>(std::uint32_t{1} << (Order & 31));
}

// Division with the processor's floating-point faults, which C++ does not raise by itself.
long double divide(long double dividend, long double divisor)
{
    if (divisor == 0) {
        if (dividend == 0)
            throw EInvalidOp();
        throw EZeroDivide();
    }
    return dividend / divisor;
}

// Rounds an extended result to a single float, raising the fault of a result out of range.
float toSingle(long double value)
{
    if (std::isnan(value))
        throw EInvalidOp();
    // Beyond the largest single plus half a unit, rounding to nearest gives infinity.
    constexpr long double overflowLimit = 0x1p128L - 0x1p103L;
    if (std::fabs(value) >= overflowLimit)
        throw EOverflow();
    return static_cast<float>(value);
}

// The 32-bit product of N with itself, wrapping as an integer multiply does.
std::int32_t wrappedSquare(std::int32_t N)
{
    const auto n = static_cast<std::uint32_t>(N);
    return static_cast<std::int32_t>(n * n);
}

TComplexSingle toComplexSingle(double re, double im)
{
    return {static_cast<float>(re), static_cast<float>(im)};
}

// The interleaved complex samples of a frame, real part first.
struct Complex
{
    float re;
    float im;
};

Complex load(const float *data, std::int32_t index)
{
    return {data[2 * index], data[2 * index + 1]};
}

void store(float *data, std::int32_t index, Complex value)
{
    data[2 * index] = value.re;
    data[2 * index + 1] = value.im;
}

Complex operator+(Complex a, Complex b)
{
    return {a.re + b.re, a.im + b.im};
}
Complex operator-(Complex a, Complex b)
{
    return {a.re - b.re, a.im - b.im};
}
Complex operator*(Complex a, TComplexSingle w)
{
    return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
}

// One butterfly of the split-radix step: a, b, c and d are the values j quarters apart.
void butterfly(float *data, std::int32_t j, std::int32_t quarter, const TComplexSingle *twiddles,
               std::int32_t stride)
{
    const Complex a = load(data, j);
    const Complex b = load(data, j + quarter);
    const Complex c = load(data, j + 2 * quarter);
    const Complex d = load(data, j + 3 * quarter);
    store(data, j, a + c);
    store(data, j + quarter, b + d);
    const Complex t1 = a - c;
    const Complex t2 = b - d;
    // t1 - i t2 feeds the outputs 4k + 1, t1 + i t2 the outputs 4k + 3.
    const Complex u{t1.re + t2.im, t1.im - t2.re};
    const Complex v{t1.re - t2.im, t1.im + t2.re};
    if (j == 0) {
        store(data, 2 * quarter, u);
        store(data, 3 * quarter, v);
    } else {
        const TComplexSingle *pair = twiddles + 2 * (j * stride - 1);
        store(data, j + 2 * quarter, u * pair[0]);
        store(data, j + 3 * quarter, v * pair[1]);
    }
}

#if defined(__SSE2__)
// The butterflies j and j + 1 at once, two complex values to a register. Every lane does the
// scalar butterfly's operations in its order (a - b taken as a + (-b), which IEEE arithmetic
// defines as the same), so the results are the same to the bit.
void butterflyPair(float *data, std::int32_t j, std::int32_t quarter,
                   const TComplexSingle *twiddles, std::int32_t stride)
{
    const __m128 negateOdd = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    const __m128 negateEven = _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN));
    float *pa = data + 2 * j;
    float *pb = pa + 2 * quarter;
    float *pc = pb + 2 * quarter;
    float *pd = pc + 2 * quarter;
    const __m128 a = _mm_loadu_ps(pa);
    const __m128 b = _mm_loadu_ps(pb);
    const __m128 c = _mm_loadu_ps(pc);
    const __m128 d = _mm_loadu_ps(pd);
    _mm_storeu_ps(pa, _mm_add_ps(a, c));
    _mm_storeu_ps(pb, _mm_add_ps(b, d));
    const __m128 t1 = _mm_sub_ps(a, c);
    const __m128 t2 = _mm_sub_ps(b, d);
    // (t2.im, t2.re) in each half.
    const __m128 t2Swapped = _mm_shuffle_ps(t2, t2, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 u = _mm_add_ps(t1, _mm_xor_ps(t2Swapped, negateOdd));
    const __m128 v = _mm_add_ps(t1, _mm_xor_ps(t2Swapped, negateEven));
    // (w1, w3) of butterfly j, then of butterfly j + 1.
    const float *first = reinterpret_cast<const float *>(twiddles + 2 * (j * stride - 1));
    const float *second = reinterpret_cast<const float *>(twiddles + 2 * ((j + 1) * stride - 1));
    const __m128 firstPair = _mm_loadu_ps(first);   // w1.re w1.im w3.re w3.im of j
    const __m128 secondPair = _mm_loadu_ps(second); // the same of j + 1
    const __m128 w1 = _mm_movelh_ps(firstPair, secondPair);
    const __m128 w3 = _mm_movehl_ps(secondPair, firstPair);
    // z * w = (z.re w.re - z.im w.im, z.im w.re + z.re w.im).
    auto multiply = [negateEven](__m128 z, __m128 w) {
        const __m128 wRe = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 wIm = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1));
        const __m128 zSwapped = _mm_shuffle_ps(z, z, _MM_SHUFFLE(2, 3, 0, 1));
        return _mm_add_ps(_mm_mul_ps(z, wRe), _mm_xor_ps(_mm_mul_ps(zSwapped, wIm), negateEven));
    };
    _mm_storeu_ps(pc, multiply(u, w1));
    _mm_storeu_ps(pd, multiply(v, w3));
}
#endif

#if defined(__x86_64__)
// The butterflies j to j + 3 at once, four complex values to a register, where the processor has
// AVX: the same operations lane by lane as butterflyPair (no fused multiply-add exists in this
// instruction set), so again the same results to the bit.
// z * w of four complex values, as butterflyPair's multiply does it.
__attribute__((target("avx"))) inline __m256 multiplyQuad(__m256 z, __m256 w, __m256 negateEven)
{
    const __m256 wRe = _mm256_moveldup_ps(w);
    const __m256 wIm = _mm256_movehdup_ps(w);
    const __m256 zSwapped = _mm256_permute_ps(z, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm256_add_ps(_mm256_mul_ps(z, wRe),
                         _mm256_xor_ps(_mm256_mul_ps(zSwapped, wIm), negateEven));
}

__attribute__((target("avx"))) void butterflyQuad(float *data, std::int32_t j, std::int32_t quarter,
                                                  const TComplexSingle *twiddles,
                                                  std::int32_t stride)
{
    const __m256 negateOdd = _mm256_castsi256_ps(
        _mm256_set_epi32(INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0));
    const __m256 negateEven = _mm256_castsi256_ps(
        _mm256_set_epi32(0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN));
    float *pa = data + 2 * j;
    float *pb = pa + 2 * quarter;
    float *pc = pb + 2 * quarter;
    float *pd = pc + 2 * quarter;
    const __m256 a = _mm256_loadu_ps(pa);
    const __m256 b = _mm256_loadu_ps(pb);
    const __m256 c = _mm256_loadu_ps(pc);
    const __m256 d = _mm256_loadu_ps(pd);
    _mm256_storeu_ps(pa, _mm256_add_ps(a, c));
    _mm256_storeu_ps(pb, _mm256_add_ps(b, d));
    const __m256 t1 = _mm256_sub_ps(a, c);
    const __m256 t2 = _mm256_sub_ps(b, d);
    const __m256 t2Swapped = _mm256_permute_ps(t2, _MM_SHUFFLE(2, 3, 0, 1));
    const __m256 u = _mm256_add_ps(t1, _mm256_xor_ps(t2Swapped, negateOdd));
    const __m256 v = _mm256_add_ps(t1, _mm256_xor_ps(t2Swapped, negateEven));
    // The pair (w1, w3) of each butterfly; w1 of all four in one register, w3 in another.
    const auto *pairs = reinterpret_cast<const float *>(twiddles);
    const __m256 evenPairs =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(pairs + 4 * (j * stride - 1))),
                             _mm_loadu_ps(pairs + 4 * ((j + 2) * stride - 1)), 1);
    const __m256 oddPairs = _mm256_insertf128_ps(
        _mm256_castps128_ps256(_mm_loadu_ps(pairs + 4 * ((j + 1) * stride - 1))),
        _mm_loadu_ps(pairs + 4 * ((j + 3) * stride - 1)), 1);
    const __m256 w1 = _mm256_castpd_ps(
        _mm256_unpacklo_pd(_mm256_castps_pd(evenPairs), _mm256_castps_pd(oddPairs)));
    const __m256 w3 = _mm256_castpd_ps(
        _mm256_unpackhi_pd(_mm256_castps_pd(evenPairs), _mm256_castps_pd(oddPairs)));
    _mm256_storeu_ps(pc, multiplyQuad(u, w1, negateEven));
    _mm256_storeu_ps(pd, multiplyQuad(v, w3, negateEven));
}

const bool haveAvx = __builtin_cpu_supports("avx");
#endif

// Split-radix decimation in frequency of `size` complex values in place; the spectrum comes out
// in bit-reversed order. Twiddle pair k - 1 holds W^k and W^3k of the top-level size, so a
// sub-transform `stride` times shorter takes pair j * stride - 1 for its own W^j.
void splitRadixFFT(float *data, std::int32_t size, const TComplexSingle *twiddles,
                   std::int32_t stride)
{
    if (size < 2)
        return;
    if (size == 2) {
        const Complex a = load(data, 0);
        const Complex b = load(data, 1);
        store(data, 0, a + b);
        store(data, 1, a - b);
        return;
    }
    const std::int32_t quarter = size / 4;
    std::int32_t j = 0;
#if defined(__SSE2__)
    // Butterfly 0 has no twiddle; from 2 on they go in pairs (a quarter above 1 is even).
    if (quarter >= 2) {
        butterfly(data, 0, quarter, twiddles, stride);
        butterfly(data, 1, quarter, twiddles, stride);
        j = 2;
#if defined(__x86_64__)
        if (haveAvx && quarter >= 8) {
            butterflyPair(data, 2, quarter, twiddles, stride);
            for (j = 4; j < quarter; j += 4)
                butterflyQuad(data, j, quarter, twiddles, stride);
        }
#endif
        for (; j < quarter; j += 2)
            butterflyPair(data, j, quarter, twiddles, stride);
    }
#endif
    for (; j < quarter; ++j)
        butterfly(data, j, quarter, twiddles, stride);
    splitRadixFFT(data, 2 * quarter, twiddles, 2 * stride);
    splitRadixFFT(data + 4 * quarter, quarter, twiddles, 4 * stride);
    splitRadixFFT(data + 6 * quarter, quarter, twiddles, 4 * stride);
}

// X[k] = Z2 + A (Z1 - Z2) with Z1 = Z[k], Z2 = conj(Z[n/2 - k]) and A = b - i a, which is
// (Z[k] + conj(Z[n/2 - k])) / 2 + e^(-2 pi i k/n) (Z[k] - conj(Z[n/2 - k])) / 2i.
Complex splitBin(Complex z1, Complex mirrored, float a, float b)
{
    const Complex z2{mirrored.re, -mirrored.im};
    const Complex diff = z1 - z2;
    return {z2.re + b * diff.re + a * diff.im, z2.im + b * diff.im - a * diff.re};
}

#if defined(__SSE2__)
// splitBin of bins k and k + 1 (factors (a, b) from Factors) and of their mirrors n/2 - k and
// n/2 - k - 1 (factors (-a, b)), two complex values to a register. Each lane does splitBin's
// operations in its order: conj and subtracting a negated value are exact sign changes, and
// (-a) x is -(a x) to the bit.
void splitBinPairs(float *data, std::int32_t k, std::int32_t lowMirror,
                   const TComplexSingle *Factors)
{
    const __m128 negateIm = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    const __m128 ascending = _mm_loadu_ps(data + 2 * k);      // z[k], z[k + 1]
    const __m128 loaded = _mm_loadu_ps(data + 2 * lowMirror); // z[m - 1], z[m]
    const __m128 mirrored =
        _mm_shuffle_ps(loaded, loaded, _MM_SHUFFLE(1, 0, 3, 2));                   // z[m], z[m - 1]
    const __m128 factors = _mm_loadu_ps(reinterpret_cast<const float *>(Factors)); // a b a' b'
    const __m128 a = _mm_shuffle_ps(factors, factors, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 b = _mm_shuffle_ps(factors, factors, _MM_SHUFFLE(3, 3, 1, 1));
    // X = z2 + b diff + (a diff.im, -(a diff.re)) with z2 = conj(other), diff = z - z2.
    auto split = [&](__m128 z, __m128 other, __m128 factorA) {
        const __m128 z2 = _mm_xor_ps(other, negateIm);
        const __m128 diff = _mm_sub_ps(z, z2);
        const __m128 t = _mm_add_ps(z2, _mm_mul_ps(b, diff));
        const __m128 swapped = _mm_shuffle_ps(diff, diff, _MM_SHUFFLE(2, 3, 0, 1));
        return _mm_add_ps(t, _mm_xor_ps(_mm_mul_ps(factorA, swapped), negateIm));
    };
    const __m128 low = split(ascending, mirrored, a);
    const __m128 high = split(mirrored, ascending, _mm_xor_ps(a, _mm_set1_ps(-0.0f)));
    _mm_storeu_ps(data + 2 * k, low);
    _mm_storeu_ps(data + 2 * lowMirror, _mm_shuffle_ps(high, high, _MM_SHUFFLE(1, 0, 3, 2)));
}
#endif

} // namespace

// The cosine windows are periodic in N; Welch and Parzen divide by N + 1 so that both ends stay
// above zero.
float WindowValue(std::uint8_t Kind, std::int32_t I, std::int32_t N)
{
    const long double i = I;
    const long double n = N;
    long double value = 1;
    switch (Kind) {
    case 1: // fwHamming
        value = 0.54L - 0.46L * std::cos(divide(2 * pi * i, n));
        break;
    case 2: // fwHanning
        value = 0.5L - 0.5L * std::cos(divide(2 * pi * i, n));
        break;
    case 3: // fwBlackman
        value = 0.42L - 0.5L * std::cos(divide(2 * pi * i, n)) +
                0.08L * std::cos(divide(4 * pi * i, n));
        break;
    case 4: { // fwGaussian
        const long double centred = 2 * i - n;
        value = std::exp(divide(-5 * centred * centred, wrappedSquare(N)));
        break;
    }
    case 5: { // fwWelch
        const long double d = divide(2 * i - n, n + 1);
        value = 1 - d * d;
        break;
    }
    case 6: { // fwParzen
        const long double d = divide(2 * i - n, n + 1);
        value = 1 - std::fabs(d);
        break;
    }
    default: // fwRectangular and every unknown kind
        break;
    }
    return toSingle(value);
}

void BuildWindowTable(std::int32_t *Values, TMMFFTWindow Kind, std::uint8_t Order)
{
    const std::int32_t n = powerOfTwo(Order);
    for (std::int32_t I = 0; I < n; ++I) {
        const float value = WindowValue(static_cast<std::uint8_t>(Kind), I, n);
        Values[I] = FloorToInt(static_cast<long double>(value) * 32767 + 0.5L);
    }
}

void BuildBitReverseTable(std::int32_t *Values, std::uint8_t Bits)
{
    const std::int32_t n = powerOfTwo(Bits);
    const std::int32_t half = n / 2;
    for (std::int32_t I = 0; I < n; ++I) {
        std::int32_t R = 0;
        for (std::int32_t D = half; D >= 1; D /= 2) {
            R >>= 1;
            if (I & D)
                R += half;
        }
        Values[I] = R;
    }
}

PFFTRecord CreateFFT(std::int32_t Order)
{
    if (Order < 1 || Order > 31)
        return nullptr;

    const std::int64_t n = std::int64_t{1} << Order;
    const std::int64_t bitReverseBytes = n / 2 * std::int64_t{sizeof(std::int32_t)};
    const std::int64_t complexBytes = n / 4 * std::int64_t{sizeof(TComplexSingle)};
    // A global-memory block is sized in 32 bits: a larger table cannot exist.
    if (std::max(bitReverseBytes, complexBytes) > std::numeric_limits<std::int32_t>::max())
        throw EOutOfMemory();

    // The owner frees whatever was allocated when a later allocation fails.
    FFTRecordPtr fft(static_cast<PFFTRecord>(GlobalAllocMem(sizeof(TFFTRecord))));
    fft->Order = Order;
    fft->Length = static_cast<std::int32_t>(n);

    fft->BitReverse =
        static_cast<std::int32_t *>(GlobalAllocMem(static_cast<std::int32_t>(bitReverseBytes)));
    BuildBitReverseTable(fft->BitReverse, static_cast<std::uint8_t>(Order - 1));

    // W = e^(-2 pi i / (n/2)): the pairs W^k, W^3k for k = 1 .. n/8, by repeated rotation.
    fft->Twiddles =
        static_cast<TComplexSingle *>(GlobalAllocMem(static_cast<std::int32_t>(complexBytes)));
    {
        const double angle = -2 * std::numbers::pi / static_cast<double>(n / 2);
        const double c1 = std::cos(angle), s1 = std::sin(angle);
        const double c3 = std::cos(3 * angle), s3 = std::sin(3 * angle);
        double re1 = 1, im1 = 0, re3 = 1, im3 = 0;
        for (std::int64_t k = 1; k <= n / 8; ++k) {
            const double next1 = re1 * c1 - im1 * s1;
            im1 = re1 * s1 + im1 * c1;
            re1 = next1;
            const double next3 = re3 * c3 - im3 * s3;
            im3 = re3 * s3 + im3 * c3;
            re3 = next3;
            fft->Twiddles[2 * (k - 1)] = toComplexSingle(re1, im1);
            fft->Twiddles[2 * (k - 1) + 1] = toComplexSingle(re3, im3);
        }
    }

    // (0.5 cos(2 pi k/n), 0.5 (1 - sin(2 pi k/n))) for k = 1 .. n/4, by repeated rotation.
    fft->SplitFactors =
        static_cast<TComplexSingle *>(GlobalAllocMem(static_cast<std::int32_t>(complexBytes)));
    {
        const double angle = 2 * std::numbers::pi / static_cast<double>(n);
        const double c = std::cos(angle), s = std::sin(angle);
        double re = 1, im = 0;
        for (std::int64_t k = 1; k <= n / 4; ++k) {
            const double next = re * c - im * s;
            im = re * s + im * c;
            re = next;
            fft->SplitFactors[k - 1] = toComplexSingle(0.5 * re, 0.5 * (1 - im));
        }
    }
    return fft.release();
}

void FreeFFT(PFFTRecord &FFT)
{
    if (FFT == nullptr)
        return;
    GlobalFreeMem(FFT->BitReverse);
    GlobalFreeMem(FFT->Twiddles);
    GlobalFreeMem(FFT->SplitFactors);
    GlobalFreeMem(FFT);
}

void RealFFT(const TFFTRecord *FFT, float *Data, std::int32_t Direction)
{
    if (FFT == nullptr || Data == nullptr)
        return;
    if (MinMax(Direction, -1, 1) < 0)
        return;

    // The n real samples read as n/2 complex values z[t] = x[2t] + i x[2t+1].
    const std::int32_t half = FFT->Length / 2;
    splitRadixFFT(Data, half, FFT->Twiddles, 1);
    for (std::int32_t i = 0; i < half; ++i) {
        const std::int32_t j = FFT->BitReverse[i];
        if (j > i) {
            const Complex zi = load(Data, i);
            store(Data, i, load(Data, j));
            store(Data, j, zi);
        }
    }

    Data[0] = Data[0] + Data[1];
    Data[1] = 0;

    // Bins k and n/2 - k share their two inputs; the factor of n/2 - k is (-a, b).
    std::int32_t k = 1;
#if defined(__SSE2__)
    // Bins k, k + 1 and their mirrors at once, while the four are apart from each other.
    for (; 2 * k + 2 < half; k += 2)
        splitBinPairs(Data, k, half - k - 1, FFT->SplitFactors + (k - 1));
#endif
    for (; k <= half / 2; ++k) {
        const std::int32_t mirror = half - k;
        const TComplexSingle factor = FFT->SplitFactors[k - 1];
        const Complex zk = load(Data, k);
        const Complex zm = load(Data, mirror);
        store(Data, k, splitBin(zk, zm, factor.re, factor.im));
        if (mirror != k)
            store(Data, mirror, splitBin(zm, zk, -factor.re, factor.im));
    }
}
