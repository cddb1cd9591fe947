#include "platform/win/winmm/drivers/testsignal/programme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace winmm::testsignal {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double degrees = std::numbers::pi / 180.0;

// One channel of the programme, with what does not change from frame to frame worked out once.
struct ChannelRenderer
{
    explicit ChannelRenderer(const ChannelProgramme &channel)
        : toneHz(static_cast<std::uint64_t>(channel.toneHz)),
          amplitude(std::pow(10.0, channel.peakDbfs / 20.0) * fullScale),
          phase(channel.phaseDeg * degrees), panAngle(channel.panDeg * degrees),
          panned(channel.panned)
    {
    }

    std::int16_t sample(std::uint64_t frame, DWORD rate, double pan) const
    {
        // The tone's phase in cycles comes from whole numbers, so it never drifts.
        double cycles = static_cast<double>(toneHz * (frame % rate) % rate) / rate;
        double gain = 1.0;
        if (panned) {
            double closeness = std::max(0.0, std::cos(pan - panAngle));
            gain = panFloorGain + (1.0 - panFloorGain) * closeness;
        }
        return static_cast<std::int16_t>(
            std::lround(amplitude * gain * std::sin(twoPi * cycles + phase)));
    }

    std::uint64_t toneHz;
    double amplitude;
    double phase;
    double panAngle;
    bool panned;
};

} // namespace

void renderProgramme(int pair, std::uint64_t firstFrame, DWORD rate, std::int16_t *out,
                     DWORD frames)
{
    const ChannelRenderer first(programme[static_cast<std::size_t>(2 * pair)]);
    const ChannelRenderer second(programme[static_cast<std::size_t>(2 * pair + 1)]);
    const auto panFrames = static_cast<std::uint64_t>(panPeriodSeconds * rate);

    for (DWORD i = 0; i < frames; ++i) {
        std::uint64_t frame = firstFrame + i;
        double pan = twoPi * static_cast<double>(frame % panFrames) / panFrames;
        out[2 * i] = first.sample(frame, rate, pan);
        out[2 * i + 1] = second.sample(frame, rate, pan);
    }
}

} // namespace winmm::testsignal
