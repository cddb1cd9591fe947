#pragma once

// The one way the end-to-end tests wait for what they can see: a condition looked at again and
// again until it holds or the test's bound has passed. No wait sleeps for a fixed time instead.

#include <chrono>
#include <functional>

namespace e2e {

// How often a wait looks when it names no pace of its own.
inline constexpr std::chrono::milliseconds defaultPollTime{50};

// Looks at Ready at once and then every Poll until it holds; false when it still did not hold
// at its last look, which comes when Time has passed.
bool waitUntil(const std::function<bool()> &Ready, std::chrono::milliseconds Time,
               std::chrono::milliseconds Poll = defaultPollTime);

} // namespace e2e
