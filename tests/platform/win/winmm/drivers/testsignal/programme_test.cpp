// The table-driven programme against its closed form: every sample of a tone is the rounded
// product of its level, the pan's gain and the sine of its phase.

#include "platform/win/winmm/drivers/testsignal/programme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

namespace {

namespace ts = winmm::testsignal;

std::int16_t closedForm(int channel, std::uint64_t frame, DWORD rate)
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    constexpr double degrees = std::numbers::pi / 180.0;
    const ts::ChannelProgramme &c = ts::programme[static_cast<std::size_t>(channel)];
    const auto panFrames = static_cast<std::uint64_t>(ts::panPeriodSeconds * rate);
    const double pan = twoPi * static_cast<double>(frame % panFrames) / panFrames;
    const auto tone = static_cast<std::uint64_t>(c.toneHz);
    const double cycles = static_cast<double>(tone * (frame % rate) % rate) / rate;
    double gain = 1.0;
    if (c.panned)
        gain = ts::panFloorGain +
               (1.0 - ts::panFloorGain) * std::max(0.0, std::cos(pan - c.panDeg * degrees));
    const double amplitude = std::pow(10.0, c.peakDbfs / 20.0) * ts::fullScale;
    return static_cast<std::int16_t>(
        std::lround(amplitude * gain * std::sin(twoPi * cycles + c.phaseDeg * degrees)));
}

// Runs that start anywhere (at 0, across the end of a tone's second and of the pan's circle,
// days into a run) at the rates a device offers, each of an odd length.
TEST(TestSignalProgramme, SamplesFollowTheClosedFormWithinOneStep)
{
    struct Run
    {
        DWORD rate;
        std::uint64_t first;
        DWORD frames;
    };
    const Run runs[] = {{48000, 0, 48000},
                        {48000, 48000 - 700, 2048},
                        {48000, 12 * 48000 - 1000, 3001},
                        {44100, 86400ull * 44100 * 3 + 17, 5003},
                        {8000, 12 * 8000 - 5, 4099},
                        {192000, 123456789, 2048}};
    for (const Run &run : runs) {
        for (int pair = 0; pair < ts::devicePairs; ++pair) {
            SCOPED_TRACE(testing::Message() << "rate " << run.rate << ", first frame " << run.first
                                            << ", pair " << pair);
            std::vector<std::int16_t> out(2 * run.frames);
            ts::renderProgramme(pair, run.first, run.rate, out.data(), run.frames);
            int worst = 0;
            int unequal = 0;
            for (DWORD i = 0; i < run.frames; ++i) {
                for (int side = 0; side < 2; ++side) {
                    const int channel = 2 * pair + side;
                    const int expected = closedForm(channel, run.first + i, run.rate);
                    const int got = out[2 * i + static_cast<DWORD>(side)];
                    // Unpanned channels come from the table alone and match exactly.
                    if (!ts::programme[static_cast<std::size_t>(channel)].panned) {
                        ASSERT_EQ(got, expected) << "frame " << run.first + i;
                    }
                    worst = std::max(worst, std::abs(got - expected));
                    unequal += got != expected;
                }
            }
            // The pan's gain is interpolated: a sample may round the other way, rarely.
            EXPECT_LE(worst, 1);
            EXPECT_LE(unequal, static_cast<int>(run.frames) / 100);
        }
    }
}

// The renderer as it first stood, one sample at a time, kept as the reference that the faster
// one must match to the bit.
void referenceRender(int pair, std::uint64_t firstFrame, DWORD rate, std::int16_t *out,
                     DWORD frames)
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    constexpr double degrees = std::numbers::pi / 180.0;
    constexpr DWORD panStep = 32;
    const auto panFrames = static_cast<std::uint64_t>(ts::panPeriodSeconds * rate);
    auto panAt = [panFrames](std::uint64_t frame) {
        return twoPi * static_cast<double>(frame % panFrames) / panFrames;
    };
    for (int side = 0; side < 2; ++side) {
        const ts::ChannelProgramme &c = ts::programme[static_cast<std::size_t>(2 * pair + side)];
        const auto step = static_cast<std::uint64_t>(c.toneHz) % rate;
        const std::uint64_t period = rate / std::gcd(step, std::uint64_t{rate});
        const double amplitude = std::pow(10.0, c.peakDbfs / 20.0) * ts::fullScale;
        auto sine = [&](std::uint64_t frame) {
            const std::uint64_t k = frame % period * step % rate;
            return std::sin(twoPi * (static_cast<double>(k) / rate) + c.phaseDeg * degrees);
        };
        double from = std::cos(panAt(firstFrame) - c.panDeg * degrees);
        for (DWORD done = 0; done < frames; done += panStep) {
            const double to = std::cos(panAt(firstFrame + done + panStep) - c.panDeg * degrees);
            const double slope = (to - from) / panStep;
            for (DWORD i = 0; i < std::min(panStep, frames - done); ++i) {
                double gain = 1.0;
                if (c.panned)
                    gain = ts::panFloorGain +
                           (1.0 - ts::panFloorGain) * std::max(0.0, from + slope * i);
                const double value = amplitude * gain * sine(firstFrame + done + i);
                const auto whole = static_cast<std::int32_t>(value);
                const double rest = value - static_cast<double>(whole);
                out[2 * (done + i) + static_cast<DWORD>(side)] = static_cast<std::int16_t>(
                    whole + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0));
            }
            from = to;
        }
    }
}

// Runs of every length a buffer may have, from anywhere in the programme, at every rate a
// device offers and others: the renderer gives exactly the reference's samples.
TEST(TestSignalProgramme, RendersExactlyTheReferenceSamples)
{
    std::mt19937_64 random(20261215);
    const DWORD rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};
    for (int run = 0; run < 400; ++run) {
        const DWORD rate = rates[random() % std::size(rates)];
        const int pair = static_cast<int>(random() % ts::devicePairs);
        const std::uint64_t first = run % 2 ? random() % (20ull * rate) : random() % (1ull << 45);
        const auto frames = static_cast<DWORD>(1 + random() % 5000);
        SCOPED_TRACE(testing::Message() << "rate " << rate << ", pair " << pair << ", first frame "
                                        << first << ", frames " << frames);
        std::vector<std::int16_t> got(2 * frames);
        std::vector<std::int16_t> expected(2 * frames);
        ts::renderProgramme(pair, first, rate, got.data(), frames);
        referenceRender(pair, first, rate, expected.data(), frames);
        ASSERT_EQ(got, expected);
    }
}

} // namespace
