/*
 * Tests the real-input FFT together with its record, the bit-reversal table builder and the window
 * functions. FFTOwner creates a record for an order and frees it at scope end. forward copies the
 * input and transforms it in place through that record. The results are checked three ways:
 * against an extended-precision plain DFT for accuracy, against single-tone signals for bin
 * placement, and bit for bit against scalarForward, which redoes the transform from the record's
 * own Twiddles, BitReverse and SplitFactors tables. As the tests read the output, Data[2k] and
 * Data[2k+1] are the real and imaginary parts of bin k for k < n/2, and Data[1] is 0.
 */
#include "engine/MMFFT.h"

#include "platform/classlib/sysutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

// 2^-24 is about 5.96e-8, so the accuracy bound at order 10 is about 5.96e-7.
constexpr double singleEpsilon = 0x1p-24; // unit roundoff of a single float

// Wraps the record so each FreeFFT runs exactly once per CreateFFT. Copying is deleted because a
// copy would free the same record a second time.
struct FFTOwner
{
    explicit FFTOwner(std::int32_t order) : record(CreateFFT(order)) {}
    ~FFTOwner() { FreeFFT(record); }
    FFTOwner(const FFTOwner &) = delete;
    FFTOwner &operator=(const FFTOwner &) = delete;
    PFFTRecord record;
};

// Takes data by value, so the caller's vector is unchanged. Direction 1 asks for the forward
// transform.
std::vector<float> forward(std::int32_t order, std::vector<float> data)
{
    FFTOwner fft(order);
    RealFFT(fft.record, data.data(), 1);
    return data;
}

// The plain DFT of the first n/2 bins, summed in extended precision.
std::vector<std::complex<long double>> plainDFT(const std::vector<float> &x)
{
    // The index is 64-bit because k * t reaches (n/2) * n, which is 2^25 at order 13.
    const auto n = static_cast<std::int64_t>(x.size());
    // Precomputes the n roots of unity once. X[k] then reads roots[(k * t) % n], since e^(-2 pi i
    // m / n) repeats with period n in m.
    std::vector<std::complex<long double>> roots(n);
    for (std::int64_t m = 0; m < n; ++m)
        roots[m] = std::polar(1.0L, -2 * std::numbers::pi_v<long double> * m / n);
    std::vector<std::complex<long double>> X(n / 2);
    for (std::int64_t k = 0; k < n / 2; ++k)
        for (std::int64_t t = 0; t < n; ++t)
            X[k] += static_cast<long double>(x[t]) * roots[(k * t) % n];
    return X;
}

// On random data in [-1, 1) the transform stays within single-float rounding of the exact one:
// the error over all bins, relative to the spectrum's norm, is at most eps log2(n), and no
// single bin is off by more than 4 eps log2(n) times the spectrum's RMS (eps = 2^-24). Bin 0 is
// compared as the real sum alone, since the Nyquist bin is dropped and Data[1] is 0.
TEST(RealFFTTest, AgreesWithPlainDFTOnRandomData)
{
    // A fixed seed makes every run see the same data.
    std::mt19937 random(20160101);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // Orders 1 to 13 give n from 2 to 8192. The plain DFT costs n * n / 2 multiply-adds, about 33
    // million at the top order.
    for (std::int32_t order = 1; order <= 13; ++order) {
        const std::int32_t n = 1 << order;
        std::vector<float> x(n);
        for (float &v : x)
            v = uniform(random);
        const std::vector<float> got = forward(order, x);
        const auto exact = plainDFT(x);

        EXPECT_EQ(got[1], 0.0f) << "order " << order;
        long double errorSquares = 0, normSquares = 0, worst = 0;
        for (std::int32_t k = 0; k < n / 2; ++k) {
            const long double im = k == 0 ? 0.0L : got[2 * k + 1];
            const long double re = got[2 * k];
            const long double error = std::abs(std::complex<long double>(re, im) - exact[k]);
            errorSquares += error * error;
            normSquares += std::norm(exact[k]);
            worst = std::max(worst, error);
        }
        // The order is log2(n), so this is eps times log2(n) as stated above.
        const long double bound = singleEpsilon * order;
        // The RMS is taken over the n/2 bins compared, not over all n outputs.
        const long double rms = std::sqrt(normSquares / (n / 2));
        // Relative L2 error: the error energy divided by the exact spectrum's energy, under a
        // square root.
        EXPECT_LE(std::sqrt(errorSquares / normSquares), bound) << "order " << order;
        EXPECT_LE(worst, 4 * bound * rms) << "order " << order;
    }
}

// Known signals on 64 points: (signal of t, index of Data, expected value); every other entry of
// Data must be 0.
TEST(RealFFTTest, KnownSignalsLandInTheirBins)
{
    constexpr std::int32_t order = 6;
    constexpr std::int32_t n = 1 << order;
    constexpr double twoPi = 2 * std::numbers::pi;
    struct Case
    {
        const char *name;
        double (*signal)(std::int32_t t);
        std::int32_t index;
        float expected;
    };
    // Worked values for n = 64: a constant 0.25 sums to 16 in Data[0]. A unit cosine at bin 3
    // gives real 32 at Data[6], and a unit sine gives imaginary -32 at Data[7]. The alternating
    // signal sums to 0 in bin 0 and has all its energy in bin n/2, which is not stored, so every
    // entry is 0.
    const Case cases[] = {
        {"constant 0.25", [](std::int32_t) { return 0.25; }, 0, 0.25f * n},
        {"cosine at bin 3", [](std::int32_t t) { return std::cos(twoPi * 3 * t / n); }, 6, n / 2},
        {"sine at bin 3", [](std::int32_t t) { return std::sin(twoPi * 3 * t / n); }, 7, -n / 2},
        {"Nyquist (dropped)", [](std::int32_t t) { return t % 2 ? -1.0 : 1.0; }, 0, 0},
        {"cosine at bin n/4", [](std::int32_t t) { return std::cos(twoPi * 16 * t / n); }, 32,
         n / 2},
        {"sine at bin n/2 - 1", [](std::int32_t t) { return std::sin(twoPi * 31 * t / n); }, 63,
         -n / 2},
    };
    for (const Case &c : cases) {
        std::vector<float> x(n);
        for (std::int32_t t = 0; t < n; ++t)
            x[t] = static_cast<float>(c.signal(t));
        const std::vector<float> got = forward(order, x);
        for (std::int32_t i = 0; i < n; ++i) {
            const float expected = i == c.index ? c.expected : 0.0f;
            // The tolerance is 1e-5 * 64 = 6.4e-4, scaled with n like the peak value n/2.
            EXPECT_NEAR(got[i], expected, 1e-5 * n) << c.name << ", Data[" << i << "]";
        }
    }
}

// The transform one butterfly at a time, in the order of its definition: the record's tables,
// single-precision products and sums, no two operations fused.
struct ScalarComplex
{
    // Plain float fields, so every sum and product below is one single-precision operation.
    float re;
    float im;
};

// Complex product of a butterfly value with a table entry: four float products and two sums.
ScalarComplex times(ScalarComplex a, TComplexSingle w)
{
    return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
}

// Recursive split-radix step. Quarters a, b, c and d become a + c and b + d in the first half. The
// last two quarters get u = (a - c) - i(b - d) times W^j and v = (a - c) + i(b - d) times W^3j.
// The first half then recurses at double stride, and each of the last two quarters at four times
// the stride. The stride lets the full-length table serve the smaller sizes, since W_size^j =
// W_N^(j * stride). Outputs come out in bit-reversed order.
void scalarSplitRadix(ScalarComplex *z, std::int32_t size, const TComplexSingle *twiddles,
                      std::int32_t stride)
{
    // A size of 1 or 0 needs no work. With size 4, q is 1, only j = 0 runs, and no twiddle is
    // read.
    if (size < 2)
        return;
    if (size == 2) {
        const ScalarComplex a = z[0], b = z[1];
        z[0] = {a.re + b.re, a.im + b.im};
        z[1] = {a.re - b.re, a.im - b.im};
        return;
    }
    const std::int32_t q = size / 4;
    for (std::int32_t j = 0; j < q; ++j) {
        const ScalarComplex a = z[j], b = z[j + q], c = z[j + 2 * q], d = z[j + 3 * q];
        z[j] = {a.re + c.re, a.im + c.im};
        z[j + q] = {b.re + d.re, b.im + d.im};
        const ScalarComplex t1{a.re - c.re, a.im - c.im};
        const ScalarComplex t2{b.re - d.re, b.im - d.im};
        const ScalarComplex u{t1.re + t2.im, t1.im - t2.re};
        const ScalarComplex v{t1.re - t2.im, t1.im + t2.re};
        // At j = 0 both twiddles are W^0 = 1, so the product is skipped. The table therefore
        // starts at k = 1.
        if (j == 0) {
            z[2 * q] = u;
            z[3 * q] = v;
        } else {
            // Twiddles holds the pair (W^k, W^3k) at entries 2(k-1) and 2(k-1)+1, with k = j *
            // stride. For n = 16, size 8 and j = 1 read entries 0 and 1, which are W and W^3.
            const TComplexSingle *pair = twiddles + 2 * (j * stride - 1);
            z[j + 2 * q] = times(u, pair[0]);
            z[j + 3 * q] = times(v, pair[1]);
        }
    }
    scalarSplitRadix(z, 2 * q, twiddles, 2 * stride);
    scalarSplitRadix(z + 2 * q, q, twiddles, 4 * stride);
    scalarSplitRadix(z + 3 * q, q, twiddles, 4 * stride);
}

// Packs the n reals as n/2 complex points: even samples become real parts, odd samples imaginary
// parts. It then transforms them, undoes the bit reversal, and splits the result into the real
// signal's spectrum using SplitFactors.
std::vector<float> scalarForward(std::int32_t order, std::vector<float> data)
{
    FFTOwner fft(order);
    const std::int32_t half = fft.record->Length / 2;
    std::vector<ScalarComplex> z(static_cast<std::size_t>(half));
    for (std::int32_t t = 0; t < half; ++t)
        z[t] = {data[2 * t], data[2 * t + 1]};
    scalarSplitRadix(z.data(), half, fft.record->Twiddles, 1);
    // Swapping only when j > i moves each pair exactly once. Fixed points such as 0 stay in place.
    for (std::int32_t i = 0; i < half; ++i)
        if (const std::int32_t j = fft.record->BitReverse[i]; j > i)
            std::swap(z[i], z[j]);
    // Bin 0 is the sum of the even and odd DC parts. Their difference, the Nyquist bin, is dropped
    // and Data[1] becomes 0.
    z[0] = {z[0].re + z[0].im, 0};
    // Forms z2 + (b - i a)(z1 - z2), where z2 is the conjugate of the mirrored point Z[half - k]
    // and (a, b) is the split factor for k.
    auto bin = [](ScalarComplex z1, ScalarComplex mirrored, float a, float b) {
        const ScalarComplex z2{mirrored.re, -mirrored.im};
        const ScalarComplex diff{z1.re - z2.re, z1.im - z2.im};
        return ScalarComplex{z2.re + b * diff.re + a * diff.im, z2.im + b * diff.im - a * diff.re};
    };
    // k only runs to half/2 because each step fills both k and half - k. At k = half/2 the two
    // coincide and only one update is made.
    for (std::int32_t k = 1; k <= half / 2; ++k) {
        const std::int32_t m = half - k;
        // SplitFactors[k-1] belongs to k. The mirrored bin reuses it with a negated.
        const TComplexSingle f = fft.record->SplitFactors[k - 1];
        const ScalarComplex zk = z[k], zm = z[m];
        z[k] = bin(zk, zm, f.re, f.im);
        if (m != k)
            z[m] = bin(zm, zk, -f.re, f.im);
    }
    for (std::int32_t t = 0; t < half; ++t) {
        data[2 * t] = z[t].re;
        data[2 * t + 1] = z[t].im;
    }
    return data;
}

// However the transform is scheduled (two butterflies to a vector register, say), every output
// is the same float, to the bit, as the plain one-at-a-time arithmetic gives: the peak detector's
// bins are whole parts of these values. Random data over the full 16-bit range, with and without
// the detector's silent tail, for every length up to the detector's largest.
TEST(RealFFTTest, EveryOutputIsBitForBitTheOneAtATimeArithmetic)
{
    // Orders 1 to 15 reach n = 32768. Integer samples over the full 16-bit range are exactly
    // representable as floats.
    std::mt19937 random(1123);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (std::int32_t order = 1; order <= 15; ++order) {
        const std::int32_t n = 1 << order;
        for (bool silentTail : {false, true}) {
            std::vector<float> x(static_cast<std::size_t>(n));
            for (std::int32_t t = 0; t < n; ++t)
                x[t] = silentTail && t >= n / 4 ? 0.0f : static_cast<float>(sample(random));
            const std::vector<float> got = forward(order, x);
            const std::vector<float> expected = scalarForward(order, x);
            std::int32_t differing = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                // memcmp compares bit patterns, so +0 against -0 counts as a difference, which ==
                // would miss. Only the first three differences are reported in each run.
                if (std::memcmp(&got[i], &expected[i], sizeof(float)) != 0 && ++differing <= 3)
                    ADD_FAILURE() << "order " << order << (silentTail ? " (silent tail)" : "")
                                  << ", Data[" << i << "]: " << got[i] << ", one at a time "
                                  << expected[i];
            }
            EXPECT_EQ(differing, 0) << "order " << order;
        }
    }
}

TEST(RealFFTTest, TwoPointsGiveTheirSumAndZero)
{
    // 3.5 + (-1.25) = 2.25 in bin 0. The difference 4.75 is the Nyquist value, which is dropped,
    // so Data[1] is 0.
    EXPECT_EQ(forward(1, {3.5f, -1.25f}), (std::vector<float>{2.25f, 0.0f}));
}

// A nil record, nil data, or a direction of 0 or below each return without touching the data.
TEST(RealFFTTest, NilArgumentsAndTheReverseDirectionLeaveDataAlone)
{
    FFTOwner fft(3);
    std::vector<float> data{1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<float> original = data;
    RealFFT(nullptr, data.data(), 1);
    RealFFT(fft.record, nullptr, 1);
    RealFFT(fft.record, data.data(), -1);
    RealFFT(fft.record, data.data(), -7);
    EXPECT_EQ(data, original);
    RealFFT(fft.record, data.data(), 5); // any positive direction is the forward one
    // 1 + 2 + ... + 8 = 36 is the DC sum in bin 0.
    EXPECT_EQ(data[0], 36.0f);
}

TEST(CreateFFTTest, OrdersOutsideOneToThirtyOneGiveNil)
{
    // Orders outside 1 to 31 must give nil rather than throw.
    for (std::int32_t order : {-1, 0, 32, 1000}) {
        PFFTRecord fft = CreateFFT(order);
        EXPECT_EQ(fft, nullptr) << "order " << order;
    }
}

// Orders 30 and 31 would need tables of 2 GiB and more, beyond a 32-bit block size.
TEST(CreateFFTTest, TablesBeyondThe32BitRangeAreOutOfMemory)
{
    EXPECT_THROW(CreateFFT(30), EOutOfMemory);
    EXPECT_THROW(CreateFFT(31), EOutOfMemory);
}

TEST(CreateFFTTest, RecordCarriesItsTables)
{
    FFTOwner fft(4); // n = 16: 8 complex points, W = e^(-2 pi i / 8)
    const TFFTRecord &r = *fft.record;
    EXPECT_EQ(r.Order, 4);
    EXPECT_EQ(r.Length, 16);
    // Three-bit reversal: 1 = 001 becomes 100 = 4, and 3 = 011 becomes 110 = 6.
    const std::int32_t bitReverse[] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (std::int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(r.BitReverse[i], bitReverse[i]) << "entry " << i;

    // h = cos(pi/4). With W = e^(-i pi/4), W is (h, -h) and W^3 is (-h, -h). W^2 is (0, -1), and
    // W^6 = e^(i pi/2) is (0, 1).
    const float h = static_cast<float>(std::sqrt(0.5));
    // Pairs W^k, W^3k for k = 1 .. n/8 = 2.
    const TComplexSingle twiddles[] = {{h, -h}, {-h, -h}, {0, -1}, {0, 1}};
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(r.Twiddles[i].re, twiddles[i].re, 1e-7) << "twiddle " << i;
        EXPECT_NEAR(r.Twiddles[i].im, twiddles[i].im, 1e-7) << "twiddle " << i;
    }
    // (0.5 cos(2 pi k/16), 0.5 (1 - sin(2 pi k/16))) for k = 1 .. 4.
    for (std::int32_t k = 1; k <= 4; ++k) {
        const double angle = 2 * std::numbers::pi * k / 16;
        EXPECT_NEAR(r.SplitFactors[k - 1].re, 0.5 * std::cos(angle), 1e-7) << "factor " << k;
        EXPECT_NEAR(r.SplitFactors[k - 1].im, 0.5 * (1 - std::sin(angle)), 1e-7) << "factor " << k;
    }
}

TEST(CreateFFTTest, FreeFFTSetsTheVariableToNilAndIgnoresNil)
{
    PFFTRecord fft = CreateFFT(5);
    ASSERT_NE(fft, nullptr);
    // FreeFFT takes the variable itself, since it sets the caller's pointer to nil. Calling it
    // again on nil does nothing.
    FreeFFT(fft);
    EXPECT_EQ(fft, nullptr);
    FreeFFT(fft);
    EXPECT_EQ(fft, nullptr);
}

TEST(BitReverseTableTest, ThreeBits)
{
    std::int32_t values[8];
    // The second argument is a bit count, and the table gets 2^bits entries. With 0 bits there is
    // a single entry, 0.
    BuildBitReverseTable(values, 3);
    EXPECT_EQ(std::vector<std::int32_t>(values, values + 8),
              (std::vector<std::int32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    BuildBitReverseTable(values, 0);
    EXPECT_EQ(values[0], 0);
}

TEST(WindowValueTest, EveryKindAtSomePoints)
{
    struct Case
    {
        TMMFFTWindow kind;
        std::int32_t i;
        std::int32_t n;
        double expected;
    };
    // The expected values peak at i = n/2. Hamming at i = 2, n = 8 is 0.54 - 0.46 cos(pi/2) =
    // 0.54, and Blackman there is 0.42 - 0 - 0.08 = 0.34. Gaussian values match exp(-5 r^2), where
    // r is the distance from the centre divided by n/2. Welch and Parzen use (n+1)/2 = 4.5 as the
    // half-width: Welch at i = 0 is 1 - (4/4.5)^2 = 17/81, and Parzen at i = 7 is 1 - 3/4.5 = 1/3.
    const Case cases[] = {
        {TMMFFTWindow::fwRectangular, 0, 8, 1.0},
        {TMMFFTWindow::fwRectangular, 5, 8, 1.0},
        {TMMFFTWindow::fwHamming, 0, 8, 0.08},
        {TMMFFTWindow::fwHamming, 2, 8, 0.54},
        {TMMFFTWindow::fwHamming, 4, 8, 1.0},
        {TMMFFTWindow::fwHanning, 0, 8, 0.0},
        {TMMFFTWindow::fwHanning, 1, 8, 0.5 - 0.5 * std::sqrt(0.5)},
        {TMMFFTWindow::fwHanning, 4, 8, 1.0},
        {TMMFFTWindow::fwBlackman, 0, 8, 0.0},
        {TMMFFTWindow::fwBlackman, 2, 8, 0.34},
        {TMMFFTWindow::fwBlackman, 4, 8, 1.0},
        {TMMFFTWindow::fwGaussian, 0, 8, std::exp(-5.0)},
        {TMMFFTWindow::fwGaussian, 2, 8, std::exp(-1.25)},
        {TMMFFTWindow::fwGaussian, 4, 8, 1.0},
        {TMMFFTWindow::fwGaussian, 0, 32768, std::exp(-5.0)},
        {TMMFFTWindow::fwWelch, 0, 8, 17.0 / 81},
        {TMMFFTWindow::fwWelch, 4, 8, 1.0},
        {TMMFFTWindow::fwWelch, 7, 8, 45.0 / 81},
        {TMMFFTWindow::fwParzen, 0, 8, 1.0 / 9},
        {TMMFFTWindow::fwParzen, 4, 8, 1.0},
        {TMMFFTWindow::fwParzen, 7, 8, 1.0 / 3},
    };
    for (const Case &c : cases) {
        const float got = WindowValue(static_cast<std::uint8_t>(c.kind), c.i, c.n);
        EXPECT_NEAR(got, c.expected, 1e-7)
            << "kind " << static_cast<int>(c.kind) << ", I " << c.i << ", N " << c.n;
    }
    // Kind codes 7 and 255 give 1.0, the same as the rectangular window.
    EXPECT_EQ(WindowValue(7, 3, 8), 1.0f);
    EXPECT_EQ(WindowValue(255, 0, 8), 1.0f);
}

// The divisions fault as the processor's would: a zero N for the cosine windows, N = -1 for
// Welch and Parzen, and a Gaussian frame whose N^2 wraps to 0 in 32 bits.
TEST(WindowValueTest, ZeroDivisorsRaiseFloatingPointFaults)
{
    EXPECT_THROW(WindowValue(1, 1, 0), EZeroDivide);
    EXPECT_THROW(WindowValue(2, 0, 0), EInvalidOp);
    EXPECT_THROW(WindowValue(5, 0, -1), EZeroDivide);
    EXPECT_THROW(WindowValue(6, 0, -1), EZeroDivide);
    // In the Gaussian pair, a non-zero numerator over the wrapped zero gives a zero division. At i
    // = 32768, the centre, the numerator is 0 as well, and 0/0 is the invalid operation.
    EXPECT_THROW(WindowValue(4, 0, 65536), EZeroDivide);
    EXPECT_THROW(WindowValue(4, 32768, 65536), EInvalidOp);
}

TEST(WindowTableTest, Q15Values)
{
    // 8192 = 2^13, the largest table any case below builds.
    std::vector<std::int32_t> table(8192);
    BuildWindowTable(table.data(), TMMFFTWindow::fwHanning, 3);
    // Each entry is the window value times 32767, rounded. Hanning order 3 at i = 1 is 0.14645 *
    // 32767 = 4798.8, which rounds to 4799.
    EXPECT_EQ(std::vector<std::int32_t>(table.begin(), table.begin() + 8),
              (std::vector<std::int32_t>{0, 4799, 16384, 27968, 32767, 27968, 16384, 4799}));

    struct Case
    {
        TMMFFTWindow kind;
        std::uint8_t order;
        std::int32_t index;
        std::int32_t expected;
    };
    const Case cases[] = {
        {TMMFFTWindow::fwRectangular, 5, 0, 32767},
        {TMMFFTWindow::fwRectangular, 5, 31, 32767},
        {TMMFFTWindow::fwHamming, 7, 0, 2621}, // 0.08 * 32767 = 2621.36
        {TMMFFTWindow::fwHamming, 7, 64, 32767},
        {TMMFFTWindow::fwBlackman, 13, 0, 0},
        {TMMFFTWindow::fwBlackman, 13, 4096, 32767},
        {TMMFFTWindow::fwHanning, 13, 0, 0},
        {TMMFFTWindow::fwHanning, 13, 2048, 16384},
        {TMMFFTWindow::fwHanning, 13, 4096, 32767},
        {TMMFFTWindow::fwHanning, 13, 6144, 16384},
        {TMMFFTWindow::fwParzen, 3, 0, 3641}, // 32767 / 9 = 3640.8
        {TMMFFTWindow::fwWelch, 3, 4, 32767},
    };
    for (const Case &c : cases) {
        BuildWindowTable(table.data(), c.kind, c.order);
        EXPECT_EQ(table[c.index], c.expected) << "kind " << static_cast<int>(c.kind) << ", order "
                                              << int(c.order) << ", index " << c.index;
    }
}

} // namespace
