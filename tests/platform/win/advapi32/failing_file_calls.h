#pragma once

// Makes every fsync or rename of this process fail with a given error for the lifetime of the
// object, as a failing disk or a store file that is a mount point would: neither can be brought
// about by a test that may run as root or as a user, on whatever file system holds its folder.
// The test program's own fsync and rename stand in for the C library's and pass every other
// call through.

namespace failingfilecalls {

enum class Call
{
    fsync,
    rename
};

class FailingCall
{
public:
    FailingCall(Call call, int error);
    FailingCall(const FailingCall &) = delete;
    FailingCall &operator=(const FailingCall &) = delete;
    ~FailingCall();

private:
    Call call_;
};

} // namespace failingfilecalls
