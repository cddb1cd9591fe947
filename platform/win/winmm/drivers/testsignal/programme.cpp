#include "platform/win/winmm/drivers/testsignal/programme.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <numeric>
#include <vector>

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

// One channel of the programme over a run of frames.
struct ChannelRenderer
{
    ChannelRenderer(const ChannelProgramme &channel, const std::vector<double> &sine,
                    std::uint64_t firstFrame)
        : sine(sine), period(sine.size()), index(firstFrame % period),
          amplitude(std::pow(10.0, channel.peakDbfs / 20.0) * fullScale),
          panAngle(channel.panDeg * degrees), panned(channel.panned)
    {
    }

    // The unclamped closeness of the pan at the given angle.
    double closeness(double pan) const { return std::cos(pan - panAngle); }

    // Renders `count` frames into every second sample of out, with the pan's closeness going
    // from `from` to `to` (the value count frames later) along a straight line.
    void render(std::int16_t *out, DWORD count, double from, double to)
    {
        const double slope = (to - from) / panStep;
        for (DWORD i = 0; i < count; ++i) {
            double gain = 1.0;
            if (panned) {
                const double near = std::max(0.0, from + slope * i);
                gain = panFloorGain + (1.0 - panFloorGain) * near;
            }
            out[2 * i] = roundToSample(amplitude * gain * sine[index]);
            if (++index == period)
                index = 0;
        }
    }

    const std::vector<double> &sine;
    const std::uint64_t period;
    std::uint64_t index;
    const double amplitude;
    const double panAngle;
    const bool panned;
};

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
    double firstFrom = first.closeness(pan);
    double secondFrom = second.closeness(pan);
    for (DWORD done = 0; done < frames; done += panStep) {
        const DWORD count = std::min(panStep, frames - done);
        pan = panAt(firstFrame + done + panStep);
        const double firstTo = first.closeness(pan);
        const double secondTo = second.closeness(pan);
        first.render(out + 2 * done, count, firstFrom, firstTo);
        second.render(out + 2 * done + 1, count, secondFrom, secondTo);
        firstFrom = firstTo;
        secondFrom = secondTo;
    }
}

} // namespace winmm::testsignal
