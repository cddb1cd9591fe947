#pragma once

// Points XDG_CONFIG_HOME at a fresh temporary folder for the lifetime of a test, so that
// settings written by the test never reach the user's own and tests running at once never
// share a store.

#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class ScopedConfigHome
{
public:
    ScopedConfigHome()
    {
        if (const char *old = std::getenv("XDG_CONFIG_HOME"))
            previous_ = old;
        ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
    }
    ScopedConfigHome(const ScopedConfigHome &) = delete;
    ScopedConfigHome &operator=(const ScopedConfigHome &) = delete;
    ~ScopedConfigHome()
    {
        if (previous_)
            ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    const std::filesystem::path &root() const { return folder_.path(); }
    // The folder of the registry store below the temporary config home.
    std::filesystem::path storeFolder() const { return folder_.path() / "tarvolin"; }
    std::filesystem::path storeFile() const { return storeFolder() / "registry"; }

private:
    TempFolder folder_;
    std::optional<std::string> previous_;
};
