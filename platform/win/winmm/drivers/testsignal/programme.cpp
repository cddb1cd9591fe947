#include "platform/win/winmm/drivers/testsignal/programme.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace winmm::testsignal {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double degrees = std::numbers::pi / 180.0;

// Frames over which the pan's cosine is drawn as a straight line: over so short a stretch the
// line stays within a millionth of the curve.
constexpr DWORD panStep = 32;

// The whole hertz of a channel's tone that advance its phase from one frame to the next.
std::uint64_t phaseStep(const ChannelProgramme &channel, DWORD rate)
{
    return static_cast<std::uint64_t>(channel.toneHz) % rate;
}

// Every channel's tone at one rate over the frames after which it repeats, frame by frame: a
// tone of whole hertz at rate starts each frame at a multiple of 1/rate cycles, so the table
// holds exactly the sines the closed form would compute, and a run of frames reads it in order.
struct ToneTables
{
    explicit ToneTables(DWORD rate)
    {
        for (std::size_t c = 0; c < programme.size(); ++c) {
            const double phase = programme[c].phaseDeg * degrees;
            const std::uint64_t step = phaseStep(programme[c], rate);
            auto &table = sines[c];
            table.resize(rate / std::gcd(step, std::uint64_t{rate}));
            for (std::uint64_t frame = 0; frame < table.size(); ++frame) {
                const std::uint64_t k = frame * step % rate;
                table[frame] = std::sin(twoPi * (static_cast<double>(k) / rate) + phase);
            }
        }
    }
    std::array<std::vector<double>, channelCount> sines;
};

// Built once per rate and shared by every device that plays at it.
std::shared_ptr<const ToneTables> toneTables(DWORD rate)
{
    static std::mutex mutex;
    static std::map<DWORD, std::shared_ptr<const ToneTables>> tables;
    std::lock_guard lock(mutex);
    auto &entry = tables[rate];
    if (!entry)
        entry = std::make_shared<const ToneTables>(rate);
    return entry;
}

// Rounds half away from zero, as lround does, for the magnitudes of a 16-bit sample.
std::int16_t roundToSample(double value)
{
    // Both parts are exact; the sums of comparisons keep the loop free of branches.
    const auto whole = static_cast<std::int32_t>(value);
    const double rest = value - static_cast<double>(whole);
    return static_cast<std::int16_t>(whole + static_cast<std::int32_t>(rest >= 0.5) -
                                     static_cast<std::int32_t>(rest <= -0.5));
}

// One channel's part of the programme over a run of frames.
struct ChannelRenderer
{
    ChannelRenderer(const ChannelProgramme &channel, const std::vector<double> &sine,
                    std::uint64_t firstFrame)
        : tone(sine.data()), period(sine.size()), index(firstFrame % period),
          amplitude(std::pow(10.0, channel.peakDbfs / 20.0) * fullScale),
          panAngle(channel.panDeg * degrees), panned(channel.panned)
    {
    }

    // The unclamped closeness of the pan at the given angle. A channel outside the pan stays
    // at full closeness, where its gain is exactly 1.
    double closeness(double pan) const { return panned ? std::cos(pan - panAngle) : 1.0; }

    // Frames that can be read from the table before it wraps, at most limit.
    DWORD runBeforeWrap(DWORD limit) const
    {
        return static_cast<DWORD>(std::min<std::uint64_t>(limit, period - index));
    }

    void advance(DWORD frames)
    {
        index += frames;
        if (index == period)
            index = 0;
    }

    const double *tone;
    const std::uint64_t period;
    std::uint64_t index;
    const double amplitude;
    const double panAngle;
    const bool panned;
};

// Where the pan's closeness of the two channels runs along a straight line over one step.
struct PanLine
{
    double from[2];
    double slope[2];
};

#if defined(__x86_64__)
// Two frames of both channels at once where the processor has AVX2: the same operations in the
// same order, four lanes wide. Returns the frames done.
__attribute__((target("avx2"))) DWORD renderRunWide(std::int16_t *out, const double *firstTone,
                                                    const double *secondTone, const PanLine &line,
                                                    double amplitudeFirst, double amplitudeSecond,
                                                    DWORD at, DWORD run)
{
    const __m256d from = _mm256_set_pd(line.from[1], line.from[0], line.from[1], line.from[0]);
    const __m256d slope = _mm256_set_pd(line.slope[1], line.slope[0], line.slope[1], line.slope[0]);
    const __m256d amplitude =
        _mm256_set_pd(amplitudeSecond, amplitudeFirst, amplitudeSecond, amplitudeFirst);
    const __m256d floorGain = _mm256_set1_pd(panFloorGain);
    const __m256d rise = _mm256_set1_pd(1.0 - panFloorGain);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d minusHalf = _mm256_set1_pd(-0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d two = _mm256_set1_pd(2.0);
    __m256d offset = _mm256_set_pd(at + 1.0, at + 1.0, at + 0.0, at + 0.0);
    DWORD i = 0;
    for (; i + 2 <= run; i += 2, offset = _mm256_add_pd(offset, two)) {
        const __m128d a = _mm_loadu_pd(firstTone + i);
        const __m128d b = _mm_loadu_pd(secondTone + i);
        const __m256d tone = _mm256_set_m128d(_mm_unpackhi_pd(a, b), _mm_unpacklo_pd(a, b));
        const __m256d near = _mm256_max_pd(_mm256_add_pd(from, _mm256_mul_pd(slope, offset)), zero);
        const __m256d gain = _mm256_add_pd(floorGain, _mm256_mul_pd(rise, near));
        const __m256d value = _mm256_mul_pd(_mm256_mul_pd(amplitude, gain), tone);
        const __m128i whole = _mm256_cvttpd_epi32(value);
        const __m256d wholeValue = _mm256_cvtepi32_pd(whole);
        const __m256d rest = _mm256_sub_pd(value, wholeValue);
        const __m256d rounded = _mm256_sub_pd(
            _mm256_add_pd(wholeValue, _mm256_and_pd(_mm256_cmp_pd(rest, half, _CMP_GE_OQ), one)),
            _mm256_and_pd(_mm256_cmp_pd(rest, minusHalf, _CMP_LE_OQ), one));
        const __m128i samples = _mm_packs_epi32(_mm256_cvttpd_epi32(rounded), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 2 * i), samples);
    }
    return i;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Frames at..at + run - 1 of one step into out, interleaved: each sample is the channel's
// amplitude times its gain times its tone, rounded half away from zero.
void renderRun(std::int16_t *out, const ChannelRenderer &first, const ChannelRenderer &second,
               const PanLine &line, DWORD at, DWORD run)
{
    const double *firstTone = first.tone + first.index;
    const double *secondTone = second.tone + second.index;
    DWORD i = 0;
#if defined(__x86_64__)
    if (hasAvx2())
        i = renderRunWide(out, firstTone, secondTone, line, first.amplitude, second.amplitude, at,
                          run);
#endif
#if defined(__SSE2__)
    // Both channels of a frame at once, in the same operations in the same order as below.
    const __m128d from = _mm_set_pd(line.from[1], line.from[0]);
    const __m128d slope = _mm_set_pd(line.slope[1], line.slope[0]);
    const __m128d amplitude = _mm_set_pd(second.amplitude, first.amplitude);
    const __m128d floorGain = _mm_set1_pd(panFloorGain);
    const __m128d rise = _mm_set1_pd(1.0 - panFloorGain);
    const __m128d zero = _mm_setzero_pd();
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d minusHalf = _mm_set1_pd(-0.5);
    const __m128d one = _mm_set1_pd(1.0);
    __m128d offset = _mm_set1_pd(static_cast<double>(at + i));
    for (; i < run; ++i, offset = _mm_add_pd(offset, one)) {
        // max(x, 0) gives 0 for -0 as std::max(0.0, x) does.
        const __m128d near = _mm_max_pd(_mm_add_pd(from, _mm_mul_pd(slope, offset)), zero);
        const __m128d gain = _mm_add_pd(floorGain, _mm_mul_pd(rise, near));
        const __m128d value = _mm_mul_pd(_mm_mul_pd(amplitude, gain),
                                         _mm_loadh_pd(_mm_load_sd(firstTone + i), secondTone + i));
        const __m128i whole = _mm_cvttpd_epi32(value);
        const __m128d wholeValue = _mm_cvtepi32_pd(whole);
        const __m128d rest = _mm_sub_pd(value, wholeValue);
        const __m128d rounded =
            _mm_sub_pd(_mm_add_pd(wholeValue, _mm_and_pd(_mm_cmpge_pd(rest, half), one)),
                       _mm_and_pd(_mm_cmple_pd(rest, minusHalf), one));
        const __m128i samples = _mm_packs_epi32(_mm_cvttpd_epi32(rounded), _mm_setzero_si128());
        const auto pair = static_cast<std::uint32_t>(_mm_cvtsi128_si32(samples));
        std::memcpy(out + 2 * i, &pair, sizeof pair);
    }
#endif
    for (; i < run; ++i) {
        const double offset = static_cast<double>(at + i);
        const double firstGain =
            panFloorGain +
            (1.0 - panFloorGain) * std::max(0.0, line.from[0] + line.slope[0] * offset);
        const double secondGain =
            panFloorGain +
            (1.0 - panFloorGain) * std::max(0.0, line.from[1] + line.slope[1] * offset);
        out[2 * i] = roundToSample(first.amplitude * firstGain * firstTone[i]);
        out[2 * i + 1] = roundToSample(second.amplitude * secondGain * secondTone[i]);
    }
}

} // namespace

void prepareProgramme(DWORD rate)
{
    if (rate != 0)
        toneTables(rate);
}

void renderProgramme(int pair, std::uint64_t firstFrame, DWORD rate, std::int16_t *out,
                     DWORD frames)
{
    if (frames == 0 || rate == 0)
        return;
    const std::shared_ptr<const ToneTables> tables = toneTables(rate);
    const auto left = static_cast<std::size_t>(2 * pair);
    const auto right = left + 1;
    ChannelRenderer first(programme[left], tables->sines[left], firstFrame);
    ChannelRenderer second(programme[right], tables->sines[right], firstFrame);
    const auto panFrames = static_cast<std::uint64_t>(panPeriodSeconds * rate);
    auto panAt = [panFrames](std::uint64_t frame) {
        return twoPi * static_cast<double>(frame % panFrames) / panFrames;
    };

    double pan = panAt(firstFrame);
    PanLine line{{first.closeness(pan), second.closeness(pan)}, {}};
    for (DWORD done = 0; done < frames; done += panStep) {
        const DWORD count = std::min(panStep, frames - done);
        pan = panAt(firstFrame + done + panStep);
        const double to[2] = {first.closeness(pan), second.closeness(pan)};
        line.slope[0] = (to[0] - line.from[0]) / panStep;
        line.slope[1] = (to[1] - line.from[1]) / panStep;
        // The step in runs that read neither table across its end.
        for (DWORD at = 0; at < count;) {
            const DWORD run = second.runBeforeWrap(first.runBeforeWrap(count - at));
            renderRun(out + 2 * (done + at), first, second, line, at, run);
            first.advance(run);
            second.advance(run);
            at += run;
        }
        line.from[0] = to[0];
        line.from[1] = to[1];
    }
}

} // namespace winmm::testsignal
