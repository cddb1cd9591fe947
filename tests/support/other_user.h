#pragma once

// Another user, for what a test run as root cannot show otherwise: file modes bind every user
// but root. Only root may become another user; a test that needs one skips, saying why, when
// it runs as anyone else.

#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>
#include <utility>

inline bool canBecomeAnotherUser()
{
    return ::geteuid() == 0;
}

// Makes this process the user uid, with the group of the same number and no other groups.
inline bool becomeUser(uid_t uid)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

// Gives the folder and everything below it to the user, links themselves and not their targets.
inline void giveToUser(const std::filesystem::path &folder, uid_t uid)
{
    ::lchown(folder.c_str(), uid, uid);
    std::error_code error;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, error))
        ::lchown(entry.path().c_str(), uid, uid);
}

// Removes a path whatever it is (a link, a file, a folder with all it holds) when the object
// goes, and at its making, so that a case starts from nothing there.
class ScopedPath
{
public:
    explicit ScopedPath(std::filesystem::path path) : path_(std::move(path)) { remove(); }
    ScopedPath(const ScopedPath &) = delete;
    ScopedPath &operator=(const ScopedPath &) = delete;
    ~ScopedPath() { remove(); }

    const std::filesystem::path &path() const { return path_; }

private:
    void remove() const
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }

    std::filesystem::path path_;
};
