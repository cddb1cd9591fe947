#pragma once

// The built-in 5.1 test programme: a 997 Hz tone on the five main channels at distinct levels
// and fixed phases, a slow pan that lifts the channels it passes, and a steady 61 Hz tone on the
// LFE channel. Every sample is a function of its frame number, so devices that share the clock
// stay in step.

#include "platform/win/windef.h"

#include <array>
#include <cstdint>

namespace winmm::testsignal {

// Channel order of the programme, as in a 5.1 WAV file; device k plays channels 2k and 2k + 1.
enum class Channel
{
    left,
    right,
    centre,
    lfe,
    leftSurround,
    rightSurround
};
constexpr int channelCount = 6;
constexpr int devicePairs = 3;

constexpr double mainToneHz = 997.0;
constexpr double lfeToneHz = 61.0;
constexpr double panPeriodSeconds = 12.0;

// Gain of a channel the pan is far from; right under the pan a channel plays at its full level.
constexpr double panFloorGain = 0.5;

struct ChannelProgramme
{
    double toneHz;
    double peakDbfs; // level with the pan on the channel
    double phaseDeg; // phase of the tone against the left channel
    double panDeg;   // speaker angle, clockwise from the front; the LFE is not panned
    bool panned;
};

constexpr std::array<ChannelProgramme, channelCount> programme{{
    {mainToneHz, -3.0, 0.0, -30.0, true},     // L
    {mainToneHz, -6.0, 60.0, 30.0, true},     // R
    {mainToneHz, -9.0, 30.0, 0.0, true},      // C
    {lfeToneHz, -12.0, 0.0, 0.0, false},      // LFE
    {mainToneHz, -15.0, 135.0, -110.0, true}, // LS
    {mainToneHz, -18.0, 210.0, 110.0, true},  // RS
}};

// Full-scale amplitude of a 16-bit sample.
constexpr double fullScale = 32767.0;

// Works out once what rendering at rate needs, so that a device that opens at a new rate does
// not pay for it while it records.
void prepareProgramme(DWORD rate);

// Renders frames firstFrame .. firstFrame + frames - 1 of the pair's two channels at rate,
// interleaved.
void renderProgramme(int pair, std::uint64_t firstFrame, DWORD rate, std::int16_t *out,
                     DWORD frames);

} // namespace winmm::testsignal
