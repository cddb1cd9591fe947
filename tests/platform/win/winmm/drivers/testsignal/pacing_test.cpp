// The test-signal devices' clock: frames counted on the steady clock, and the beat on which
// devices hand back their buffers together, never before a buffer's last frame is due.

#include "platform/win/winmm/drivers/testsignal/pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

namespace ts = winmm::testsignal;
using namespace std::chrono_literals;
using ts::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1000h;

// A moment is the frame's time when the frame count up to it just reaches the frame.
TEST(TestSignalPacing, FrameTimesAndFrameCountsAgree)
{
    for (DWORD rate : {8000u, 44100u, 48000u, 192000u}) {
        for (std::uint64_t frame : {0ull, 1ull, 2047ull, 44101ull, 86400ull * 192000 * 7 + 3}) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << ", frame " << frame);
            const Clock::time_point due = ts::frameTime(t0, frame, rate);
            EXPECT_EQ(ts::framesBetween(t0, due, rate), frame);
            if (frame > 0) {
                EXPECT_EQ(ts::framesBetween(t0, due - 1ns, rate), frame - 1);
            }
        }
    }
    EXPECT_EQ(ts::framesBetween(t0, t0 - 1s, 48000), 0u);
}

// Buffers of 2048 frames at 48 kHz; the beat is that of a device started at t0.
TEST(TestSignalPacing, BuffersComeBackOnTheBeatOfTheDeviceStartedLast)
{
    constexpr DWORD rate = 48000;
    constexpr DWORD period = 2048;
    const ts::Beat beat{t0, rate, period};
    const Clock::duration periodTime = ts::frameTime(t0, period, rate) - t0;

    struct Case
    {
        const char *what;
        Clock::time_point started; // of the device asking
        std::uint64_t frames;      // its frames up to the buffer's last one
        DWORD rate;
        DWORD period;
        Clock::time_point expected;
    };
    const Case cases[] = {
        {"the device that set the beat", t0, 3 * period, rate, period,
         ts::frameTime(t0, 3 * period, rate)},
        {"started 5 ms before it", t0 - 5ms, period, rate, period, ts::frameTime(t0, period, rate)},
        {"started 5 ms before it, a day later", t0 - 5ms, 86400ull * rate / period * period, rate,
         period, ts::frameTime(t0, 86400ull * rate / period * period, rate)},
        {"started a period and 5 ms before it", t0 - periodTime - 5ms, 2 * period, rate, period,
         ts::frameTime(t0, period, rate)},
        {"a buffer due before the beat began", t0 - 50ms, period, rate, period,
         ts::frameTime(t0 - 50ms, period, rate)},
        {"another rate", t0 - 5ms, period, 44100, period, ts::frameTime(t0 - 5ms, period, 44100)},
        {"another buffer size", t0 - 5ms, 1024, rate, 1024, ts::frameTime(t0 - 5ms, 1024, rate)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Clock::time_point due = ts::frameTime(c.started, c.frames, c.rate);
        const Clock::time_point back = ts::onBeat(beat, c.rate, c.period, due);
        EXPECT_EQ(back, c.expected);
        EXPECT_GE(back, due) << "never before the last frame is due";
        EXPECT_LT(back - due, periodTime) << "within a period of it";
    }
}

} // namespace
