#include "platform/win/winmm/drivers/testsignal/pacing.h"

namespace winmm::testsignal {

namespace {

constexpr std::uint64_t nanosPerSecond = 1'000'000'000;

} // namespace

std::uint64_t framesBetween(Clock::time_point from, Clock::time_point to, DWORD rate)
{
    if (to <= from) {
        return 0;
    }
    auto nanos = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
    return nanos / nanosPerSecond * rate + nanos % nanosPerSecond * rate / nanosPerSecond;
}

Clock::time_point frameTime(Clock::time_point start, std::uint64_t frame, DWORD rate)
{
    std::uint64_t nanos =
        frame / rate * nanosPerSecond + (frame % rate * nanosPerSecond + rate - 1) / rate;
    return start + std::chrono::nanoseconds(nanos);
}

Clock::time_point onBeat(const Beat &beat, DWORD rate, DWORD periodFrames, Clock::time_point due)
{
    if (beat.rate != rate || beat.periodFrames != periodFrames || periodFrames == 0 ||
        due <= beat.start) {
        return due;
    }
    // The beat's frames up to due, rounded down to whole periods, give a beat no later than due;
    // the next one or two beats reach it.
    std::uint64_t periods = framesBetween(beat.start, due, rate) / periodFrames;
    Clock::time_point moment = frameTime(beat.start, periods * periodFrames, rate);
    while (moment < due) {
        moment = frameTime(beat.start, ++periods * periodFrames, rate);
    }
    return moment;
}

} // namespace winmm::testsignal
