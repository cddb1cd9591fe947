#pragma once

// Makes every file write of this process fail for the lifetime of the object, while reads go
// on: the settings store can then be read but not written, whoever runs the test (a read-only
// folder would not stop root). Writes fail with EFBIG under a file size limit of zero, and the
// signal that would end the process is ignored meanwhile.

#include <csignal>
#include <sys/resource.h>

class UnwritableStore
{
public:
    UnwritableStore()
    {
        ::getrlimit(RLIMIT_FSIZE, &previousLimit_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = previousLimit_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    UnwritableStore(const UnwritableStore &) = delete;
    UnwritableStore &operator=(const UnwritableStore &) = delete;
    ~UnwritableStore()
    {
        ::setrlimit(RLIMIT_FSIZE, &previousLimit_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previousLimit_{};
    void (*previousHandler_)(int) = nullptr;
};
