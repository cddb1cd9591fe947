#pragma once

// Gives the users' private lock folders a base of the test's own in place of /tmp for the
// lifetime of the object, so that a test plants what it needs there without root, and tests
// never meet the user's own locks or one another's.

#include "platform/win/kernel32/namedlock.h"
#include "tests/support/temp_folder.h"

#include <filesystem>

class ScopedPrivateLockBase
{
public:
    ScopedPrivateLockBase() { kernel32::setPrivateLockBase(folder_.path().string()); }
    ScopedPrivateLockBase(const ScopedPrivateLockBase &) = delete;
    ScopedPrivateLockBase &operator=(const ScopedPrivateLockBase &) = delete;
    ~ScopedPrivateLockBase() { kernel32::setPrivateLockBase("/tmp"); }

    const std::filesystem::path &path() const { return folder_.path(); }

private:
    TempFolder folder_{"tarvolin-lock-base"};
};
