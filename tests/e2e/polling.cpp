#include "tests/e2e/polling.h"

#include <algorithm>
#include <thread>

namespace e2e {

bool waitUntil(const std::function<bool()> &Ready, std::chrono::milliseconds Time,
               std::chrono::milliseconds Poll)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + Time;
    for (;;) {
        if (Ready())
            return true;
        const auto now = Clock::now();
        if (now >= end)
            return false;
        // The last look falls on the end itself, so that what holds by then is seen.
        std::this_thread::sleep_for(std::min<Clock::duration>(Poll, end - now));
    }
}

} // namespace e2e
