#pragma once

// Leaves a user no place for the lock of a named mutex: a link at its place beside the settings
// store, and a folder of root's where the user's private folder belongs. Undone when the object
// goes. Root makes it for the user uid, who must then run the program.

#include "platform/win/kernel32/namedlock.h"
#include "tests/support/other_user.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

class NoLockPlace
{
public:
    NoLockPlace(const std::filesystem::path &storeFolder, const std::string &name, uid_t uid)
        : privateFolder_(kernel32::privateLockFolder(uid))
    {
        std::filesystem::create_directories(storeFolder);
        std::error_code ignored;
        std::filesystem::remove_all(storeFolder / ("mutex-" + name), ignored);
        std::filesystem::create_symlink(storeFolder / "elsewhere", storeFolder / ("mutex-" + name));
        std::filesystem::create_directory(privateFolder_.path());
        ::chmod(privateFolder_.path().c_str(), 0700);
    }

private:
    ScopedPath privateFolder_;
};

// Leaves this process's user no place for the lock of a named mutex, without root: a link at its
// place beside the settings store, and a folder open to everyone where the private folder
// belongs (under the base a test set, see private_lock_base.h). mend() makes the place beside
// the store usable again. Undone when the object goes.
class OwnNoLockPlace
{
public:
    OwnNoLockPlace(const std::filesystem::path &storeFolder, const std::string &name)
        : link_(storeFolder / ("mutex-" + name)), privateFolder_(kernel32::privateLockFolder())
    {
        std::filesystem::create_directories(storeFolder);
        std::filesystem::create_symlink(storeFolder / "elsewhere", link_.path());
        std::filesystem::create_directory(privateFolder_.path());
        ::chmod(privateFolder_.path().c_str(), 0777);
    }

    void mend() const
    {
        std::error_code ignored;
        std::filesystem::remove(link_.path(), ignored);
    }

private:
    ScopedPath link_;
    ScopedPath privateFolder_;
};
