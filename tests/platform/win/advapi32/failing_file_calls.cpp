#include "tests/platform/win/advapi32/failing_file_calls.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace failingfilecalls {

namespace {

std::atomic<int> fsyncError{0};
std::atomic<int> renameError{0};

std::atomic<int> &errorOf(Call call)
{
    return call == Call::fsync ? fsyncError : renameError;
}

} // namespace

FailingCall::FailingCall(Call call, int error) : call_(call)
{
    errorOf(call_) = error;
}

FailingCall::~FailingCall()
{
    errorOf(call_) = 0;
}

} // namespace failingfilecalls

// The program's definitions take the place of the C library's for every caller in the process;
// they reach the kernel by calls that are not replaced.
extern "C" int fsync(int fd)
{
    if (const int error = failingfilecalls::fsyncError.load()) {
        errno = error;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    if (const int error = failingfilecalls::renameError.load()) {
        errno = error;
        return -1;
    }
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}
