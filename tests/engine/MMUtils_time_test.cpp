// The microsecond clock's frequency rules and the Windows version flags.

#include "engine/MMUtils.h"

#include "platform/win/kernel32/thread.h"
#include "platform/win/kernel32/version.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// A scripted counter: the frequency and counter it reports, and how often it was asked.
struct FakeCounter
{
    static inline LONGLONG frequency = 0;
    static inline LONGLONG counter = 0;
    static inline DWORD milliseconds = 0;
    static inline int frequencyQueries = 0;

    // A zero frequency makes this return FALSE, as a missing counter would, though the query is
    // still counted.
    static BOOL queryFrequency(LARGE_INTEGER *value)
    {
        ++frequencyQueries;
        value->QuadPart = frequency;
        return frequency != 0;
    }
    static BOOL queryCounter(LARGE_INTEGER *value)
    {
        value->QuadPart = counter;
        return TRUE;
    }
    // Stands in the source for the millisecond clock used by the fallback.
    static DWORD now() { return milliseconds; }

    // The fields are static and shared by every test, so each case resets all of them, the query
    // count included.
    static void reset(LONGLONG f, LONGLONG c, DWORD ms)
    {
        frequency = f;
        counter = c;
        milliseconds = ms;
        frequencyQueries = 0;
    }
};

// The three functions MicroClockFrom calls: frequency, counter and millisecond clock.
constexpr TMicroClockSource fakeSource{FakeCounter::queryFrequency, FakeCounter::queryCounter,
                                       FakeCounter::now};

} // namespace

TEST(MicroClock, CounterTimesAMillionOverTheFrequencyTruncated)
{
    constexpr LONGLONG tenMegahertz = 10000000;
    struct Case
    {
        LONGLONG frequency, counter;
        std::int64_t expected;
    };
    // The result is counter·1,000,000 / frequency, rounded toward zero: 10 / 3 gives 3333333 and
    // -10 / 3 gives -3333333. In the last case, 9e18 · 1e6 exceeds 2^63, yet the result 9e17 is
    // reached.
    const Case cases[] = {
        {tenMegahertz, 25000000, 2500000},
        {3, 10, 3333333},
        {3, -10, -3333333},
        {2, 1, 500000},
        {0x7FFFFFFF, 0x7FFFFFFF, 1000000},
        // The product overflows 64 bits though the result does not.
        {tenMegahertz, 9000000000000000000, 900000000000000000},
    };
    for (const Case &c : cases) {
        FakeCounter::reset(c.frequency, c.counter, 77);
        // A zero cache means no frequency is known yet; after the call it holds the frequency
        // used.
        std::atomic<std::int64_t> cache{0};
        EXPECT_EQ(MicroClockFrom(fakeSource, cache), c.expected)
            << c.counter << " at " << c.frequency << " Hz";
        EXPECT_EQ(cache.load(), c.frequency);
    }
}

TEST(MicroClock, FrequenciesOutsideTheCounterRangeUseTheMillisecondClock)
{
    struct Case
    {
        LONGLONG frequency;
        std::int64_t cached;
    };
    // At 2^32 and above, and at 1, the result is the millisecond clock times 1000, computed in 64
    // bits from 0xFFFFFFFF. 2^32 and 2^40 cache 1, 2^31 caches itself, and 1 caches 1.
    const Case cases[] = {
        {LONGLONG{1} << 32, 1},
        {LONGLONG{1} << 40, 1},
        {LONGLONG{1} << 31, LONGLONG{1} << 31},
        {1, 1},
    };
    for (const Case &c : cases) {
        FakeCounter::reset(c.frequency, 123456789, 0xFFFFFFFF);
        std::atomic<std::int64_t> cache{0};
        EXPECT_EQ(MicroClockFrom(fakeSource, cache), std::int64_t{0xFFFFFFFF} * 1000)
            << c.frequency;
        EXPECT_EQ(cache.load(), c.cached) << c.frequency;
        // A second call with a non-zero cache must not query the frequency again, so the count
        // stays 1.
        MicroClockFrom(fakeSource, cache);
        EXPECT_EQ(FakeCounter::frequencyQueries, 1) << "a cached frequency is not asked again";
    }
}

TEST(MicroClock, MissingCounterIsAskedForAgain)
{
    // Frequency 0 fails, so the result is 42 ms · 1000 and the cache stays 0. The next call
    // therefore asks again and, at 1000 Hz, gives 5 · 1,000,000 / 1000 = 5000.
    FakeCounter::reset(0, 5, 42);
    std::atomic<std::int64_t> cache{0};
    EXPECT_EQ(MicroClockFrom(fakeSource, cache), 42000);
    EXPECT_EQ(cache.load(), 0);
    FakeCounter::frequency = 1000;
    EXPECT_EQ(MicroClockFrom(fakeSource, cache), 5000);
    EXPECT_EQ(FakeCounter::frequencyQueries, 2);
}

// This runs against the real counter: 20 ms of sleep must show as at least 19000 µs, and the clock
// must not go backwards.
TEST(MicroClock, SystemClockRunsInMicroseconds)
{
    const std::int64_t before = MicroClock();
    Sleep(20);
    const std::int64_t after = MicroClock();
    EXPECT_GE(after - before, 19000);
    EXPECT_LE(before, MicroClock());
}

TEST(VersionFlags, EachVersionSetsItsFlags)
{
    constexpr DWORD win9x = VER_PLATFORM_WIN32_WINDOWS;
    constexpr DWORD nt = VER_PLATFORM_WIN32_NT;
    struct Case
    {
        DWORD platform, major, minor;
        TOSVersionFlags expected; // 95, 98, ME, 9x, NT3, NT4, 2000, XP, NT4Up
    };
    // Platform WINDOWS with major 4: minor 0 gives 95, 10 gives 98, and 90 and 95 both give ME,
    // each with Win9x set. NT 3.51 sets NT3; NT 4.0, 5.0 and 5.1 set NT4, 2000 and XP, each with
    // NT4Up. 6.1 reports as XP, while 6.0, 10.0 and platform 0 set nothing.
    const Case cases[] = {
        {win9x, 4, 0, {true, false, false, true, false, false, false, false, false}},
        {win9x, 4, 10, {false, true, false, true, false, false, false, false, false}},
        {win9x, 4, 90, {false, false, true, true, false, false, false, false, false}},
        {win9x, 4, 95, {false, false, true, true, false, false, false, false, false}},
        {nt, 3, 51, {false, false, false, false, true, false, false, false, false}},
        {nt, 4, 0, {false, false, false, false, false, true, false, false, true}},
        {nt, 5, 0, {false, false, false, false, false, false, true, false, true}},
        {nt, 5, 1, {false, false, false, false, false, false, false, true, true}},
        {nt, 6, 0, {false, false, false, false, false, false, false, false, false}},
        {nt, 6, 1, {false, false, false, false, false, false, false, true, true}},
        {nt, 10, 0, {false, false, false, false, false, false, false, false, false}},
        {0, 4, 0, {false, false, false, false, false, false, false, false, false}},
    };
    for (const Case &c : cases) {
        const TOSVersionFlags got = OSVersionFlagsOf(c.platform, c.major, c.minor);
        const TOSVersionFlags &want = c.expected;
        const bool gotAll[] = {got.Win95,  got.Win98,   got.WinME, got.Win9x,   got.WinNT3,
                               got.WinNT4, got.Win2000, got.WinXP, got.WinNT4Up};
        const bool wantAll[] = {want.Win95,  want.Win98,   want.WinME, want.Win9x,   want.WinNT3,
                                want.WinNT4, want.Win2000, want.WinXP, want.WinNT4Up};
        const char *names[] = {"OSWin95",  "OSWin98",   "OSWinME", "OSWin9x",   "OSWinNT3",
                               "OSWinNT4", "OSWin2000", "OSWinXP", "OSWinNT4Up"};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(gotAll[i], wantAll[i])
                << names[i] << " for platform " << c.platform << " " << c.major << "." << c.minor;
    }
}

// The running system reports version 10.0, so the global flags must all be clear, matching the
// 10.0 row of the table.
TEST(VersionFlags, ThisSystemReportsWindowsTenWithEveryFlagClear)
{
    for (bool flag :
         {OSWin95, OSWin98, OSWinME, OSWin9x, OSWinNT3, OSWinNT4, OSWin2000, OSWinXP, OSWinNT4Up})
        EXPECT_FALSE(flag);
}
