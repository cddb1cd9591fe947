// Holds the named mutex "XYZ" of the settings store that XDG_CONFIG_HOME names, for the named
// mutex tests: a second process of the test's store. It creates the mutex, writes one byte to
// the descriptor READY_FD once it holds it, and then waits to be killed. LOCK_BASE is the folder
// of the users' private lock folders that the test set for itself.
//
//     named_mutex_holder READY_FD LOCK_BASE

#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/mutex.h"
#include "platform/win/kernel32/namedlock.h"
#include "platform/win/winerror.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: named_mutex_holder READY_FD LOCK_BASE\n");
        return 2;
    }
    const int ready = std::atoi(argv[1]);
    kernel32::setPrivateLockBase(argv[2]);
    if (CreateMutexA(nullptr, TRUE, "XYZ") == nullptr ||
        GetLastError() != static_cast<DWORD>(ERROR_SUCCESS)) {
        std::fprintf(stderr, "named_mutex_holder: the mutex is not this process's (%s)\n",
                     kernel32::namedMutexFailure().c_str());
        return 1;
    }
    if (::write(ready, "r", 1) != 1)
        return 1;
    ::close(ready);
    for (;;)
        ::pause();
}
