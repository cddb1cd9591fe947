#include "tests/platform/win/advapi32/slow_lock_grant.h"

#include <atomic>
#include <sys/file.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace slowlockgrant {

namespace {

std::atomic<long long> holdMilliseconds{0};

} // namespace

SlowLockGrant::SlowLockGrant(std::chrono::milliseconds hold)
{
    holdMilliseconds = hold.count();
}

SlowLockGrant::~SlowLockGrant()
{
    holdMilliseconds = 0;
}

} // namespace slowlockgrant

// The program's definition takes the place of the C library's for every caller in the process;
// it reaches the kernel by a call that is not replaced.
extern "C" int flock(int fd, int operation) noexcept
{
    const int result = static_cast<int>(::syscall(SYS_flock, fd, operation));
    if (result == 0 && operation == LOCK_EX)
        if (const long long hold = slowlockgrant::holdMilliseconds.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(hold));
    return result;
}
