#pragma once

// Points XDG_CONFIG_HOME at a fresh temporary folder for the lifetime of a test, so that
// settings written by the test never reach the user's own and tests running at once never
// share a store.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

class ScopedConfigHome
{
public:
    ScopedConfigHome()
    {
        if (const char *old = std::getenv("XDG_CONFIG_HOME"))
            previous_ = old;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarvolin-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        root_ = pattern;
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    ScopedConfigHome(const ScopedConfigHome &) = delete;
    ScopedConfigHome &operator=(const ScopedConfigHome &) = delete;
    ~ScopedConfigHome()
    {
        if (previous_)
            ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path &root() const { return root_; }
    // The folder of the registry store below the temporary config home.
    std::filesystem::path storeFolder() const { return root_ / "tarvolin"; }
    std::filesystem::path storeFile() const { return storeFolder() / "registry"; }

private:
    std::filesystem::path root_;
    std::optional<std::string> previous_;
};
