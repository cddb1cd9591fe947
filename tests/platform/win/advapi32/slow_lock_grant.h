#pragma once

// Makes every blocking flock of this process that gets its lock keep it for a while before it
// returns, for the lifetime of the object: as a thread that the scheduler leaves waiting after
// the kernel woke it would, on a busy machine. The test program's own flock stands in for the C
// library's and passes every other call through at once.

#include <chrono>

namespace slowlockgrant {

class SlowLockGrant
{
public:
    explicit SlowLockGrant(std::chrono::milliseconds hold);
    SlowLockGrant(const SlowLockGrant &) = delete;
    SlowLockGrant &operator=(const SlowLockGrant &) = delete;
    ~SlowLockGrant();
};

} // namespace slowlockgrant
